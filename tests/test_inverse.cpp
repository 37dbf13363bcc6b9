// The inverses of the chain (velmar/src/Inverse.h).
//
// The exact inverse is checked against a brute force: every raw point of a
// window is corrected with CoordCorrect, and for every corrected point the
// search must return exactly the raw points that map to it (within the
// window all of them, outside it only confirmed ones). The continuous
// inverse is checked by the round trip through the continuous chain, and the
// continuous chain itself against a separate model written here from the
// documented formulas.
#include "Inverse.h"
#include "VelmarCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct SInverseCase
{
    const char* pszName;
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int nKeystone[6];
};

// The case's name as a test name: letters and digits, the rest '_'.
std::string CaseName(const ::testing::TestParamInfo<SInverseCase>& info)
{
    std::string strName = info.param.pszName;
    for (char& ch : strName)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return strName;
}

// Small images, so that a brute force over several image sizes is cheap.
// The keystone points of the flat plane are three image corners.
#define FLAT_64x48 {-32, -24, 32, -24, -32, 24}
const SInverseCase kExactCases[] = {
    {"rotation 30", 64, 48, 30.0f, 0, 1000, FLAT_64x48},
    {"rotation 90", 64, 48, 90.0f, 0, 1000, FLAT_64x48},
    {"rotation -135.5", 64, 48, -135.5f, 0, 1000, FLAT_64x48},
    // The corners on the rim; far beyond it; a negative radius; the smallest.
    {"sphere at the corners", 64, 48, 0.0f, 40, 1000, FLAT_64x48},
    {"sphere 15", 64, 48, 0.0f, 15, 1000, FLAT_64x48},
    {"sphere -25", 64, 48, 0.0f, -25, 1000, FLAT_64x48},
    {"sphere 1", 64, 48, 0.0f, 1, 1000, FLAT_64x48},
    // Expanding (holes), contracting by 1/2 (four points on one), folding
    // through the centre where the plane passes the projection point.
    {"keystone tilted", 64, 48, 0.0f, 0, 1000, {-32, -24, 32, -24, -16, 12}},
    {"keystone below the image", 64, 48, 0.0f, 0, 1000, {80, 0, 0, 80, -80, 0}},
    {"keystone fold", 64, 48, 0.0f, 0, 1000, {-32, -24, 32, -24, -4, 3}},
    {"keystone steep fold", 64, 48, 0.0f, 0, 50, {-32, -24, 32, -24, 0, 1}},
    {"keystone on one line", 64, 48, 0.0f, 0, 1000, {-32, -24, 0, 0, 32, 24}},
    {"keystone distance 0", 64, 48, 0.0f, 0, 0, {-32, -24, 32, -24, -16, 12}},
    {"chain", 64, 48, 12.5f, 30, 1000, {-32, -24, 32, -24, -16, 12}},
    {"chain with a fold", 65, 47, -7.0f, -20, 700, {-32, -23, 32, -23, -3, 3}},
    {"chain odd sizes", 33, 17, 200.0f, 9, 300, {-16, -8, 16, -8, -8, 4}},
};
#undef FLAT_64x48

void Configure(CVelmar& velmar, const SInverseCase& c)
{
    velmar::SParameters params;
    velmar::DefaultParameters(params);
    params.nImageWidth = c.nWidth;
    params.nImageHeight = c.nHeight;
    params.fRotateAngle = c.fAngle;
    params.nSphereRadius = c.nRadius;
    params.nProjDistance = c.nDistance;
    std::copy(c.nKeystone, c.nKeystone + 6, params.nKeystonePts);
    CVelmarCore::SetParameters(velmar, params);
}

using PointKey = std::pair<int, int>;

const double kdPi = 3.14159265358979323846;

class ExactInverse : public ::testing::TestWithParam<SInverseCase>
{
};

