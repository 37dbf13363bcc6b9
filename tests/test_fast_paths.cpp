// The shortcuts of the correction against the steps they stand for: a flat
// keystone plane (KeystoneIsIdentity) leaves points in place in
// CoordCorrect and in the array path only where the stage's own steps
// (KeystonePoint between the frame conversions) give the same point, bit for
// bit, over planes at and around the limits of the shortcut, random points
// and the 32-bit limits; and the ordinary case that CoordCorrect computes
// from the values loading derives into the keystone array (KeystoneLoaded,
// CorrectOrdinary) gives what the stages with every guard give
// (CVelmarCore::CorrectTraced), over chains, planes and sizes at and around
// its bounds.
#include "Velmar.h"
#include "VelmarArray.h"
#include "VelmarCore.h"
#include "VelmarKernels.h"
#include "StageCases.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{

// The keystone stage as its steps compute it, without any shortcut.
POINT KeystoneBySteps(const velmar::SDerived& derived, const velmar::SParameters& params, POINT pt)
{
    const POINT pp = velmar::ScreenToDescartesOf(params.nImageWidth, params.nImageHeight, pt);
    POINT newpp;
    if (!velmar::KeystonePoint(derived.v3PlaneNormal, derived.v3PlanePts[0], params.nProjDistance, pp, newpp))
        newpp = pp;
    return velmar::DescartesToScreenOf(params.nImageWidth, params.nImageHeight, newpp);
}

class CRandom
{
public:
    explicit CRandom(uint64_t nSeed) : m_nState(nSeed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 7;
        m_nState ^= m_nState << 17;
        return static_cast<uint32_t>(m_nState >> 11);
    }
    // Mostly near the image, some near 2^24 and the 32-bit limits.
    int32_t Coordinate()
    {
        const uint32_t n = Next();
        switch (n % 8)
        {
        case 0: return static_cast<int32_t>(Next());
        case 1: return INT32_MAX - static_cast<int32_t>(Next() % 4096);
        case 2: return INT32_MIN + static_cast<int32_t>(Next() % 4096);
        case 3: return (1 << 24) - 2048 + static_cast<int32_t>(Next() % 4096);
        case 4: return -(1 << 24) - 2048 + static_cast<int32_t>(Next() % 4096);
        default: return static_cast<int32_t>(Next() % 8192) - 4096;
        }
    }

private:
    uint64_t m_nState;
};

struct SFlatCase
{
    const char* pszName;
    int nWidth;
    int nHeight;
    int nDistance;
    int anKeystone[6];
};

// Planes that the shortcut takes (flat, at height 0) and planes beside it:
// the distance past 2^24, a plane at another height (factor not 1), a plane
// slightly tilted, and degenerate ones.
const SFlatCase kFlatCases[] = {
    {"corners", 640, 480, 1000, {-320, -240, 320, -240, -320, 240}},
    {"corners, negative distance", 640, 480, -1000, {-320, -240, 320, -240, -320, 240}},
    {"corners, distance 0", 640, 480, 0, {-320, -240, 320, -240, -320, 240}},
    {"corners, distance 2^24", 640, 480, 1 << 24, {-320, -240, 320, -240, -320, 240}},
    {"corners, distance -2^24", 640, 480, -(1 << 24), {-320, -240, 320, -240, -320, 240}},
    {"corners, distance 2^24 + 1", 640, 480, (1 << 24) + 1, {-320, -240, 320, -240, -320, 240}},
    {"corners, distance 2^31 - 1", 640, 480, INT32_MAX, {-320, -240, 320, -240, -320, 240}},
    {"corners, distance -2^31", 640, 480, INT32_MIN, {-320, -240, 320, -240, -320, 240}},
    {"other corners", 640, 480, 1000, {320, 240, -320, 240, 320, -240}},
    {"odd size corners", 641, 479, 777, {-320, -239, 320, -239, 320, 239}},
    {"doubling", 640, 480, 1000, {200, 0, 0, 200, -200, 0}},
    {"tilted", 640, 480, 1000, {-320, -240, 320, -240, -160, 120}},
    {"almost flat", 640, 480, 1000, {-320, -240, 320, -240, -319, 240}},
    {"all zero", 640, 480, 1000, {0, 0, 0, 0, 0, 0}},
    {"collinear on the circle", 640, 480, 1000, {-320, -240, 320, 240, -320, -240}},
    {"zero image", 0, 0, 1000, {0, 0, 0, 0, 0, 0}},
    {"one size zero", 640, 0, 1000, {-320, 0, 320, 0, 0, 320}},
    {"huge image", INT32_MAX, INT32_MAX, 5, {-1073741823, -1073741823, 1073741823, -1073741823, 1073741823, 1073741823}},
    {"negative size", -640, -480, 1000, {-320, -240, 320, -240, -320, 240}},
};

