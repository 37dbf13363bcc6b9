// Fuzzing the whole object: the input, as it stands, is the parameter file;
// ReadInitPara loads it, and CoordCorrect and each stage run on the 32-bit
// limits, their neighbours and points taken from the input's tail, with
// copies, assignments, reloads and a failed load in between. Checked on
// every input: the loaded values are the reader's answers, results are
// deterministic, and copies and assignments correct exactly as their source.
#include "FuzzSupport.h"
#include "Orvane.h"
#include "TestSupport.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using velmar_fuzz::Require;

namespace
{

using A = CVelmarTestAccess;

const int kLimits[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

std::vector<POINT> Points(velmar_fuzz::CInputTail& tail)
{
    std::vector<POINT> points;
    for (const int nX : kLimits)
        for (const int nY : kLimits)
        {
            POINT pt;
            pt.x = nX;
            pt.y = nY;
            points.push_back(pt);
        }
    const unsigned nMore = tail.Byte() % 8;
    for (unsigned i = 0; i < nMore; ++i)
    {
        const uint32_t nX = tail.Word();
        const uint32_t nY = tail.Word();
        POINT pt;
        std::memcpy(&pt.x, &nX, sizeof nX);
        std::memcpy(&pt.y, &nY, sizeof nY);
        points.push_back(pt);
    }
    return points;
}

std::vector<POINT> Correct(CVelmar& velmar, const std::vector<POINT>& points)
{
    std::vector<POINT> results;
    for (const POINT& pt : points)
        results.push_back(velmar.CoordCorrect(pt));
    return results;
}

// Every stage on its own, also those that the chain leaves switched off.
std::vector<POINT> Stages(CVelmar& velmar, const std::vector<POINT>& points)
{
    std::vector<POINT> results;
    for (const POINT& pt : points)
    {
        results.push_back(A::RotateOp(velmar, pt));
        results.push_back(A::SphericalCorrection(velmar, pt));
        results.push_back(A::Keystone(velmar, pt));
        results.push_back(A::ScreenToDescartes(velmar, pt));
        results.push_back(A::DescartesToScreen(velmar, pt));
    }
    return results;
}

bool Same(const std::vector<POINT>& a, const std::vector<POINT>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

bool SameBits(float fA, float fB)
{
    return std::memcmp(&fA, &fB, sizeof fA) == 0;
}

// The values that loading must have taken: the reader's answers, read
// independently, or the starting values where the reader has none.
void RequireLoadedAsRead(CVelmar& velmar)
{
    COrvane reader(velmar_fuzz::g_szParamFile);
    int nInts[4] = {0, 0, 0, 0};
    const int nIntIndex[4] = {velmar::kImageWidth, velmar::kImageHeight, velmar::kSphereRadius,
                              velmar::kProjDistance};
    for (int i = 0; i < 4; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[nIntIndex[i]];
        reader.GetInt(name.pszSection, name.pszKey, nInts[i]);
    }
    Require(A::ImageWidth(velmar) == nInts[0] && A::ImageHeight(velmar) == nInts[1]);
    Require(A::SphereRadius(velmar) == nInts[2] && A::ProjDistance(velmar) == nInts[3]);

    const int nFloatIndex[5] = {velmar::kRotateAngle, velmar::kShearX, velmar::kShearY, velmar::kScaleX,
                                velmar::kScaleY};
    float fFloats[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[nFloatIndex[i]];
        reader.GetFloat(name.pszSection, name.pszKey, fFloats[i]);
    }
    Require(SameBits(A::RotateAngle(velmar), fFloats[0]) && SameBits(A::ShearX(velmar), fFloats[1]) &&
            SameBits(A::ShearY(velmar), fFloats[2]) && SameBits(A::ScaleX(velmar), fFloats[3]) &&
            SameBits(A::ScaleY(velmar), fFloats[4]));

    // One x and one y carry the three points.
    int nXY[2] = {0, 0};
    for (int i = 0; i < 6; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[velmar::kKeystoneAx + i];
        reader.GetInt(name.pszSection, name.pszKey, nXY[i % 2]);
        Require(A::KeystonePts(velmar)[i] == nXY[i % 2]);
    }

    const double dWidth = A::ImageWidth(velmar);
    const double dHeight = A::ImageHeight(velmar);
    const double dSquares = dWidth * dWidth + dHeight * dHeight;
    // Exact within the supported range; beyond it close to the exact value.
    Require(std::fabs(A::HalfDiagonal(velmar) - std::sqrt(dSquares) / 2.0) <=
            1e-9 * A::HalfDiagonal(velmar));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    velmar_fuzz::EnterScratchFolder();
    velmar_fuzz::WriteParamFile(pData, nSize);
    velmar_fuzz::CInputTail tail(pData, nSize);
    const std::vector<POINT> points = Points(tail);

    // A fresh object corrects nothing.
    CVelmar fresh;
    Require(Same(Correct(fresh, points), points));

    CVelmar first;
    Require(first.ReadInitPara());
    RequireLoadedAsRead(first);
    const std::vector<POINT> results = Correct(first, points);
    const std::vector<POINT> stages = Stages(first, points);
    // The chain changes nothing in the object.
    Require(Same(Correct(first, points), results) && Same(Stages(first, points), stages));

    // With both sizes 0 the frames give the origin, and the keystone stage
    // always runs after a load.
    if (A::ImageWidth(first) == 0 && A::ImageHeight(first) == 0)
        for (const POINT& pt : results)
            Require(pt.x == 0 && pt.y == 0);

    CVelmar second;
    Require(second.ReadInitPara());
    Require(Same(Correct(second, points), results));
    Require(second.ReadInitPara());
    Require(Same(Correct(second, points), results));

    {
        CVelmar copy(first);
        Require(Same(Correct(copy, points), results) && Same(Stages(copy, points), stages));
        copy = fresh;
        Require(Same(Correct(copy, points), points));
        copy = second;
        CVelmar& same = copy;
        copy = same;
        Require(Same(Correct(copy, points), results));
        second = fresh;
        Require(Same(Correct(second, points), points));
        second = copy;
    }
    Require(Same(Correct(second, points), results));

    // The load fails without a file; the object keeps its parameters and
    // plane, and holds a new point array, so the keystone stage runs.
    velmar_fuzz::RemoveParamFile();
    Require(!first.ReadInitPara());
    const std::vector<POINT> afterFailure = Correct(first, points);
    CVelmar copy(first);
    Require(Same(Correct(copy, points), afterFailure));
    Require(Same(Correct(first, points), afterFailure));
    return 0;
}