TEST_P(ExactInverse, FindsExactlyTheRawPointsOfABruteForce)
{
    const SInverseCase& c = GetParam();
    CVelmar velmar;
    Configure(velmar, c);

    // Every raw point of a window five image sizes wide and high.
    const int nX0 = -2 * c.nWidth, nX1 = 3 * c.nWidth;
    const int nY0 = -2 * c.nHeight, nY1 = 3 * c.nHeight;
    std::map<PointKey, std::vector<PointKey>> mapSources;
    for (int y = nY0; y < nY1; ++y)
        for (int x = nX0; x < nX1; ++x)
        {
            const POINT pt = velmar.CoordCorrect(POINT{x, y});
            mapSources[{pt.x, pt.y}].push_back({x, y});
        }

    // Every corrected point of the image and half an image around it, holes
    // included.
    int nSearches = 0, nTooLarge = 0, nHoles = 0, nShared = 0;
    // Near a fold a corrected point can have raw points by the thousand.
    std::vector<POINT> vecFound(velmar::kExactMaxCandidates);
    for (int ty = -c.nHeight / 2; ty < c.nHeight + c.nHeight / 2; ++ty)
        for (int tx = -c.nWidth / 2; tx < c.nWidth + c.nWidth / 2; ++tx)
        {
            int nCount = -1;
            const velmar::EExactResult eResult = velmar::InverseExact(
                velmar, POINT{tx, ty}, vecFound.data(), static_cast<int>(vecFound.size()), nCount);
            ++nSearches;
            if (eResult == velmar::kExactTooLarge)
            {
                ++nTooLarge;
                EXPECT_EQ(nCount, 0);
                continue;
            }
            ASSERT_LE(nCount, static_cast<int>(vecFound.size())) << c.pszName;
            std::vector<PointKey> vecGot;
            for (int i = 0; i < nCount; ++i)
            {
                const POINT pt = velmar.CoordCorrect(vecFound[i]);
                EXPECT_TRUE(pt.x == tx && pt.y == ty)
                    << c.pszName << ": (" << vecFound[i].x << ", " << vecFound[i].y << ") gives ("
                    << pt.x << ", " << pt.y << "), not (" << tx << ", " << ty << ")";
                vecGot.push_back({vecFound[i].x, vecFound[i].y});
            }
            std::sort(vecGot.begin(), vecGot.end());
            EXPECT_TRUE(std::adjacent_find(vecGot.begin(), vecGot.end()) == vecGot.end())
                << c.pszName << ": a point found twice for (" << tx << ", " << ty << ")";
            const auto it = mapSources.find({tx, ty});
            if (it == mapSources.end())
            {
                // A hole within the window; any point found lies outside it.
                for (const PointKey& key : vecGot)
                    EXPECT_FALSE(key.first >= nX0 && key.first < nX1 && key.second >= nY0 && key.second < nY1)
                        << c.pszName << ": (" << tx << ", " << ty << ")";
                nHoles += nCount == 0;
                continue;
            }
            nShared += it->second.size() > 1;
            for (const PointKey& key : it->second)
                EXPECT_TRUE(std::binary_search(vecGot.begin(), vecGot.end(), key))
                    << c.pszName << ": (" << key.first << ", " << key.second << ") maps to (" << tx
                    << ", " << ty << ") but was not found";
        }
    // Searches give up only near a fold, where the raw points of a corrected
    // point spread toward infinity.
    if (std::string(c.pszName).find("fold") == std::string::npos)
        EXPECT_EQ(nTooLarge, 0) << c.pszName;
    else
        EXPECT_LT(nTooLarge, nSearches / 10) << c.pszName;
    RecordProperty(std::string(c.pszName) + " holes/shared", std::to_string(nHoles) + "/" + std::to_string(nShared));
}

INSTANTIATE_TEST_SUITE_P(Configurations, ExactInverse, ::testing::ValuesIn(kExactCases),
                         CaseName);

TEST(ExactInverse, TheConfigurationsShowHolesAndSharedPoints)
{
    // The table is only a test of folds and holes when it has them: an
    // expanding map leaves corrected points without a raw point, a
    // contracting one gives some several.
    CVelmar velmar;
    Configure(velmar, kExactCases[8]); // keystone below the image: factor 1/2
    POINT found[8];
    int nCount = 0;
    ASSERT_EQ(velmar::InverseExact(velmar, POINT{40, 30}, found, 8, nCount), velmar::kExactDone);
    // (40, 30) is (8, 6) from the centre: 2 x 8 .. 2 x 8 + 1 each way.
    EXPECT_EQ(nCount, 4);
    Configure(velmar, kExactCases[7]); // tilted: factor above 1 at the bottom
    int nHoles = 0;
    for (int x = 0; x < 64; ++x)
    {
        ASSERT_EQ(velmar::InverseExact(velmar, POINT{x, 46}, found, 8, nCount), velmar::kExactDone);
        nHoles += nCount == 0;
    }
    EXPECT_GT(nHoles, 0);
}