TEST(FastPaths, AFlatPlaneGivesWhatTheKeystoneStepsGiveBitForBit)
{
    size_t nShortcut = 0;
    for (const SFlatCase& c : kFlatCases)
    {
        SCOPED_TRACE(c.pszName);
        velmar::SParameters params;
        velmar::DefaultParameters(params);
        params.nImageWidth = c.nWidth;
        params.nImageHeight = c.nHeight;
        params.nProjDistance = c.nDistance;
        for (int i = 0; i < 6; ++i)
            params.nKeystonePts[i] = c.anKeystone[i];
        CVelmar velmar;
        CVelmarCore::SetParameters(velmar, params);
        velmar::SDerived derived;
        CVelmarCore::GetDerived(velmar, derived);
        if (velmar::KeystoneIsIdentity(derived.v3PlaneNormal, derived.v3PlanePts[0], params.nProjDistance))
            ++nShortcut;

        CRandom random(static_cast<uint64_t>(c.nDistance) ^ static_cast<uint64_t>(c.nWidth));
        std::vector<POINT> vecIn;
        const int32_t anEdges[] = {INT32_MIN, INT32_MIN + 1, -(1 << 24) - 1, -(1 << 24), 0,
                                   (1 << 24) - 1, 1 << 24, INT32_MAX - 1, INT32_MAX};
        for (const int32_t nX : anEdges)
            for (const int32_t nY : anEdges)
                for (const int32_t nShift : {0, 1, 240, 320})
                    // Toward 0, which no limit is past.
                    vecIn.push_back(POINT{nX > 0 ? nX - nShift : (nX < 0 ? nX + nShift : nShift), nY});
        for (int i = 0; i < 20000; ++i)
            vecIn.push_back(POINT{random.Coordinate(), random.Coordinate()});

        std::vector<POINT> vecOut(vecIn.size());
        CVelmarCore::CorrectArray(velmar, vecIn.data(), vecOut.data(), vecIn.size());
        for (size_t i = 0; i < vecIn.size(); ++i)
        {
            const POINT expected = KeystoneBySteps(derived, params, vecIn[i]);
            const POINT single = velmar.CoordCorrect(vecIn[i]);
            ASSERT_EQ(single.x, expected.x) << vecIn[i].x << ", " << vecIn[i].y;
            ASSERT_EQ(single.y, expected.y) << vecIn[i].x << ", " << vecIn[i].y;
            ASSERT_EQ(vecOut[i].x, expected.x) << vecIn[i].x << ", " << vecIn[i].y;
            ASSERT_EQ(vecOut[i].y, expected.y) << vecIn[i].x << ", " << vecIn[i].y;
        }
    }
    // The table reaches the shortcut, and the planes beside it.
    EXPECT_GE(nShortcut, 8u);
    EXPECT_LT(nShortcut, sizeof kFlatCases / sizeof kFlatCases[0]);
}

struct SChainPlane
{
    const char* pszName;
    int nDistance;
    int anKeystone[6];
};

