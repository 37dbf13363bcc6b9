// The keystone plane derived at loading and the keystone stage. The tilted
// plane's (439, 6) shows the single-precision depth and factor.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

using A = CVelmarTestAccess;

SConfig Keystone640x480(int nDistance, int nAx, int nAy, int nBx, int nBy, int nCx, int nCy)
{
    SConfig config;
    config.nDistance = nDistance;
    const int nPts[6] = {nAx, nAy, nBx, nBy, nCx, nCy};
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = nPts[i];
    return config;
}

SConfig Tilted(int nDistance = 1000)
{
    return Keystone640x480(nDistance, -320, -240, 320, -240, -160, 120);
}

struct SPointCase
{
    POINT pt;
    POINT expected;
};

const SPointCase kTiltedCases[] = {
    {{420, 240}, {470, 240}}, {{320, 240}, {320, 240}}, {{320, 339}, {320, 427}},
    {{600, 400}, {950, 600}}, {{100, 50}, {84, 36}},    {{0, 0}, {0, 0}},
    {{439, 6}, {439, 5}},
    // The top image row has height 0 and stays.
    {{17, 0}, {17, 0}},       {{639, 0}, {639, 0}},
};

TEST(KeystoneTest, DerivesTheTiltedPlane)
{
    CVelmar velmar = LoadedFrom(Tilted());
    const CVector3* pPts = A::PlanePts(velmar);
    EXPECT_EQ(pPts[0].z, 0.0f);
    EXPECT_EQ(pPts[1].z, 0.0f);
    EXPECT_EQ(pPts[2].x, -160.0f);
    EXPECT_EQ(pPts[2].y, 120.0f);
    EXPECT_EQ(pPts[2].z, 500.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).x, 0.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).y, 320000.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).z, -230400.0f);
}

TEST(KeystoneTest, TiltedPlaneMatchesTheWorkedExample)
{
    CVelmar velmar = LoadedFrom(Tilted());
    for (const SPointCase& c : kTiltedCases)
    {
        EXPECT_EQ(A::Keystone(velmar, c.pt), c.expected) << "at " << c.pt;
        EXPECT_EQ(velmar.CoordCorrect(c.pt), c.expected) << "at " << c.pt;
    }
}

// A plane tilted along both axes: every term of the plane height counts.
TEST(KeystoneTest, PlaneTiltedAlongBothAxes)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, -320, -240, 320, 240, -160, 120));
    EXPECT_EQ(A::PlaneNormal(velmar).x, -240000.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).y, 320000.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).z, -153600.0f);
    const SPointCase cases[] = {
        {{420, 240}, {406, 240}}, {{600, 400}, {573, 384}}, {{100, 50}, {111, 60}},
        {{639, 479}, {638, 478}}, {{0, 240}, {-320, 240}},
    };
    for (const SPointCase& c : cases)
        EXPECT_EQ(velmar.CoordCorrect(c.pt), c.expected) << "at " << c.pt;
}

// The lift rounds the single-precision distance, divides by R, multiplies by
// D and subtracts from D, in that order; other orders or a distance kept in
// double give other floats.
TEST(KeystoneTest, LiftedHeightsAreRoundedOnce)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, -319, -240, -175, -240, -18, -204));
    EXPECT_EQ(A::PlanePts(velmar)[0].z, 1.99890137f);
    EXPECT_EQ(A::PlanePts(velmar)[1].z, 257.432617f);
    EXPECT_EQ(A::PlanePts(velmar)[2].z, 488.018585f);
}

TEST(KeystoneTest, ResultsDoNotDependOnTheDistanceBeyondRounding)
{
    for (const int nDistance : {1, 10, 123457, -500, 7})
    {
        CVelmar velmar = LoadedFrom(Tilted(nDistance));
        for (const SPointCase& c : kTiltedCases)
        {
            // At D = 7 rounding takes (439, 6) to (440, 5).
            const POINT expected =
                (nDistance == 7 && c.pt.x == 439) ? Pt(440, 5) : c.expected;
            EXPECT_EQ(velmar.CoordCorrect(c.pt), expected) << "D " << nDistance << " at " << c.pt;
        }
    }
}

TEST(KeystoneTest, ExchangingBAndCNegatesTheNormalOnly)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, -320, -240, -160, 120, 320, -240));
    EXPECT_EQ(A::PlaneNormal(velmar).y, -320000.0f);
    EXPECT_EQ(A::PlaneNormal(velmar).z, 230400.0f);
    for (const SPointCase& c : kTiltedCases)
        EXPECT_EQ(velmar.CoordCorrect(c.pt), c.expected) << "at " << c.pt;
}

TEST(KeystoneTest, FlatPlaneOfImageCornersMapsEveryPointToItself)
{
    struct SSize
    {
        int nWidth;
        int nHeight;
    };
    for (const SSize size : {SSize{640, 480}, SSize{800, 600}, SSize{1024, 768}})
    {
        for (const int nDistance : {1000, 1, -7})
        {
            const int nHalfW = size.nWidth / 2;
            const int nHalfH = size.nHeight / 2;
            SConfig config = Keystone640x480(nDistance, -nHalfW, -nHalfH, nHalfW, -nHalfH, -nHalfW, nHalfH);
            config.nWidth = size.nWidth;
            config.nHeight = size.nHeight;
            CVelmar velmar = LoadedFrom(config);
            const POINT points[] = {{420, 240}, {320, 339}, {0, 0}, {-5000, 99999}, {16777000, -16777000}};
            for (const POINT& pt : points)
                EXPECT_EQ(velmar.CoordCorrect(pt), pt)
                    << size.nWidth << " x " << size.nHeight << ", D " << nDistance << " at " << pt;
        }
    }
}