TEST(ExactInverse, EmptyImageAndSaturatedTargets)
{
    CVelmar velmar;
    SInverseCase c = kExactCases[0];
    c.nWidth = 0;
    c.nHeight = 0;
    Configure(velmar, c);
    POINT found[4];
    int nCount = -1;
    // Every point maps to (0, 0): no other point has a raw point, and (0, 0)
    // has all of them.
    EXPECT_EQ(velmar::InverseExact(velmar, POINT{5, 5}, found, 4, nCount), velmar::kExactDone);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(velmar::InverseExact(velmar, POINT{0, 0}, found, 4, nCount), velmar::kExactTooLarge);
    EXPECT_EQ(nCount, 0);

    // Without a plane the keystone stage leaves points in place, but still
    // passes them through the frames, which saturate: at 64 x 48 the screen
    // y = INT32_MIN + k (k <= 24) becomes INT32_MIN in the Descartes frame and
    // INT32_MIN + 24 back on the screen. So INT32_MIN + 24 has 25 raw values
    // of y, INT32_MIN none; x = INT32_MAX comes back as itself.
    Configure(velmar, kExactCases[11]);
    POINT many[32];
    EXPECT_EQ(velmar::InverseExact(velmar, POINT{INT32_MAX, INT32_MIN + 24}, many, 32, nCount),
              velmar::kExactDone);
    ASSERT_EQ(nCount, 25);
    for (int i = 0; i < nCount; ++i)
    {
        EXPECT_EQ(many[i].x, INT32_MAX);
        EXPECT_EQ(many[i].y, INT32_MIN + i);
    }
    EXPECT_EQ(velmar::InverseExact(velmar, POINT{INT32_MAX, INT32_MIN}, many, 32, nCount), velmar::kExactDone);
    EXPECT_EQ(nCount, 0);
}

// ---------------------------------------------------------------------------
// The continuous chain and its inverse, at 640 x 480.

const SInverseCase kContinuousCases[] = {
    {"rotation", 640, 480, 23.0f, 0, 1000, {-320, -240, 320, -240, -320, 240}},
    {"sphere with its rim inside the image", 640, 480, 0.0f, 300, 1000, {-320, -240, 320, -240, -320, 240}},
    {"negative sphere", 640, 480, 0.0f, -900, 1000, {-320, -240, 320, -240, -320, 240}},
    {"keystone tilted", 640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -160, 120}},
    {"keystone fold", 640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -40, 30}},
    {"chain", 641, 479, -31.5f, 350, 800, {-320, -240, 320, -240, -160, 120}},
};

// The continuous chain from the documented formulas, in double precision
// throughout, the keystone plane included (the library keeps it in single
// precision, so the two agree to rounding, not exactly).
struct SModel
{
    explicit SModel(const SInverseCase& c) : m_c(c)
    {
        const double dHalfDiagonal = std::sqrt(double(c.nWidth) * c.nWidth + double(c.nHeight) * c.nHeight) / 2;
        double dLifted[3][3];
        for (int i = 0; i < 3; ++i)
        {
            dLifted[i][0] = c.nKeystone[2 * i];
            dLifted[i][1] = c.nKeystone[2 * i + 1];
            dLifted[i][2] = c.nDistance * (1 - std::hypot(dLifted[i][0], dLifted[i][1]) / dHalfDiagonal);
        }
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k)
        {
            e1[k] = dLifted[1][k] - dLifted[0][k];
            e2[k] = dLifted[2][k] - dLifted[0][k];
        }
        m_dN[0] = e1[1] * e2[2] - e1[2] * e2[1];
        m_dN[1] = e1[2] * e2[0] - e1[0] * e2[2];
        m_dN[2] = e1[0] * e2[1] - e1[1] * e2[0];
        for (int k = 0; k < 3; ++k)
            m_dA[k] = dLifted[0][k];
    }

    bool Forward(double dX, double dY, double& dOutX, double& dOutY) const
    {
        const double dCx = m_c.nWidth / 2, dCy = m_c.nHeight / 2;
        double x = dX - dCx, y = dY - dCy;
        const double a = m_c.fAngle * 6.2831852 / 360;
        const double rx = x * std::cos(a) - y * std::sin(a);
        const double ry = x * std::sin(a) + y * std::cos(a);
        x = rx;
        y = ry;
        if (m_c.nRadius != 0)
        {
            const double R = std::abs(double(m_c.nRadius));
            const double r = std::hypot(x, y);
            const double d = r <= R ? R * std::asin(r / R) : R * kdPi / 2 + (r - R);
            if (r > 0)
            {
                x *= d / r;
                y *= d / r;
            }
        }
        // The plane's height above (x, y): N . ((x, y, h) - A) = 0.
        const double h = m_dA[2] - (m_dN[0] * (x - m_dA[0]) + m_dN[1] * (y - m_dA[1])) / m_dN[2];
        const double dDepth = m_c.nDistance - h;
        if (dDepth == 0)
            return false;
        dOutX = x * m_c.nDistance / dDepth + dCx;
        dOutY = y * m_c.nDistance / dDepth + dCy;
        return true;
    }

    SInverseCase m_c;
    double m_dN[3];
    double m_dA[3];
};