// A tilted plane, the flat one of the corners, a steep one whose depth
// passes 0 inside the image (the plane reaching the projection point), one
// of 32-bit extremes whose heights pass the bound of the ordinary case, and
// collinear points (no plane).
const SChainPlane kChainPlanes[] = {
    {"tilted", 1000, {-320, -240, 320, -240, -160, 120}},
    // The array path's factor in single precision takes |D| <= 2^24.
    {"tilted, distance 2^24", 1 << 24, {-320, -240, 320, -240, -160, 120}},
    {"tilted, distance -2^24", -(1 << 24), {-320, -240, 320, -240, -160, 120}},
    {"tilted, distance 2^24 + 1", (1 << 24) + 1, {-320, -240, 320, -240, -160, 120}},
    {"example", 1000, {-320, -240, 320, -240, -300, 230}},
    {"flat", 1000, {-320, -240, 320, -240, -320, 240}},
    {"steep", 3, {-320, -240, 320, -240, -20, 10}},
    {"distance 0", 0, {-320, -240, 320, -240, -160, 120}},
    {"extreme", INT32_MAX, {INT32_MIN, INT32_MIN, INT32_MAX, 7, 3, INT32_MAX}},
    {"collinear", 1000, {-320, -240, 0, 0, 320, 240}},
};

struct SChainSize
{
    int nWidth;
    int nHeight;
};

// The image sizes: the usual one, odd, the largest halves the ordinary case
// of the chain takes (2^24) and the first beyond, and one size 0.
const SChainSize kChainSizes[] = {
    {640, 480}, {641, 479}, {1 << 25, 1 << 25}, {(1 << 25) + 2, 480}, {-(1 << 25), 480}, {640, 0},
};

