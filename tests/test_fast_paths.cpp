// The shortcuts of the correction against the steps they stand for: a flat
// keystone plane (KeystoneIsIdentity) leaves points in place in
// CoordCorrect and in the array path only where the stage's own steps
// (KeystonePoint between the frame conversions) give the same point, bit for
// bit, over planes at and around the limits of the shortcut, random points
// and the 32-bit limits.
#include "Velmar.h"
#include "VelmarArray.h"
#include "VelmarCore.h"
#include "VelmarKernels.h"

#include <gtest/gtest.h>

#include <stdint.h>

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