class ContinuousInverse : public ::testing::TestWithParam<SInverseCase>
{
};

TEST_P(ContinuousInverse, ForwardOfTheInverseIsTheTargetOverAGrid)
{
    const SInverseCase& c = GetParam();
    CVelmar velmar;
    Configure(velmar, c);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    const SModel model(c);

    int nOk = 0, nImprecise = 0, nUndefined = 0;
    double dWorst = 0;
    // Two image sizes around the image, on a grid that falls between pixels.
    for (double y = -480.25; y < 960; y += 7.5)
        for (double x = -640.25; x < 1280; x += 7.5)
        {
            double dRawX = NAN, dRawY = NAN;
            const velmar::EInverseResult eResult = velmar::InverseContinuous(chain, x, y, dRawX, dRawY);
            if (eResult == velmar::kInverseUndefined)
            {
                ++nUndefined;
                continue;
            }
            double dOutX, dOutY;
            ASSERT_TRUE(velmar::ForwardContinuous(chain, dRawX, dRawY, dOutX, dOutY)) << c.pszName;
            const double dError = std::hypot(dOutX - x, dOutY - y);
            if (eResult == velmar::kInverseImprecise)
            {
                ++nImprecise;
                EXPECT_GT(dError, velmar::kInverseTolerance);
                continue;
            }
            ++nOk;
            dWorst = std::max(dWorst, dError);
            EXPECT_LE(dError, 1e-6) << c.pszName << " at (" << x << ", " << y << ")";
            // The library's chain is the model's, with the plane in single
            // precision.
            double dModelX, dModelY;
            ASSERT_TRUE(model.Forward(dRawX, dRawY, dModelX, dModelY));
            EXPECT_NEAR(dModelX, x, 1e-3 * (1 + std::abs(x))) << c.pszName;
            EXPECT_NEAR(dModelY, y, 1e-3 * (1 + std::abs(y))) << c.pszName;
        }
    // On this grid nothing lies on a keystone horizon, nor so close to the
    // sphere's rim that double precision cannot meet the tolerance.
    EXPECT_EQ(nUndefined, 0) << c.pszName;
    EXPECT_EQ(nImprecise, 0) << c.pszName;
    EXPECT_GT(nOk, 0);
    RecordProperty(std::string(c.pszName) + " worst", std::to_string(dWorst));
}

TEST_P(ContinuousInverse, ForwardAgreesWithTheModelAndTheLibrary)
{
    const SInverseCase& c = GetParam();
    CVelmar velmar;
    Configure(velmar, c);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    const SModel model(c);
    for (int y = -100; y < 600; y += 13)
        for (int x = -100; x < 760; x += 13)
        {
            double dOutX, dOutY, dModelX, dModelY;
            const bool bDefined = velmar::ForwardContinuous(chain, x, y, dOutX, dOutY);
            ASSERT_EQ(bDefined, model.Forward(x, y, dModelX, dModelY));
            if (!bDefined)
                continue;
            EXPECT_NEAR(dOutX, dModelX, 1e-3 * (1 + std::abs(dModelX))) << c.pszName;
            EXPECT_NEAR(dOutY, dModelY, 1e-3 * (1 + std::abs(dModelY))) << c.pszName;
            // The library truncates after each stage, by less than a pixel
            // each way. Where no later stage magnifies that (a single stage,
            // the keystone factor below 3 here) the two stay that close.
            const POINT pt = velmar.CoordCorrect(POINT{x, y});
            const bool bSingleStage = (c.fAngle != 0) + (c.nRadius != 0) + (c.nKeystone[4] != -320) == 1;
            if (bSingleStage && std::string(c.pszName).find("fold") == std::string::npos)
            {
                EXPECT_NEAR(pt.x, dOutX, 1) << c.pszName << " at (" << x << ", " << y << ")";
                EXPECT_NEAR(pt.y, dOutY, 1) << c.pszName << " at (" << x << ", " << y << ")";
            }
        }
}