TEST(FastPaths, TheOrdinaryCaseGivesWhatTheGuardedStagesGiveBitForBit)
{
    const float afAngles[] = {0.0f, 1.5f, -30.0f, 90.0f, 179.9f, NAN, INFINITY};
    const int anRadii[] = {0, 900, -900, 1, 300, INT32_MAX, INT32_MIN};
    const int32_t anEdges[] = {INT32_MIN, -(1 << 30) - 1, -(1 << 30), -(1 << 26), -(1 << 25) - 1, -(1 << 25),
                               -(1 << 24), -1000, -241, 0, 239, 1000, (1 << 24), (1 << 25) - 1, 1 << 25,
                               (1 << 26), (1 << 30) - 1, 1 << 30, INT32_MAX};
    size_t nOrdinary = 0;
    size_t nAll = 0;
    for (const SChainSize& size : kChainSizes)
        for (const SChainPlane& plane : kChainPlanes)
            for (const float fAngle : afAngles)
                for (const int nRadius : anRadii)
                {
                    SCOPED_TRACE(::testing::Message() << plane.pszName << ", " << size.nWidth << " x " << size.nHeight
                                                      << ", angle " << fAngle << ", radius " << nRadius);
                    velmar::SParameters params;
                    velmar::DefaultParameters(params);
                    params.nImageWidth = size.nWidth;
                    params.nImageHeight = size.nHeight;
                    params.fRotateAngle = fAngle;
                    params.nSphereRadius = nRadius;
                    params.nProjDistance = plane.nDistance;
                    for (int i = 0; i < 6; ++i)
                        params.nKeystonePts[i] = plane.anKeystone[i];
                    CVelmar velmar;
                    CVelmarCore::SetParameters(velmar, params);
                    // A copy carries the derived values along.
                    CVelmar copy(velmar);

                    // The kernels on storage derived as loading derives it.
                    velmar::SDerived derived;
                    CVelmarCore::GetDerived(velmar, derived);
                    int anStorage[velmar::kKeystoneStorage] = {};
                    velmar::StoreKeystoneDerived(anStorage, size.nWidth, size.nHeight, plane.nDistance,
                                                 derived.v3PlanePts[0], derived.v3PlaneNormal);

                    std::vector<POINT> vecIn;
                    for (const int32_t nX : anEdges)
                        for (const int32_t nY : anEdges)
                            vecIn.push_back(POINT{nX, nY});
                    CRandom random(static_cast<uint64_t>(nRadius) * 31u + static_cast<uint64_t>(size.nWidth) +
                                   static_cast<uint64_t>(plane.nDistance));
                    for (int i = 0; i < 300; ++i)
                        vecIn.push_back(POINT{random.Coordinate(), random.Coordinate()});
                    // Around the bounds of the chain's ordinary case.
                    for (int i = 0; i < 300; ++i)
                        vecIn.push_back(POINT{static_cast<int>(random.Next() % (1u << 27)) - (1 << 26),
                                              static_cast<int>(random.Next() % (1u << 27)) - (1 << 26)});
                    for (int i = 0; i < 300; ++i)
                        vecIn.push_back(POINT{static_cast<int>(random.Next() % 800) - 80,
                                              static_cast<int>(random.Next() % 600) - 60});
                    // On and around the sphere's rim and at the centre,
                    // where the arc changes its formula: (R, 0), (0, R),
                    // (3R/5, 4R/5) and their neighbours, interleaved with
                    // points outside every range so that one group of lanes
                    // mixes both.
                    if (nRadius > -(1 << 20) && nRadius < (1 << 20))
                    {
                        const int nHalfX = size.nWidth / 2;
                        const int nHalfY = size.nHeight / 2;
                        const int nR = nRadius < 0 ? -nRadius : nRadius;
                        for (int nStep = -1; nStep <= 1; ++nStep)
                        {
                            vecIn.push_back(POINT{nHalfX + nR + nStep, nHalfY});
                            vecIn.push_back(POINT{nHalfX, nHalfY - nR + nStep});
                            vecIn.push_back(POINT{nHalfX + nR / 5 * 3 + nStep, nHalfY + nR / 5 * 4});
                            vecIn.push_back(POINT{nHalfX + nStep, nHalfY});
                            vecIn.push_back(POINT{INT32_MIN, nHalfY + nStep});
                        }
                    }

                    std::vector<POINT> vecOut(vecIn.size());
                    CVelmarCore::CorrectArray(velmar, vecIn.data(), vecOut.data(), vecIn.size());
                    // The array path without the 256-bit registers, and with
                    // them in place; both on a copy that starts one point
                    // later, so that the groups of four take other points.
                    std::vector<POINT> vecArrayNarrow(vecIn.size());
                    CVelmarCore::CorrectArray(velmar, vecIn.data(), vecArrayNarrow.data(), vecIn.size(), false);
                    std::vector<POINT> vecInPlace(vecIn.begin() + 1, vecIn.end());
                    CVelmarCore::CorrectArray(velmar, vecInPlace.data(), vecInPlace.data(), vecInPlace.size());
                    std::vector<POINT> vecShiftedNarrow(vecIn.size() - 1);
                    CVelmarCore::CorrectArray(velmar, vecIn.data() + 1, vecShiftedNarrow.data(), vecIn.size() - 1,
                                              false);
                    // The array path's keystone block of an ordinary plane
                    // with SSE2, which CorrectArray takes where the processor
                    // has no AVX2, on the stage's own input when it runs
                    // alone.
                    std::vector<POINT> vecNarrow(vecIn.size());
                    const bool bBlock = static_cast<double>(fAngle) == 0.0 && nRadius == 0 &&
                                        anStorage[velmar::kKeystoneCaseSlot] == velmar::kKeystoneOrdinary;
                    if (bBlock)
                    {
                        const velmar::CFloatEnvGuard guard;
                        velmar::KeystoneBlockOrdinary(anStorage, size.nWidth, size.nHeight, derived.v3PlaneNormal,
                                                      derived.v3PlanePts[0], plane.nDistance, vecIn.data(),
                                                      vecNarrow.data(), vecIn.size());
                    }
                    for (size_t i = 0; i < vecIn.size(); ++i)
                    {
                        const POINT pt = vecIn[i];
                        bool bSaturated = false;
                        const POINT expected = CVelmarCore::CorrectTraced(velmar, pt, bSaturated);
                        const POINT single = velmar.CoordCorrect(pt);
                        const POINT copied = copy.CoordCorrect(pt);
                        ASSERT_EQ(single.x, expected.x) << pt.x << ", " << pt.y;
                        ASSERT_EQ(single.y, expected.y) << pt.x << ", " << pt.y;
                        ASSERT_EQ(copied.x, expected.x) << pt.x << ", " << pt.y;
                        ASSERT_EQ(copied.y, expected.y) << pt.x << ", " << pt.y;
                        ASSERT_EQ(vecOut[i].x, expected.x) << pt.x << ", " << pt.y;
                        ASSERT_EQ(vecOut[i].y, expected.y) << pt.x << ", " << pt.y;
                        ASSERT_EQ(vecArrayNarrow[i].x, expected.x) << pt.x << ", " << pt.y;
                        ASSERT_EQ(vecArrayNarrow[i].y, expected.y) << pt.x << ", " << pt.y;
                        if (i > 0)
                        {
                            ASSERT_EQ(vecInPlace[i - 1].x, expected.x) << pt.x << ", " << pt.y;
                            ASSERT_EQ(vecInPlace[i - 1].y, expected.y) << pt.x << ", " << pt.y;
                            ASSERT_EQ(vecShiftedNarrow[i - 1].x, expected.x) << pt.x << ", " << pt.y;
                            ASSERT_EQ(vecShiftedNarrow[i - 1].y, expected.y) << pt.x << ", " << pt.y;
                        }
                        if (bBlock)
                        {
                            ASSERT_EQ(vecNarrow[i].x, expected.x) << pt.x << ", " << pt.y;
                            ASSERT_EQ(vecNarrow[i].y, expected.y) << pt.x << ", " << pt.y;
                        }

                        // The kernels called directly compute in the
                        // environment that the library's entry points hold
                        // (on 32-bit x86 the C runtime's asin runs on the x87
                        // unit, whose precision the guard sets).
                        const velmar::CFloatEnvGuard guard;
                        POINT ptOrdinary;
                        ++nAll;
                        if (velmar::CorrectOrdinary(anStorage, fAngle, nRadius, pt, ptOrdinary))
                        {
                            ++nOrdinary;
                            ASSERT_EQ(ptOrdinary.x, expected.x) << pt.x << ", " << pt.y;
                            ASSERT_EQ(ptOrdinary.y, expected.y) << pt.x << ", " << pt.y;
                        }
                        if (static_cast<double>(fAngle) == 0.0 && nRadius == 0 &&
                            velmar::KeystoneLoaded(anStorage, pt, ptOrdinary))
                        {
                            ASSERT_EQ(ptOrdinary.x, expected.x) << pt.x << ", " << pt.y;
                            ASSERT_EQ(ptOrdinary.y, expected.y) << pt.x << ", " << pt.y;
                        }
                    }
                }
#if defined(__SSE2__)
    // The table reaches the ordinary case, and the points beside it.
    EXPECT_GT(nOrdinary, nAll / 10);
    EXPECT_LT(nOrdinary, nAll / 2);
#endif
}