TEST(KeystoneTest, CoordinatesBeyondSinglePrecisionLoseTheirLastBit)
{
    CVelmar velmar = LoadedFrom(SConfig());
    EXPECT_EQ(velmar.CoordCorrect(Pt(16777537, 240)), Pt(16777536, 240));
}

TEST(KeystoneTest, PlaneParallelToTheProjectionPlaneScalesAboutTheCentre)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, 200, 0, 0, 200, -200, 0));
    EXPECT_EQ(A::PlanePts(velmar)[0].z, 500.0f);
    EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(520, 240));
    EXPECT_EQ(velmar.CoordCorrect(Pt(0, 0)), Pt(-320, -240));
    EXPECT_EQ(velmar.CoordCorrect(Pt(320, 240)), Pt(320, 240));
}

TEST(KeystoneTest, KeystonePointBeyondTheHalfDiagonalIsLiftedBelowThePlane)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, 400, 300, 320, -240, -320, 240));
    EXPECT_EQ(A::PlanePts(velmar)[0].z, -250.0f);
}

TEST(KeystoneTest, PlaneAboveTheProjectionPointFoldsThroughTheCentre)
{
    CVelmar velmar = LoadedFrom(Keystone640x480(1000, -320, -240, 320, -240, 0, 0));
    EXPECT_EQ(velmar.CoordCorrect(Pt(420, 340)), Pt(80, 0));
    // The centre has depth 0 there: no defined result, the point stays.
    EXPECT_EQ(velmar.CoordCorrect(Pt(320, 240)), Pt(320, 240));
}

// Where the stage has no defined result the point stays in place.
TEST(KeystoneTest, DegenerateConfigurationsLeaveThePointInPlace)
{
    struct SDegenerate
    {
        const char* pszWhat;
        SConfig config;
    };
    const SDegenerate cases[] = {
        {"collinear points", Keystone640x480(1000, -320, -240, 0, 0, 320, 240)},
        {"three equal points", Keystone640x480(1000, 5, 5, 5, 5, 5, 5)},
        {"two equal points", Keystone640x480(1000, -320, -240, -320, -240, 100, 7)},
        {"distance 0", Keystone640x480(0, -320, -240, 320, -240, -160, 120)},
    };
    const POINT points[] = {{420, 240}, {320, 240}, {0, 0}, {INT_MAX, INT_MIN}, {-5, 900}};
    for (const SDegenerate& c : cases)
    {
        CVelmar velmar = LoadedFrom(c.config);
        for (const POINT& pt : points)
        {
            // In place: the point converted to the Descartes frame and back,
            // which saturates at the 32-bit limits.
            const POINT inPlace = A::DescartesToScreen(velmar, A::ScreenToDescartes(velmar, pt));
            EXPECT_EQ(velmar.CoordCorrect(pt), inPlace) << c.pszWhat << " at " << pt;
        }
    }
}

TEST(KeystoneTest, ZeroByZeroImageGivesTheOrigin)
{
    SConfig config = Tilted();
    config.nWidth = 0;
    config.nHeight = 0;
    CVelmar velmar = LoadedFrom(config);
    const POINT points[] = {{123, 45}, {0, 0}, {INT_MIN, INT_MAX}};
    for (const POINT& pt : points)
        EXPECT_EQ(velmar.CoordCorrect(pt), Pt(0, 0)) << "at " << pt;
}

TEST(KeystoneTest, LargeFactorsSaturateInsteadOfOverflowing)
{
    // With C at the centre the plane reaches the projection point along the
    // centre row: there the depth is 0 and points stay; one row below the
    // factor is -240.
    CVelmar folded = LoadedFrom(Keystone640x480(1000, -320, -240, 320, -240, 0, 0));
    EXPECT_EQ(folded.CoordCorrect(Pt(321, 240)), Pt(321, 240));
    EXPECT_EQ(folded.CoordCorrect(Pt(320, 241)), Pt(320, 0));
    EXPECT_EQ(folded.CoordCorrect(Pt(INT_MAX, 241)).x, INT_MIN + 320);

    // Along the bottom row of the tilted plane the factor is about 3.
    CVelmar tilted = LoadedFrom(Tilted());
    EXPECT_EQ(tilted.CoordCorrect(Pt(INT_MAX, 479)).x, INT_MAX);
    EXPECT_EQ(tilted.CoordCorrect(Pt(INT_MIN, 479)).x, INT_MIN + 320);
    // The top row keeps its height 0; far out only single precision shows.
    EXPECT_EQ(tilted.CoordCorrect(Pt(INT_MAX, 0)), Pt(2147483264 + 320, 0));
}

} // namespace