// The closed form's bound on its own roundings: where it is at most the
// tolerance, the maps take the closed form without checking it, so it must
// never be smaller than the distance that the check would find. Checked over
// the grid of the round trip and on targets that approach the sphere's rim
// and the keystone horizon, where the chain is steep and the bound grows.
TEST_P(ContinuousInverse, ClosedFormStaysWithinItsBound)
{
    const SInverseCase& c = GetParam();
    CVelmar velmar;
    Configure(velmar, c);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);

    std::vector<std::pair<double, double>> vecTargets;
    for (double y = -480.25; y < 960; y += 7.5)
        for (double x = -640.25; x < 1280; x += 7.5)
            vecTargets.emplace_back(x, y);
    const double dCx = c.nWidth / 2, dCy = c.nHeight / 2;
    // Distances from the centre just inside and just outside the rim's image
    // |R| pi / 2, in several directions.
    const double dRim = std::abs(c.nRadius) * kdPi / 2;
    for (int k = 1; k <= 16; ++k)
        for (double dSide : {-1.0, 1.0})
            for (double dAngle : {0.0, 0.7, 2.0, 4.4})
            {
                const double d = dRim * (1 + dSide * std::pow(10.0, -k));
                vecTargets.emplace_back(dCx + d * std::cos(dAngle), dCy + d * std::sin(dAngle));
            }
    // Lines toward the horizon of the chain's depth, D - a x - b y = 0.
    if (chain.bKeystone && chain.dDepthDy != 0)
        for (int k = 0; k <= 16; ++k)
            for (double dSide : {-1.0, 1.0})
                for (double x : {-300.0, 0.0, 250.0})
                {
                    const double dLine = (chain.dDistance - chain.dDepthDx * x) / chain.dDepthDy;
                    vecTargets.emplace_back(dCx + x, dCy + dLine * (1 + dSide * std::pow(10.0, -k)));
                }

    int nWithin = 0;
    for (const std::pair<double, double>& target : vecTargets)
    {
        double dRawX, dRawY, dBound, dOutX, dOutY;
        if (!velmar::InverseClosedForm(chain, target.first, target.second, dRawX, dRawY, dBound) ||
            !velmar::ForwardContinuous(chain, dRawX, dRawY, dOutX, dOutY) || !(dBound <= 1e300))
            continue;
        const double dError = std::hypot(dOutX - target.first, dOutY - target.second);
        EXPECT_LE(dError, dBound) << c.pszName << " at (" << target.first << ", " << target.second << ")";
        nWithin += dBound <= velmar::kInverseTolerance;
    }
    // Away from the rim and the horizon the bound is far below the
    // tolerance: the check is the exception.
    EXPECT_GT(nWithin, static_cast<int>(vecTargets.size() * 9 / 10)) << c.pszName;
}

// The maps hold, pixel by pixel, what InverseContinuous gives, rounded to
// single precision, and -1 where it has nothing.
TEST_P(ContinuousInverse, MapsHoldTheContinuousInverseOfEveryPixel)
{
    const SInverseCase& c = GetParam();
    CVelmar velmar;
    Configure(velmar, c);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    std::vector<float> vecX(static_cast<size_t>(c.nWidth) * c.nHeight, 7.0f);
    std::vector<float> vecY(vecX.size(), 7.0f);
    velmar::InverseMaps(chain, c.nWidth, c.nHeight, vecX.data(), vecY.data());
    int nDefined = 0;
    for (int y = 0; y < c.nHeight; ++y)
        for (int x = 0; x < c.nWidth; ++x)
        {
            const size_t i = static_cast<size_t>(y) * c.nWidth + x;
            double dRawX = 0, dRawY = 0;
            const bool bDefined = velmar::InverseContinuous(chain, x, y, dRawX, dRawY) != velmar::kInverseUndefined;
            nDefined += bDefined;
            const float fX = bDefined ? static_cast<float>(dRawX) : -1.0f;
            const float fY = bDefined ? static_cast<float>(dRawY) : -1.0f;
            if (vecX[i] != fX || vecY[i] != fY)
            {
                ADD_FAILURE() << c.pszName << " at (" << x << ", " << y << "): " << vecX[i] << ", " << vecY[i]
                              << " instead of " << fX << ", " << fY;
                return;
            }
        }
    EXPECT_GT(nDefined, 0);
}