// The array path leaves the floating-point flags as the stages do: no lane
// that has no result (the sphere's centre, a depth of 0, a point far out of
// range) divides by zero or converts a value out of range, in either form.
TEST(FastPaths, TheArrayPathRaisesNoFlagThatTheStagesDoNot)
{
    struct SFlagCase
    {
        const char* pszName;
        float fAngle;
        int nRadius;
        int nDistance;
        int anKeystone[6];
    };
    const SFlagCase cases[] = {
        {"sphere, flat plane", 0.0f, 300, 1000, {-320, -240, 320, -240, -320, 240}},
        {"chain, tilted plane", 1.5f, -300, 1000, {-320, -240, 320, -240, -160, 120}},
        {"tilted plane alone", 0.0f, 0, 1000, {-320, -240, 320, -240, -160, 120}},
        {"rotation, tilted plane", 30.0f, 0, 1000, {-320, -240, 320, -240, -160, 120}},
        // Depth 0 along the centre row.
        {"folding plane, sphere", 0.0f, 900, 1000, {-320, 0, 320, 0, 0, 240}},
        {"steep plane", 0.0f, 0, 3, {-320, -240, 320, -240, -20, 10}},
    };
    std::vector<POINT> vecIn;
    for (int nY = -2; nY <= 482; nY += 121)
        for (int nX = -2; nX <= 642; nX += 40)
            vecIn.push_back(POINT{nX, nY});
    for (int i = 0; i < 5; ++i)
        vecIn.push_back(POINT{320, 240});
    vecIn.push_back(POINT{INT32_MIN, INT32_MAX});
    vecIn.push_back(POINT{INT32_MAX, 240});
    vecIn.push_back(POINT{1 << 30, -(1 << 30)});
    for (const SFlagCase& c : cases)
    {
        velmar::SParameters params;
        velmar::DefaultParameters(params);
        params.nImageWidth = 640;
        params.nImageHeight = 480;
        params.fRotateAngle = c.fAngle;
        params.nSphereRadius = c.nRadius;
        params.nProjDistance = c.nDistance;
        for (int i = 0; i < 6; ++i)
            params.nKeystonePts[i] = c.anKeystone[i];
        CVelmar velmar;
        CVelmarCore::SetParameters(velmar, params);
        for (const bool bWide : {true, false})
        {
            std::vector<POINT> vecOut(vecIn.size());
            std::feclearexcept(FE_ALL_EXCEPT);
            CVelmarCore::CorrectArray(velmar, vecIn.data(), vecOut.data(), vecIn.size(), bWide);
            const int nFlags = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
            EXPECT_EQ(nFlags, 0) << c.pszName << (bWide ? ", wide" : ", narrow");
            for (size_t i = 0; i < vecIn.size(); ++i)
            {
                bool bSaturated = false;
                const POINT expected = CVelmarCore::CorrectTraced(velmar, vecIn[i], bSaturated);
                ASSERT_EQ(vecOut[i].x, expected.x) << c.pszName << ", point " << i;
                ASSERT_EQ(vecOut[i].y, expected.y) << c.pszName << ", point " << i;
            }
        }
    }
}

