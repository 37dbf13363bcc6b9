// The C interface's calls between points and images: the continuous forward
// and its array, the array inverse, the exact remap maps, and the load
// message that names a file's first problem.
#include "TestSupport.h"

#include "velmarc.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const double kdPi = 3.14159265358979323846;
// The library's angle conversion: degrees times 6.2831852, over 360.
double Radians(double dDegrees)
{
    return dDegrees * 6.2831852 / 360.0;
}

struct SPointsCase
{
    const char* pszName;
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int nKeystone[6];
    bool bOneToOne; // the continuous chain is one to one over the grid
};

// Every stage alone in its configurations, and chains of them.
const SPointsCase kCases[] = {
    {"no stage moves points", 640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"rotation", 640, 480, 23.0f, 0, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"rotation, quarter turn back", 640, 480, -90.0f, 0, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"rotation, half turn", 641, 479, 180.0f, 0, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"rotation, tiny", 640, 480, 1e-3f, 0, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"sphere, rim outside", 640, 480, 0.0f, 900, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"sphere, rim inside", 640, 480, 0.0f, 300, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"sphere, negative radius", 640, 480, 0.0f, -250, 1000, {-320, -240, 320, -240, -320, 240}, true},
    {"keystone tilted", 640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -160, 120}, true},
    {"keystone doubling", 640, 480, 0.0f, 0, 1000, {200, 0, 0, 200, -200, 0}, true},
    {"keystone folding", 640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -40, 30}, false},
    {"keystone collinear", 640, 480, 0.0f, 0, 1000, {-100, 0, 100, 0, 300, 0}, true},
    {"keystone, distance 0", 640, 480, 0.0f, 0, 0, {-320, -240, 320, -240, -160, 120}, true},
    {"keystone, negative distance", 640, 480, 0.0f, 0, -1500, {-320, -240, 320, -240, -160, 120}, true},
    {"example file's chain", 640, 480, 1.5f, 900, 1000, {-320, -240, 320, -240, -300, 230}, true},
    {"chain, odd size", 641, 479, -31.5f, 350, 800, {-320, -240, 320, -240, -160, 120}, true},
    {"chain, large image", 1920, 1080, -12.25f, 700, 3000, {-900, -500, 960, -540, -100, 40}, true},
};

velmar_parameters ParametersOf(int nWidth, int nHeight, float fAngle, int nRadius, int nDistance,
                               const int nKeystone[6])
{
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = nWidth;
    params.height = nHeight;
    params.rotation = fAngle;
    params.sphere_radius = nRadius;
    params.projection_distance = nDistance;
    for (int i = 0; i < 6; ++i)
        params.keystone[i] = nKeystone[i];
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    return params;
}