INSTANTIATE_TEST_SUITE_P(Configurations, ContinuousInverse, ::testing::ValuesIn(kContinuousCases),
                         CaseName);

TEST(ContinuousInverse, ReportsWhereThereIsNoRawPoint)
{
    CVelmar velmar;
    Configure(velmar, kContinuousCases[4]); // keystone fold
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    double dRawX = 7, dRawY = 7;
    EXPECT_EQ(velmar::InverseContinuous(chain, NAN, 0, dRawX, dRawY), velmar::kInverseUndefined);
    EXPECT_EQ(velmar::InverseContinuous(chain, INFINITY, 0, dRawX, dRawY), velmar::kInverseUndefined);

    // The horizon: points far from the centre along the fold's direction
    // approach this corrected line, which no raw point reaches. Its
    // corrected y comes from the model's plane: the depth
    // D - h = c + b y falls to 0 along y, and the scaled y, D y / (c + b y),
    // tends to D / b.
    const SModel model(kContinuousCases[4]);
    const double b = model.m_dN[1] / model.m_dN[2];
    const double dHorizonY = 1000.0 / b + 240;
    double dOutX, dOutY;
    ASSERT_TRUE(model.Forward(320, 240 + 1e9, dOutX, dOutY));
    EXPECT_NEAR(dOutY, dHorizonY, 1e-3);
    // The library's plane differs from the model's in the last bits: the
    // line is found with the chain's own depth.
    const double dLineY = chain.dDistance / chain.dDepthDy + 240;
    EXPECT_NEAR(dLineY, dHorizonY, 1e-3);
    EXPECT_EQ(velmar::InverseContinuous(chain, 320, dLineY, dRawX, dRawY), velmar::kInverseUndefined);
    EXPECT_EQ(dRawX, 7);
    // Beside the line the raw points are found again, on either side of the
    // fold.
    EXPECT_NE(velmar::InverseContinuous(chain, 320, dLineY - 0.5, dRawX, dRawY), velmar::kInverseUndefined);
    EXPECT_GT(dRawY, 240 + 1000);
    EXPECT_NE(velmar::InverseContinuous(chain, 320, dLineY + 0.5, dRawX, dRawY), velmar::kInverseUndefined);
    EXPECT_LT(dRawY, 240 - 1000);

    // A keystone point at the centre lifted to the projection point: every
    // point maps onto one line, so no inverse exists.
    SInverseCase c = kContinuousCases[3];
    c.nKeystone[4] = 0;
    c.nKeystone[5] = 0;
    Configure(velmar, c);
    velmar::PrepareContinuous(velmar, chain);
    EXPECT_EQ(velmar::InverseContinuous(chain, 100, 100, dRawX, dRawY), velmar::kInverseUndefined);

    // A 0 x 0 image maps everything to (0, 0).
    c.nWidth = 0;
    c.nHeight = 0;
    Configure(velmar, c);
    velmar::PrepareContinuous(velmar, chain);
    EXPECT_EQ(velmar::InverseContinuous(chain, 0, 0, dRawX, dRawY), velmar::kInverseUndefined);
}

TEST(ContinuousInverse, ReportsWhereDoublePrecisionCannotMeetTheTolerance)
{
    // Just inside the rim the arc sine is so steep that neighbouring doubles
    // r map 1e-5 pixels apart at R = 300 (its slope is 1 / sqrt(2 e) for a
    // distance e below the rim): a target between two of them is reported.
    CVelmar velmar;
    Configure(velmar, kContinuousCases[1]);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    const double dRim = 300 * kdPi / 2;
    int nImprecise = 0;
    for (int i = 1; i <= 200; ++i)
    {
        const double x = 320 + dRim - i * 1e-7;
        double dRawX, dRawY;
        const velmar::EInverseResult eResult = velmar::InverseContinuous(chain, x, 240, dRawX, dRawY);
        ASSERT_NE(eResult, velmar::kInverseUndefined);
        double dOutX, dOutY;
        ASSERT_TRUE(velmar::ForwardContinuous(chain, dRawX, dRawY, dOutX, dOutY));
        const double dError = std::hypot(dOutX - x, dOutY - 240);
        EXPECT_EQ(eResult == velmar::kInverseOk, dError <= velmar::kInverseTolerance) << i;
        EXPECT_LT(dError, 1e-4);
        nImprecise += eResult == velmar::kInverseImprecise;
    }
    EXPECT_GT(nImprecise, 0);
}

} // namespace