// The shared cases of the whole chain (and of the keystone stage where it
// runs alone) through the array path, in both forms:
// each case's point, worked out by hand, in every lane of a group of four and
// in the tail, among points of the image and points far out of every range.
TEST(FastPaths, TheArrayPathGivesTheSharedCasesOfTheChain)
{
    const SStageCase* const apTables[] = {kWorkedCases, kInPlaceCases, kLimitCases};
    const size_t anSizes[] = {sizeof kWorkedCases / sizeof kWorkedCases[0],
                              sizeof kInPlaceCases / sizeof kInPlaceCases[0],
                              sizeof kLimitCases / sizeof kLimitCases[0]};
    size_t nChecked = 0;
    for (size_t nTable = 0; nTable < 3; ++nTable)
        for (size_t nCase = 0; nCase < anSizes[nTable]; ++nCase)
        {
            const SStageCase& c = apTables[nTable][nCase];
            // The chain, and the keystone stage where it runs alone (the
            // chain is then that stage).
            const bool bKeystoneAlone = c.eCall == kKeystone && static_cast<double>(c.config.fAngle) == 0.0 &&
                                        c.config.nRadius == 0;
            if (c.eCall != kChain && !bKeystoneAlone)
                continue;
            velmar::SParameters params;
            velmar::DefaultParameters(params);
            params.nImageWidth = c.config.nWidth;
            params.nImageHeight = c.config.nHeight;
            params.fRotateAngle = c.config.fAngle;
            params.nSphereRadius = c.config.nRadius;
            params.nProjDistance = c.config.nDistance;
            for (int i = 0; i < 6; ++i)
                params.nKeystonePts[i] = c.config.anKeystone[i];
            params.fShearX = c.config.fShearX;
            params.fShearY = c.config.fShearY;
            params.fScaleX = c.config.fScaleX;
            params.fScaleY = c.config.fScaleY;
            CVelmar velmar;
            CVelmarCore::SetParameters(velmar, params);
            // The case's point at 0 .. 3 (one group), 5 and 10 (beside
            // others) and 13 (the tail).
            const POINT aFiller[] = {{100, 50}, {INT32_MIN, INT32_MAX}, {1 << 29, 7}, {639, 479}};
            std::vector<POINT> vecIn;
            for (int i = 0; i < 14; ++i)
                vecIn.push_back(i < 4 || i == 5 || i == 10 || i == 13 ? c.ptIn : aFiller[i % 4]);
            for (const bool bWide : {true, false})
            {
                std::vector<POINT> vecOut(vecIn.size());
                CVelmarCore::CorrectArray(velmar, vecIn.data(), vecOut.data(), vecIn.size(), bWide);
                for (size_t i = 0; i < vecIn.size(); ++i)
                {
                    bool bSaturated = false;
                    const POINT expected = vecIn[i].x == c.ptIn.x && vecIn[i].y == c.ptIn.y
                                               ? c.ptExpected
                                               : CVelmarCore::CorrectTraced(velmar, vecIn[i], bSaturated);
                    EXPECT_EQ(vecOut[i].x, expected.x) << c.pszName << ", point " << i << (bWide ? ", wide" : "");
                    EXPECT_EQ(vecOut[i].y, expected.y) << c.pszName << ", point " << i << (bWide ? ", wide" : "");
                }
            }
            ++nChecked;
        }
    EXPECT_GT(nChecked, 20u);
}