// A handle that releases itself.
class CHandle
{
public:
    CHandle() { EXPECT_EQ(velmar_create(&m_pHandle), VELMAR_OK); }
    explicit CHandle(const velmar_parameters& params)
    {
        EXPECT_EQ(velmar_create_from_parameters(&params, &m_pHandle), VELMAR_OK);
    }
    explicit CHandle(const SPointsCase& c)
    {
        const velmar_parameters params =
            ParametersOf(c.nWidth, c.nHeight, c.fAngle, c.nRadius, c.nDistance, c.nKeystone);
        EXPECT_EQ(velmar_create_from_parameters(&params, &m_pHandle), VELMAR_OK);
    }
    ~CHandle() { velmar_destroy(m_pHandle); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    velmar_handle* Get() const { return m_pHandle; }

private:
    velmar_handle* m_pHandle = nullptr;
};

bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------
// The continuous forward against the documented formulas, by hand.

TEST(CapiContinuous, GivesTheDocumentedFormulasAtHandWorkedPoints)
{
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    const int nDoubling[6] = {200, 0, 0, 200, -200, 0};
    struct
    {
        const char* pszName;
        velmar_parameters params;
        double dX, dY;
        double dExpectedX, dExpectedY;
    } const kHandCases[] = {
        // (100, 0) from the centre turned by a = 90 * 6.2831852 / 360.
        {"quarter turn", ParametersOf(640, 480, 90.0f, 0, 1000, nCorners), 420.0, 240.0,
         320.0 + 100.0 * std::cos(Radians(90.0)), 240.0 + 100.0 * std::sin(Radians(90.0))},
        // No truncation: the sub-pixel input moves as the formula says.
        {"quarter turn, sub-pixel", ParametersOf(640, 480, 90.0f, 0, 1000, nCorners), 420.25, 240.5,
         320.0 + 100.25 * std::cos(Radians(90.0)) - 0.5 * std::sin(Radians(90.0)),
         240.0 + 100.25 * std::sin(Radians(90.0)) + 0.5 * std::cos(Radians(90.0))},
        // r = 200 on R = 400: d = 400 asin(1 / 2) = 400 pi / 6.
        {"sphere", ParametersOf(640, 480, 0.0f, 400, 0, nCorners), 520.0, 240.0, 320.0 + 400.0 * kdPi / 6.0,
         240.0},
        // Beyond the rim: d = |R| pi / 2 + (r - |R|), here R = -100, r = 150.
        {"sphere's continuation", ParametersOf(640, 480, 0.0f, -100, 0, nCorners), 320.0, 390.0, 320.0,
         240.0 + 100.0 * kdPi / 2.0 + 50.0},
        // Every keystone point lifted to 500 of 1000: a factor of exactly 2.
        {"keystone doubling", ParametersOf(640, 480, 0.0f, 0, 1000, nDoubling), 330.5, 237.25, 341.0, 234.5},
        // The flat plane at height 0: the keystone stage leaves points alone.
        {"keystone flat", ParametersOf(640, 480, 0.0f, 0, 1000, nCorners), 17.75, -3.5, 17.75, -3.5},
    };
    for (const auto& c : kHandCases)
    {
        CHandle handle(c.params);
        double dX = 0.0, dY = 0.0;
        ASSERT_EQ(velmar_correct_continuous(handle.Get(), c.dX, c.dY, &dX, &dY), VELMAR_OK) << c.pszName;
        EXPECT_NEAR(dX, c.dExpectedX, 1e-9) << c.pszName;
        EXPECT_NEAR(dY, c.dExpectedY, 1e-9) << c.pszName;
    }
}

TEST(CapiContinuous, RefusesWhatHasNoValue)
{
    const int nFolding[6] = {-320, -240, 320, -240, 0, 0};
    CHandle folding(ParametersOf(640, 480, 0.0f, 0, 1000, nFolding));
    double dX = 7.0, dY = 8.0;
    EXPECT_EQ(velmar_correct_continuous(folding.Get(), NAN, 1.0, &dX, &dY), VELMAR_ERROR_NO_VALUE);
    EXPECT_EQ(velmar_correct_continuous(folding.Get(), 1.0, INFINITY, &dX, &dY), VELMAR_ERROR_NO_VALUE);
    EXPECT_EQ(dX, 7.0);
    EXPECT_EQ(dY, 8.0);
    EXPECT_EQ(velmar_correct_continuous(nullptr, 1.0, 1.0, &dX, &dY), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_correct_continuous(folding.Get(), 1.0, 1.0, nullptr, &dY), VELMAR_ERROR_NULL_ARGUMENT);

    // The array marks such a point with NaN and goes on.
    const double dIn[6] = {NAN, 1.0, 3.0, -INFINITY, 330.0, 240.0};
    double dOut[6];
    ASSERT_EQ(velmar_correct_continuous_array(folding.Get(), dIn, dOut, 3), VELMAR_OK);
    EXPECT_TRUE(std::isnan(dOut[0]) && std::isnan(dOut[1]));
    EXPECT_TRUE(std::isnan(dOut[2]) && std::isnan(dOut[3]));
    EXPECT_TRUE(std::isfinite(dOut[4]) && std::isfinite(dOut[5]));
    EXPECT_EQ(velmar_correct_continuous_array(folding.Get(), nullptr, nullptr, 0), VELMAR_OK);
    EXPECT_EQ(velmar_correct_continuous_array(folding.Get(), nullptr, dOut, 1), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_correct_continuous_array(folding.Get(), dIn, dOut, SIZE_MAX / 8),
              VELMAR_ERROR_TOO_MANY_POINTS);

    // 0 x 0 with a stage on: every point goes to (0, 0), and none comes back.
    CHandle empty(ParametersOf(0, 0, 30.0f, 0, 1000, nFolding));
    ASSERT_EQ(velmar_correct_continuous(empty.Get(), 12.5, -3.0, &dX, &dY), VELMAR_OK);
    EXPECT_EQ(dX, 0.0);
    EXPECT_EQ(dY, 0.0);
    EXPECT_EQ(velmar_invert(empty.Get(), 0.0, 0.0, &dX, &dY), VELMAR_ERROR_NO_INVERSE);
}

// ---------------------------------------------------------------------------
// The continuous forward and velmar_invert are inverses.

class CapiInverses : public ::testing::TestWithParam<SPointsCase>
{
};

// Over a grid of corrected points beyond the image's edges: the forward of
// each inverse is the target within 1e-6 pixels; and over a grid of raw
// points, the inverse of each forward maps back onto it (and, where the
// chain is one to one, is the raw point).
TEST_P(CapiInverses, ForwardAndInverseMeetWithin1e6Pixels)
{
    const SPointsCase& c = GetParam();
    CHandle handle(c);
    int nOk = 0;
    int nImprecise = 0;
    int nTargets = 0;
    for (double y = -40.0; y <= c.nHeight + 40.0; y += 13.37)
        for (double x = -40.0; x <= c.nWidth + 40.0; x += 17.71)
        {
            ++nTargets;
            double dRawX = NAN, dRawY = NAN;
            const int32_t nStatus = velmar_invert(handle.Get(), x, y, &dRawX, &dRawY);
            if (nStatus == VELMAR_ERROR_IMPRECISE)
            {
                // Where the chain is too steep for 1e-6 pixels (at the
                // sphere's rim, near the keystone horizon): few of them.
                ++nImprecise;
                continue;
            }
            if (nStatus != VELMAR_OK)
            {
                // Only a fold has targets that nothing maps to.
                EXPECT_FALSE(c.bOneToOne) << c.pszName << " at (" << x << ", " << y << "): " << nStatus;
                continue;
            }
            ++nOk;
            double dOutX, dOutY;
            ASSERT_EQ(velmar_correct_continuous(handle.Get(), dRawX, dRawY, &dOutX, &dOutY), VELMAR_OK)
                << c.pszName;
            EXPECT_LE(std::hypot(dOutX - x, dOutY - y), 1e-6) << c.pszName << " at (" << x << ", " << y << ")";
        }
    EXPECT_GT(nOk, nTargets / 2) << c.pszName;
    EXPECT_LE(nImprecise, nTargets / 100) << c.pszName;

    for (double y = -30.5; y <= c.nHeight + 30.0; y += 11.9)
        for (double x = -30.25; x <= c.nWidth + 30.0; x += 15.3)
        {
            double dOutX, dOutY;
            if (velmar_correct_continuous(handle.Get(), x, y, &dOutX, &dOutY) != VELMAR_OK)
            {
                EXPECT_FALSE(c.bOneToOne) << c.pszName;
                continue;
            }
            double dRawX, dRawY;
            const int32_t nStatus = velmar_invert(handle.Get(), dOutX, dOutY, &dRawX, &dRawY);
            if ((!c.bOneToOne && nStatus != VELMAR_OK) || nStatus == VELMAR_ERROR_IMPRECISE)
                continue;
            ASSERT_EQ(nStatus, VELMAR_OK) << c.pszName << " at (" << x << ", " << y << ")";
            double dBackX, dBackY;
            ASSERT_EQ(velmar_correct_continuous(handle.Get(), dRawX, dRawY, &dBackX, &dBackY), VELMAR_OK);
            EXPECT_LE(std::hypot(dBackX - dOutX, dBackY - dOutY), 1e-6) << c.pszName;
            if (c.bOneToOne)
                EXPECT_LE(std::hypot(dRawX - x, dRawY - y), 1e-3) << c.pszName << " at (" << x << ", " << y << ")";
        }
}

// The array calls give the single calls' results bit for bit, in place too.
TEST_P(CapiInverses, ArraysGiveTheSingleCallsResults)
{
    const SPointsCase& c = GetParam();
    CHandle handle(c);
    std::vector<double> vecIn;
    for (double y = -20.0; y <= c.nHeight + 20.0; y += 31.3)
        for (double x = -20.0; x <= c.nWidth + 20.0; x += 29.9)
        {
            vecIn.push_back(x);
            vecIn.push_back(y);
        }
    vecIn.push_back(NAN);
    vecIn.push_back(0.0);
    const size_t n = vecIn.size() / 2;

    std::vector<double> vecForward(2 * n);
    ASSERT_EQ(velmar_correct_continuous_array(handle.Get(), vecIn.data(), vecForward.data(), n), VELMAR_OK);
    std::vector<double> vecInverse(2 * n);
    std::vector<int32_t> vecStatuses(n, -7);
    ASSERT_EQ(velmar_invert_array(handle.Get(), vecIn.data(), vecInverse.data(), vecStatuses.data(), n),
              VELMAR_OK);
    for (size_t i = 0; i < n; ++i)
    {
        double dX = NAN, dY = NAN;
        if (velmar_correct_continuous(handle.Get(), vecIn[2 * i], vecIn[2 * i + 1], &dX, &dY) == VELMAR_OK)
        {
            EXPECT_TRUE(Same(vecForward[2 * i], dX) && Same(vecForward[2 * i + 1], dY)) << c.pszName << " " << i;
        }
        else
        {
            EXPECT_TRUE(std::isnan(vecForward[2 * i]) && std::isnan(vecForward[2 * i + 1])) << c.pszName;
        }
        double dRawX = NAN, dRawY = NAN;
        const int32_t nStatus = velmar_invert(handle.Get(), vecIn[2 * i], vecIn[2 * i + 1], &dRawX, &dRawY);
        EXPECT_EQ(vecStatuses[i], nStatus) << c.pszName << " " << i;
        if (nStatus == VELMAR_ERROR_NO_INVERSE)
            EXPECT_TRUE(std::isnan(vecInverse[2 * i]) && std::isnan(vecInverse[2 * i + 1])) << c.pszName;
        else
            EXPECT_TRUE(Same(vecInverse[2 * i], dRawX) && Same(vecInverse[2 * i + 1], dRawY)) << c.pszName;
    }
    EXPECT_EQ(vecStatuses[n - 1], VELMAR_ERROR_NO_INVERSE);

    // In place, and without statuses.
    std::vector<double> vecInPlace = vecIn;
    ASSERT_EQ(velmar_correct_continuous_array(handle.Get(), vecInPlace.data(), vecInPlace.data(), n), VELMAR_OK);
    EXPECT_EQ(std::memcmp(vecInPlace.data(), vecForward.data(), vecInPlace.size() * sizeof(double)), 0);
    vecInPlace = vecIn;
    ASSERT_EQ(velmar_invert_array(handle.Get(), vecInPlace.data(), vecInPlace.data(), nullptr, n), VELMAR_OK);
    EXPECT_EQ(std::memcmp(vecInPlace.data(), vecInverse.data(), vecInPlace.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, CapiInverses, ::testing::ValuesIn(kCases));

TEST(CapiInverses, ArrayInverseRefusesBadArguments)
{
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    CHandle handle(ParametersOf(640, 480, 10.0f, 0, 1000, nCorners));
    double dPoints[2] = {1.0, 2.0};
    int32_t nStatus = -7;
    EXPECT_EQ(velmar_invert_array(nullptr, dPoints, dPoints, &nStatus, 1), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_invert_array(handle.Get(), nullptr, dPoints, &nStatus, 1), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_invert_array(handle.Get(), dPoints, nullptr, &nStatus, 1), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_invert_array(handle.Get(), dPoints, dPoints, &nStatus, SIZE_MAX / 8),
              VELMAR_ERROR_TOO_MANY_POINTS);
    EXPECT_EQ(nStatus, -7);
    EXPECT_EQ(dPoints[0], 1.0);
    EXPECT_EQ(velmar_invert_array(handle.Get(), nullptr, nullptr, nullptr, 0), VELMAR_OK);
}

// Near the sphere's rim the chain is too steep for 1e-6 pixels: the array
// says so per point and still writes the best point.
TEST(CapiInverses, ArrayInverseMarksImprecisePoints)
{
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    CHandle handle(ParametersOf(640, 480, 0.0f, 100, 0, nCorners));
    const double dRim = 100.0 * kdPi / 2.0;
    std::vector<double> vecIn;
    for (int k = 0; k < 200; ++k)
    {
        vecIn.push_back(320.0 + dRim - k * 1e-7);
        vecIn.push_back(240.0);
    }
    const size_t n = vecIn.size() / 2;
    std::vector<double> vecOut(2 * n);
    std::vector<int32_t> vecStatuses(n);
    ASSERT_EQ(velmar_invert_array(handle.Get(), vecIn.data(), vecOut.data(), vecStatuses.data(), n), VELMAR_OK);
    int nImprecise = 0;
    for (size_t i = 0; i < n; ++i)
        if (vecStatuses[i] == VELMAR_ERROR_IMPRECISE)
        {
            ++nImprecise;
            EXPECT_NEAR(vecOut[2 * i], 420.0, 1e-2);
        }
    EXPECT_GT(nImprecise, 0);
}

// The largest gap between the continuous forward and velmar_correct over
// the pixels of the example file's image: what docs/c-interface.md states.
TEST(CapiContinuous, LiesWithinTheDocumentedGapOfCoordCorrect)
{
    const int nKeystone[6] = {-320, -240, 320, -240, -300, 230};
    CHandle handle(ParametersOf(640, 480, 1.5f, 900, 1000, nKeystone));
    double dLargest = 0.0;
    double dLargestDistance = 0.0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            velmar_point pt;
            ASSERT_EQ(velmar_correct(handle.Get(), x, y, &pt), VELMAR_OK);
            double dX, dY;
            ASSERT_EQ(velmar_correct_continuous(handle.Get(), x, y, &dX, &dY), VELMAR_OK);
            dLargest = std::fmax(dLargest, std::fmax(std::fabs(dX - pt.x), std::fabs(dY - pt.y)));
            dLargestDistance = std::fmax(dLargestDistance, std::hypot(dX - pt.x, dY - pt.y));
        }
    // Three truncations, each taking off less than a pixel per axis, and
    // the later stages' slopes carrying the earlier ones.
    EXPECT_LE(dLargest, 3.25);
    EXPECT_GE(dLargest, 3.0);
    EXPECT_LE(dLargestDistance, 4.2);
    EXPECT_GE(dLargestDistance, 4.0);
}

// ---------------------------------------------------------------------------
// The exact maps.

struct SMapsCase
{
    const char* pszName;
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int nKeystone[6];
};

// Small images, so that every raw pixel can be tried for every corrected one.
const SMapsCase kMapsCases[] = {
    {"identity", 40, 30, 0.0f, 0, 1000, {-20, -15, 20, -15, -20, 15}},
    {"rotation", 41, 31, 17.0f, 0, 1000, {-20, -15, 20, -15, -20, 15}},
    {"sphere spreading", 40, 30, 0.0f, 30, 0, {-20, -15, 20, -15, -20, 15}},
    {"keystone shrinking", 40, 30, 0.0f, 0, 100, {-20, -15, 20, -15, -10, 8}},
    {"keystone doubling", 40, 30, 0.0f, 0, 100, {12, 0, 0, 12, -12, 0}},
    {"chain", 48, 36, -8.0f, 60, 300, {-24, -18, 24, -18, -20, 15}},
};

TEST(CapiExactMaps, HoldARawPixelOfTheExactInverseNearestTheContinuousOne)
{
    for (const SMapsCase& c : kMapsCases)
    {
        const velmar_parameters params =
            ParametersOf(c.nWidth, c.nHeight, c.fAngle, c.nRadius, c.nDistance, c.nKeystone);
        CHandle handle(params);
        const size_t n = static_cast<size_t>(c.nWidth) * c.nHeight;
        std::vector<float> vecMapX(n, 5.0f), vecMapY(n, 5.0f);
        ASSERT_EQ(velmar_remap_maps_exact(handle.Get(), vecMapX.data(), vecMapY.data(), n), VELMAR_OK);

        // Every raw pixel of the image, by where velmar_correct puts it.
        std::vector<std::vector<velmar_point>> vecSources(n);
        for (int y = 0; y < c.nHeight; ++y)
            for (int x = 0; x < c.nWidth; ++x)
            {
                velmar_point pt;
                velmar_correct(handle.Get(), x, y, &pt);
                if (pt.x >= 0 && pt.x < c.nWidth && pt.y >= 0 && pt.y < c.nHeight)
                    vecSources[static_cast<size_t>(pt.y) * c.nWidth + pt.x].push_back(velmar_point{x, y});
            }
        size_t nNone = 0;
        for (int y = 0; y < c.nHeight; ++y)
            for (int x = 0; x < c.nWidth; ++x)
            {
                const size_t i = static_cast<size_t>(y) * c.nWidth + x;
                const std::vector<velmar_point>& vecHere = vecSources[i];
                if (vecHere.empty())
                {
                    ++nNone;
                    EXPECT_EQ(vecMapX[i], -1.0f) << c.pszName << " (" << x << ", " << y << ")";
                    EXPECT_EQ(vecMapY[i], -1.0f) << c.pszName << " (" << x << ", " << y << ")";
                    continue;
                }
                const int nRawX = static_cast<int>(vecMapX[i]);
                const int nRawY = static_cast<int>(vecMapY[i]);
                ASSERT_EQ(static_cast<float>(nRawX), vecMapX[i]) << c.pszName;
                ASSERT_EQ(static_cast<float>(nRawY), vecMapY[i]) << c.pszName;
                velmar_point pt;
                velmar_correct(handle.Get(), nRawX, nRawY, &pt);
                EXPECT_TRUE(pt.x == x && pt.y == y) << c.pszName << " (" << x << ", " << y << ")";
                EXPECT_TRUE(nRawX >= 0 && nRawX < c.nWidth && nRawY >= 0 && nRawY < c.nHeight) << c.pszName;
                double dInvX, dInvY;
                if (velmar_invert(handle.Get(), x, y, &dInvX, &dInvY) == VELMAR_ERROR_NO_INVERSE)
                    continue;
                const double dChosen = std::hypot(nRawX - dInvX, nRawY - dInvY);
                for (const velmar_point& source : vecHere)
                    EXPECT_LE(dChosen, std::hypot(source.x - dInvX, source.y - dInvY) * (1 + 1e-6) + 1e-6)
                        << c.pszName << " (" << x << ", " << y << ")";
            }
        if (std::strcmp(c.pszName, "identity") == 0)
            EXPECT_EQ(nNone, 0u);
        if (std::strcmp(c.pszName, "keystone doubling") == 0)
            EXPECT_GT(nNone, n / 2) << "doubling leaves three pixels in four without a source";
    }
}

TEST(CapiExactMaps, RefuseWhatTheImageDoesNotAllow)
{
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    std::vector<float> vecMap(48, 3.0f);
    CHandle small(ParametersOf(8, 6, 10.0f, 0, 1000, nCorners));
    EXPECT_EQ(velmar_remap_maps_exact(small.Get(), vecMap.data(), vecMap.data(), 47), VELMAR_ERROR_IMAGE_SIZE);
    EXPECT_EQ(velmar_remap_maps_exact(small.Get(), nullptr, vecMap.data(), 48), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_remap_maps_exact(nullptr, vecMap.data(), vecMap.data(), 48), VELMAR_ERROR_NULL_ARGUMENT);
    CHandle empty;
    EXPECT_EQ(velmar_remap_maps_exact(empty.Get(), vecMap.data(), vecMap.data(), 0), VELMAR_ERROR_IMAGE_SIZE);
    CHandle wide(ParametersOf((1 << 24) + 1, 1, 0.0f, 0, 1000, nCorners));
    EXPECT_EQ(velmar_remap_maps_exact(wide.Get(), vecMap.data(), vecMap.data(), (1u << 24) + 1),
              VELMAR_ERROR_IMAGE_SIZE);
    EXPECT_EQ(vecMap[0], 3.0f);
}

// ---------------------------------------------------------------------------
// The text of a value.

// Each text is the one that reads back as the value with the fewest
// decimals (from 1e-4 to below 1e15) or significant digits (beyond), worked
// out from the float's exact value: 0.1f is 0.100000001490116..., 1/3 is
// 0.3333333432674408 (0.3333333 is 4.3e-8 away, more than half the step of
// 3e-8), 1e15f is 999999986991104.
TEST(CapiFormatFloat, FewestDecimalsThenAnExponent)
{
    const struct
    {
        float fValue;
        const char* pszText;
    } kCases[] = {
        {0.0f, "0"},           {-0.0f, "-0"},         {30.0f, "30"},
        {0.0001f, "0.0001"},   {100000.0f, "100000"}, {0.1f, "0.1"},
        {-359.99997f, "-359.99997"},                  {1.0f / 3.0f, "0.33333334"},
        {1e-5f, "1e-05"},      {1e15f, "999999986991104"},                 {1e16f, "1e+16"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : kCases)
    {
        char szText[VELMAR_FLOAT_TEXT_SIZE];
        EXPECT_EQ(velmar_format_float(c.fValue, szText), std::strlen(c.pszText)) << c.pszText;
        EXPECT_STREQ(szText, c.pszText);
    }
    EXPECT_EQ(velmar_format_float(1.5f, nullptr), 0u);

    // A host with a decimal comma gets the same text.
    const char* const pszLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                      "German_Germany.1252", "German"};
    const std::string strPrevious = std::setlocale(LC_ALL, nullptr);
    const char* pszSet = nullptr;
    for (const char* pszLocale : pszLocales)
        if ((pszSet = std::setlocale(LC_ALL, pszLocale)) != nullptr)
            break;
    char szComma[VELMAR_FLOAT_TEXT_SIZE];
    velmar_format_float(-2.5f, szComma);
    std::setlocale(LC_ALL, strPrevious.c_str());
    ASSERT_NE(pszSet, nullptr) << "no locale with a decimal comma is installed (LOCPATH?)";
    EXPECT_STREQ(szComma, "-2.5");
}

// ---------------------------------------------------------------------------
// The load message.

const char kUtf8Acquisition[] = "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"; // 采集参数
const char kUtf8Width[] = "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD\xE5\xBA\xA6";      // 图像宽度

// A complete file: line 1 is the first section, line 2 its width.
std::string FileText()
{
    return ParamFileText(SConfig());
}

// The file's lines, CRLF-separated.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    while (nStart < strText.size())
    {
        size_t nEnd = strText.find("\r\n", nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        vecLines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 2;
    }
    return vecLines;
}

std::string Joined(const std::vector<std::string>& vecLines)
{
    std::string strText;
    for (const std::string& strLine : vecLines)
        strText += strLine + "\r\n";
    return strText;
}

TEST(CapiLoadMessage, NamesTheFirstProblemWithItsLine)
{
    const std::vector<std::string> vecGood = Lines(FileText());
    // Line 1 is the first section, line 2 its width.
    ASSERT_GE(vecGood.size(), 3u);
    ASSERT_EQ(vecGood[0].front(), '[');

    std::vector<std::string> vecTwice = vecGood;
    vecTwice.insert(vecTwice.begin() + 2, vecGood[1]); // the width on lines 2 and 3
    std::vector<std::string> vecThrice = vecTwice;
    vecThrice.insert(vecThrice.begin() + 3, vecGood[1]); // and on line 4
    std::vector<std::string> vecUnknown = vecGood;
    vecUnknown.insert(vecUnknown.begin() + 1, "Bogus=1"); // line 2
    std::vector<std::string> vecUnparsable = vecGood;
    vecUnparsable[1] = vecGood[1].substr(0, vecGood[1].find('=') + 1) + "wide";
    std::vector<std::string> vecMissing = vecGood;
    vecMissing.erase(vecMissing.begin() + 1);
    // A repeat on line 3 and an unknown key on line 2: the earlier line first.
    std::vector<std::string> vecBoth = vecTwice;
    vecBoth.insert(vecBoth.begin() + 1, "Bogus=1");

    struct
    {
        const char* pszName;
        std::string strBytes;
        std::string strExpected; // what the message holds; "" for a message that is ""
    } const kMessageCases[] = {
        {"a good file", Joined(vecGood), ""},
        {"a key given twice", Joined(vecTwice),
         std::string("[") + kUtf8Acquisition + "] " + kUtf8Width +
             " is given twice: line 2 counts, and line 3 is ignored"},
        {"a key given three times", Joined(vecThrice),
         std::string("[") + kUtf8Acquisition + "] " + kUtf8Width +
             " is given 3 times: line 2 counts, and line 3 and 1 later one are ignored"},
        {"an unknown key", Joined(vecUnknown), "Bogus on line 2 is not a key the library reads"},
        {"a value that does not parse", Joined(vecUnparsable),
         std::string("line 2: [") + kUtf8Acquisition + "] " + kUtf8Width + " = \"wide\" does not parse as an integer"},
        {"a missing key", Joined(vecMissing),
         std::string("[") + kUtf8Acquisition + "] " + kUtf8Width + " is missing"},
        {"the earlier of two lines", Joined(vecBoth), "Bogus on line 2"},
        {"an empty file", "", "the file gives none of the library's 15 keys"},
        {"random bytes", std::string("\x01\x02\xFE\x7F garbage \x05", 14), "none of the library's 15 keys"},
        {"a UTF-8 file", std::string("[") + kUtf8Acquisition + "]\r\n" + kUtf8Width + "=640\r\n",
         "the file is saved as UTF-8, not GBK"},
    };
    CScratchFolder folder;
    for (const auto& c : kMessageCases)
    {
        folder.WriteParams(c.strBytes);
        CHandle handle;
        const int32_t nStatus = velmar_load(handle.Get(), "CorrectPara.ini", VELMAR_LOAD_STRICT);
        const std::string strMessage = velmar_load_message(handle.Get());
        if (c.strExpected.empty())
        {
            EXPECT_EQ(nStatus, VELMAR_OK) << c.pszName;
            EXPECT_EQ(strMessage, "") << c.pszName;
            continue;
        }
        EXPECT_EQ(nStatus, VELMAR_ERROR_STRICT) << c.pszName;
        EXPECT_NE(strMessage.find(c.strExpected), std::string::npos) << c.pszName << ": " << strMessage;
        // A lenient load of the same file says the same.
        CHandle lenient;
        EXPECT_EQ(velmar_load(lenient.Get(), "CorrectPara.ini", 0), VELMAR_OK) << c.pszName;
        EXPECT_EQ(std::string(velmar_load_message(lenient.Get())), strMessage) << c.pszName;
    }
}

// Each kind of problem refuses a strict load on its own: a file with that
// one problem and nothing else (the diagnostics show it alone) is loaded by a
// lenient load and refused by a strict one.
TEST(CapiLoadMessage, StrictLoadingRefusesEachKindOfProblemAlone)
{
    const std::vector<std::string> vecGood = Lines(FileText());
    ASSERT_GE(vecGood.size(), 3u);
    std::vector<std::string> vecTwice = vecGood;
    vecTwice.insert(vecTwice.begin() + 2, vecGood[1]);
    std::vector<std::string> vecUnknown = vecGood;
    vecUnknown.insert(vecUnknown.begin() + 1, "Bogus=1");
    // The rotation angle's line: without it, or unparsable, the angle is 0,
    // which is no value to warn of (a width of 0 would be).
    size_t nAngle = 0;
    const std::string strAngleKey = std::string(velmar::kParamNames[2].pszKey) + "=";
    while (nAngle < vecGood.size() && vecGood[nAngle].compare(0, strAngleKey.size(), strAngleKey) != 0)
        ++nAngle;
    ASSERT_LT(nAngle, vecGood.size());
    std::vector<std::string> vecUnparsable = vecGood;
    vecUnparsable[nAngle] = strAngleKey + "steep";
    std::vector<std::string> vecMissing = vecGood;
    vecMissing.erase(vecMissing.begin() + static_cast<std::ptrdiff_t>(nAngle));
    // A comment longer than the reader's line limit of 4096 bytes: skipped,
    // with a warning, and no key is touched.
    std::vector<std::string> vecOverlong = vecGood;
    vecOverlong.push_back(";" + std::string(5000, 'x'));

    struct
    {
        const char* pszName;
        std::vector<std::string> vecLines;
        uint32_t nMissing, nUnparsable, nDuplicates, nUnknown, nWarnings;
    } const kCases[] = {
        {"a key given twice", vecTwice, 0, 0, 1, 0, 0},
        {"an unknown key", vecUnknown, 0, 0, 0, 1, 0},
        {"a value that does not parse", vecUnparsable, 0, 1, 0, 0, 0},
        {"a missing key", vecMissing, 1, 0, 0, 0, 0},
        {"an overlong line", vecOverlong, 0, 0, 0, 0, 1},
    };
    CScratchFolder folder;
    folder.WriteParams(Joined(vecGood));
    {
        CHandle handle;
        EXPECT_EQ(velmar_load(handle.Get(), "CorrectPara.ini", VELMAR_LOAD_STRICT), VELMAR_OK) << "a good file";
    }
    for (const auto& c : kCases)
    {
        folder.WriteParams(Joined(c.vecLines));
        CHandle lenient;
        ASSERT_EQ(velmar_load(lenient.Get(), "CorrectPara.ini", 0), VELMAR_OK) << c.pszName;
        velmar_load_info info = {};
        info.struct_size = sizeof info;
        ASSERT_EQ(velmar_get_load_info(lenient.Get(), &info), VELMAR_OK) << c.pszName;
        ASSERT_EQ(info.key_count, 15u) << c.pszName;
        uint32_t nMissing = 0, nUnparsable = 0;
        for (uint32_t i = 0; i < info.key_count; ++i)
        {
            velmar_key key = {};
            key.struct_size = sizeof key;
            ASSERT_EQ(velmar_get_key(lenient.Get(), i, &key), VELMAR_OK) << c.pszName;
            nMissing += key.status == VELMAR_KEY_MISSING;
            nUnparsable += key.status == VELMAR_KEY_UNPARSABLE;
        }
        // The file has this one problem.
        EXPECT_EQ(nMissing, c.nMissing) << c.pszName;
        EXPECT_EQ(nUnparsable, c.nUnparsable) << c.pszName;
        EXPECT_EQ(info.duplicate_count, c.nDuplicates) << c.pszName;
        EXPECT_EQ(info.unknown_key_count, c.nUnknown) << c.pszName;
        EXPECT_EQ(info.warning_count, c.nWarnings) << c.pszName;

        CHandle strict;
        EXPECT_EQ(velmar_load(strict.Get(), "CorrectPara.ini", VELMAR_LOAD_STRICT), VELMAR_ERROR_STRICT)
            << c.pszName;
    }
}

TEST(CapiLoadMessage, FollowsTheHandlesLastLoadOrValues)
{
    EXPECT_STREQ(velmar_load_message(nullptr), "");
    CHandle handle;
    EXPECT_STREQ(velmar_load_message(handle.Get()), "");
    CScratchFolder folder;
    folder.WriteParams("");
    ASSERT_EQ(velmar_load(handle.Get(), "CorrectPara.ini", 0), VELMAR_OK);
    const std::string strEmpty = velmar_load_message(handle.Get());
    EXPECT_NE(strEmpty, "");
    // A file that cannot be opened leaves the diagnostics, and the message.
    EXPECT_EQ(velmar_load(handle.Get(), "Absent.ini", 0), VELMAR_ERROR_FILE_MISSING);
    EXPECT_EQ(std::string(velmar_load_message(handle.Get())), strEmpty);
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    const velmar_parameters good = ParametersOf(640, 480, 0.0f, 0, 1000, nCorners);
    ASSERT_EQ(velmar_set_parameters(handle.Get(), &good), VELMAR_OK);
    EXPECT_STREQ(velmar_load_message(handle.Get()), "");
    const int nCollinear[6] = {-1, 0, 0, 0, 1, 0};
    const velmar_parameters collinear = ParametersOf(640, 480, 0.0f, 0, 1000, nCollinear);
    ASSERT_EQ(velmar_set_parameters(handle.Get(), &collinear), VELMAR_OK);
    EXPECT_NE(std::string(velmar_load_message(handle.Get())).find("lie on one line"), std::string::npos);
}

// A rotation that is not finite leaves every point in place, which is
// never what a calibration means: a warning, from values and from files.
TEST(CapiWarnings, ARotationThatIsNotFiniteIsWarnedOf)
{
    const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
    const float fAngles[] = {NAN, INFINITY, -INFINITY};
    for (float fAngle : fAngles)
    {
        CHandle handle(ParametersOf(640, 480, fAngle, 0, 1000, nCorners));
        velmar_load_info info;
        info.struct_size = sizeof info;
        ASSERT_EQ(velmar_get_load_info(handle.Get(), &info), VELMAR_OK);
        ASSERT_EQ(info.warning_count, 1u) << fAngle;
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        ASSERT_EQ(velmar_get_warning(handle.Get(), 0, &warning), VELMAR_OK);
        EXPECT_EQ(warning.code, VELMAR_WARNING_ROTATION_NOT_FINITE);
        EXPECT_STREQ(warning.name, "rotation-not-finite");
        EXPECT_STREQ(velmar_load_message(handle.Get()), warning.message);
        // What it says: the points stay where they are.
        velmar_point pt;
        ASSERT_EQ(velmar_correct(handle.Get(), 100, 50, &pt), VELMAR_OK);
        EXPECT_EQ(pt.x, 100);
        EXPECT_EQ(pt.y, 50);
    }
}

} // namespace