TEST(FastPaths, TheKeystoneArrayRecordsTheOrdinaryCaseOnlyWithinItsBounds)
{
    // The case of the derived values, worked out from the plane: a tilted
    // plane of a sized image is ordinary, the flat one flat; no size, a half
    // size past 2^24, collinear points (normal 0) or heights past the bound
    // leave every point to the guarded stage.
    struct SCase
    {
        const char* pszName;
        int nWidth;
        int nHeight;
        int nDistance;
        int anKeystone[6];
        int nExpected;
    };
    const SCase kCases[] = {
        {"tilted", 640, 480, 1000, {-320, -240, 320, -240, -160, 120}, velmar::kKeystoneOrdinary},
        {"flat", 640, 480, 1000, {-320, -240, 320, -240, -320, 240}, velmar::kKeystoneFlat},
        {"no size", 0, 0, 1000, {-320, -240, 320, -240, -160, 120}, velmar::kKeystoneGeneral},
        {"half width 2^24", 1 << 25, 480, 1000, {-320, -240, 320, -240, -160, 120}, velmar::kKeystoneOrdinary},
        {"half width past 2^24", (1 << 25) + 2, 480, 1000, {-320, -240, 320, -240, -160, 120},
         velmar::kKeystoneGeneral},
        {"collinear", 640, 480, 1000, {-320, -240, 0, 0, 320, 240}, velmar::kKeystoneGeneral},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        velmar::SParameters params;
        velmar::DefaultParameters(params);
        params.nImageWidth = c.nWidth;
        params.nImageHeight = c.nHeight;
        params.nProjDistance = c.nDistance;
        for (int i = 0; i < 6; ++i)
            params.nKeystonePts[i] = c.anKeystone[i];
        CVelmar velmar;
        CVelmarCore::SetParameters(velmar, params);
        velmar::SDerived derived;
        CVelmarCore::GetDerived(velmar, derived);
        int anStorage[velmar::kKeystoneStorage] = {};
        velmar::StoreKeystoneDerived(anStorage, c.nWidth, c.nHeight, c.nDistance, derived.v3PlanePts[0],
                                     derived.v3PlaneNormal);
        EXPECT_EQ(anStorage[velmar::kKeystoneCaseSlot], c.nExpected);
        EXPECT_EQ(anStorage[velmar::kKeystoneHalfWidthSlot], c.nWidth / 2);
        EXPECT_EQ(anStorage[velmar::kKeystoneHalfHeightSlot], c.nHeight / 2);
        // The least depth |D| 2^-126.
        float fMinDepth;
        memcpy(&fMinDepth, anStorage + velmar::kKeystoneMinDepthSlot, sizeof fMinDepth);
        EXPECT_EQ(fMinDepth, static_cast<float>(ldexp(fabs(static_cast<double>(c.nDistance)), -126)));
    }

    // Heights past the bound: a plane all but vertical, |N.x / N.z| = 10^40
    // (about 2^133), gives heights of about 2^164 at the edge of the range,
    // past 2^126; 10^30 (2^100) about 2^131, past it too; 10^20 (2^66)
    // about 2^97, within. A normal or point that is not finite, or N.z = 0,
    // has none.
    struct SVectorCase
    {
        float fNx;
        float fNz;
        float fAx;
        int nExpected;
    };
    const SVectorCase kVectorCases[] = {
        {1e30f, 1e-10f, 0.0f, velmar::kKeystoneGeneral},
        {1e20f, 1e-10f, 0.0f, velmar::kKeystoneGeneral},
        {1e10f, 1e-10f, 0.0f, velmar::kKeystoneOrdinary},
        {1.0f, 1.0f, 0.0f, velmar::kKeystoneOrdinary},
        {NAN, 1.0f, 0.0f, velmar::kKeystoneGeneral},
        {1.0f, INFINITY, 0.0f, velmar::kKeystoneGeneral},
        {1.0f, 1.0f, INFINITY, velmar::kKeystoneGeneral},
        {1.0f, 0.0f, 0.0f, velmar::kKeystoneGeneral},
    };
    for (const SVectorCase& c : kVectorCases)
    {
        SCOPED_TRACE(::testing::Message() << c.fNx << " " << c.fNz << " " << c.fAx);
        CVector3 v3Normal;
        v3Normal.Clear();
        v3Normal.x = c.fNx;
        v3Normal.z = c.fNz;
        CVector3 v3A;
        v3A.Clear();
        v3A.x = c.fAx;
        v3A.z = 1.0f;
        int anStorage[velmar::kKeystoneStorage] = {};
        velmar::StoreKeystoneDerived(anStorage, 640, 480, 1000, v3A, v3Normal);
        EXPECT_EQ(anStorage[velmar::kKeystoneCaseSlot], c.nExpected);
    }
}

TEST(FastPaths, TheShortcutTakesOnlyFlatPlanesAtHeightZero)
{
    // Worked out from the derivation: the image corners lie on the circle of
    // the half diagonal and are lifted to D (1 - 1) = 0; the doubling points
    // to 500.
    CVector3 v3Normal;
    v3Normal.Clear();
    v3Normal.z = 307200.0f;
    CVector3 v3A;
    v3A.Clear();
    v3A.x = -320.0f;
    v3A.y = -240.0f;
    EXPECT_TRUE(velmar::KeystoneIsIdentity(v3Normal, v3A, 1000));
    EXPECT_TRUE(velmar::KeystoneIsIdentity(v3Normal, v3A, 1 << 24));
    EXPECT_TRUE(velmar::KeystoneIsIdentity(v3Normal, v3A, -(1 << 24)));
    EXPECT_FALSE(velmar::KeystoneIsIdentity(v3Normal, v3A, (1 << 24) + 1));
    EXPECT_FALSE(velmar::KeystoneIsIdentity(v3Normal, v3A, INT32_MIN));
    v3A.z = -0.0f;
    EXPECT_TRUE(velmar::KeystoneIsIdentity(v3Normal, v3A, 1000));
    v3A.z = 500.0f;
    EXPECT_FALSE(velmar::KeystoneIsIdentity(v3Normal, v3A, 1000));
    v3A.z = 0.0f;
    v3Normal.x = 1e-30f;
    EXPECT_FALSE(velmar::KeystoneIsIdentity(v3Normal, v3A, 1000));

    EXPECT_TRUE(velmar::WithinExactSingle(POINT{(1 << 24) - 1, -(1 << 24)}));
    EXPECT_FALSE(velmar::WithinExactSingle(POINT{1 << 24, 0}));
    EXPECT_FALSE(velmar::WithinExactSingle(POINT{0, -(1 << 24) - 1}));
    EXPECT_FALSE(velmar::WithinExactSingle(POINT{INT32_MIN, INT32_MAX}));
}

} // namespace
