// The keystone plane derived at loading and the keystone stage. The tilted
// plane's (439, 6) shows the single-precision depth and factor.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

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

// The tilted plane's points at every distance D (the worked example's rows at
// D = 1000 are also cases of the shared table, StageCases.h).
const SPointCase kTiltedCases[] = {
    {{420, 240}, {470, 240}}, {{320, 240}, {320, 240}}, {{320, 339}, {320, 427}},
    {{600, 400}, {950, 600}}, {{100, 50}, {84, 36}},    {{0, 0}, {0, 0}},
    {{439, 6}, {439, 5}},
    // The top image row has height 0 and stays.
    {{17, 0}, {17, 0}},       {{639, 0}, {639, 0}},
};

// A configuration, the plane that loading derives from it and the points
// that the stage gives. The normal is compared up to its sign, which no
// corrected point depends on; a plane without a normal to compare has
// bNormal false.
struct SPlaneCase
{
    std::string strWhat;
    SConfig config;
    float fHeights[3];
    bool bNormal;
    float fNormal[3];
    std::vector<SPointCase> points;
};

std::vector<SPointCase> TiltedPoints(int nDistance)
{
    std::vector<SPointCase> points(std::begin(kTiltedCases), std::end(kTiltedCases));
    // At D = 7 rounding takes (439, 6) to (440, 5).
    if (nDistance == 7)
        for (SPointCase& c : points)
            if (c.pt.x == 439)
                c.expected = Pt(440, 5);
    return points;
}

std::vector<SPlaneCase> PlaneCases()
{
    std::vector<SPlaneCase> cases;
    // The tilted plane: A and B at distance 400 stay at 0, C at 200 rises to
    // D (1 - 200 / 400) = D / 2. e1 = B - A = (640, 0, 0), e2 = C - A =
    // (160, 360, D / 2), so N = e2 x e1 = (0, 320 D, -230400). The factor
    // D / (D - h) does not depend on D but for rounding.
    for (const int nDistance : {1000, 1, 10, 123457, -500, 7})
    {
        const float fC = static_cast<float>(nDistance) / 2.0f;
        cases.push_back({"tilted plane, D " + std::to_string(nDistance),
                         Keystone640x480(nDistance, -320, -240, 320, -240, -160, 120), {0.0f, 0.0f, fC}, true,
                         {0.0f, 320.0f * static_cast<float>(nDistance), -230400.0f}, TiltedPoints(nDistance)});
    }
    // B and C exchanged: the normal changes its sign, no point changes.
    cases.push_back({"tilted plane, B and C exchanged", Keystone640x480(1000, -320, -240, -160, 120, 320, -240),
                     {0.0f, 500.0f, 0.0f}, true, {0.0f, 320000.0f, -230400.0f}, TiltedPoints(1000)});
    // Tilted along both axes, every term of the plane height counts:
    // e1 = (640, 480, 0), e2 = (160, 360, 500), N = (-240000, 320000,
    // -153600), so h = (100 (y + 240) - 75 (x + 320)) / 48 in the Descartes
    // frame. (420, 240) is (100, 0) there: h = -156.25, k = 1000 / 1156.25 =
    // 0.8649, x = 86.49, truncated 86: (406, 240).
    cases.push_back({"plane tilted along both axes", Keystone640x480(1000, -320, -240, 320, 240, -160, 120),
                     {0.0f, 0.0f, 500.0f}, true, {-240000.0f, 320000.0f, -153600.0f},
                     {{{420, 240}, {406, 240}}, {{600, 400}, {573, 384}}, {{100, 50}, {111, 60}},
                      {{639, 479}, {638, 478}}, {{0, 240}, {-320, 240}}}});
    // The lift rounds the distance to single precision, divides by R = 400,
    // multiplies by D = 1000 and subtracts from D, and rounds once:
    //   A (-319, -240): sqrt(159361) = 399.2004509 is 399.200439453125 as a
    //     float; / 400 = 0.9980010986328125, x 1000 = 998.0010986328125,
    //     1000 - that = 1.9989013671875, a float already. With the distance
    //     kept in double it would be 1.99887276.
    //   B (-175, -240): sqrt(88225) = 297.0269348 is 297.0269470214844;
    //     0.7425673675537109, 742.5673675537109, 257.43263244628906, rounded
    //     to 257.4326171875. D (1 - r / R) in that order would give
    //     257.4326477050781, a double distance 257.43267822265625.
    //   C (-18, -204): sqrt(41940) = 204.7925780 is 204.79257202148438;
    //     0.5119814300537109, 511.9814300537109, 488.0185699462891, rounded
    //     to 488.0185852050781 (a double distance: 488.0185546875).
    cases.push_back({"lifted heights rounded once", Keystone640x480(1000, -319, -240, -175, -240, -18, -204),
                     {1.99890137f, 257.432617f, 488.018585f}, false, {}, {}});
    // A keystone point far from the centre: its distance sqrt(4097^2 +
    // 2049^2) = sqrt(20983810) is 4580.80908203125 as a float (the squares
    // summed exactly; rounded to single one by one they would give
    // 4580.80859375); / 400 x 1000 = 11452.022705078125, 1000 - that =
    // -10452.022705078125, rounded to -10452.0224609375 (the other distance
    // would give -10452.021484375). B and C lie at R: height 0.
    cases.push_back({"keystone point far from the centre", Keystone640x480(1000, 4097, 2049, 320, -240, -320, 240),
                     {-10452.0224609375f, 0.0f, 0.0f}, false, {}, {}});
    // Three points at distance 200: a plane parallel to the projection plane
    // at 500, factor 2 about the centre; N = (-400, 0, 0) x (-200, 200, 0).
    cases.push_back({"plane parallel to the projection plane", Keystone640x480(1000, 200, 0, 0, 200, -200, 0),
                     {500.0f, 500.0f, 500.0f}, true, {0.0f, 0.0f, -80000.0f},
                     {{{420, 240}, {520, 240}}, {{0, 0}, {-320, -240}}, {{320, 240}, {320, 240}}}});
    // (400, 300) lies at 500 > R: lifted to 1000 (1 - 500 / 400) = -250.
    cases.push_back({"keystone point beyond the half diagonal", Keystone640x480(1000, 400, 300, 320, -240, -320, 240),
                     {-250.0f, 0.0f, 0.0f}, false, {}, {}});
    // C at the centre rises to the projection point: below the centre row
    // the plane is above it, the factor is negative and points fold through
    // the centre; at the centre the depth is 0 and the point stays.
    cases.push_back({"plane above the projection point", Keystone640x480(1000, -320, -240, 320, -240, 0, 0),
                     {0.0f, 0.0f, 1000.0f}, true, {0.0f, 640000.0f, -153600.0f},
                     {{{420, 340}, {80, 0}}, {{320, 240}, {320, 240}}}});
    // Three image corners lie at exactly R: heights 0, N = (0, 0, -w h), and
    // every point maps to itself while single precision holds it.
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
            std::vector<SPointCase> points;
            for (const POINT& pt : {Pt(420, 240), Pt(320, 339), Pt(0, 0), Pt(-5000, 99999), Pt(16777000, -16777000)})
                points.push_back({pt, pt});
            cases.push_back({"flat plane of the corners of " + std::to_string(size.nWidth) + " x " +
                                 std::to_string(size.nHeight) + ", D " + std::to_string(nDistance),
                             config, {0.0f, 0.0f, 0.0f}, true,
                             {0.0f, 0.0f, -static_cast<float>(size.nWidth) * static_cast<float>(size.nHeight)},
                             points});
        }
    }
    return cases;
}

TEST(KeystoneTest, DerivesThePlaneAndCorrectsItsPoints)
{
    for (const SPlaneCase& c : PlaneCases())
    {
        SCOPED_TRACE(c.strWhat);
        CVelmar velmar = LoadedFrom(c.config);
        const CVector3* pPts = A::PlanePts(velmar);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(pPts[i].x, static_cast<float>(c.config.nKeystone[2 * i])) << "point " << i;
            EXPECT_EQ(pPts[i].y, static_cast<float>(c.config.nKeystone[2 * i + 1])) << "point " << i;
            EXPECT_EQ(pPts[i].z, c.fHeights[i]) << "point " << i;
        }
        if (c.bNormal)
        {
            const CVector3& v3Normal = A::PlaneNormal(velmar);
            const float fSign = v3Normal.z * c.fNormal[2] < 0.0f ? -1.0f : 1.0f;
            EXPECT_EQ(v3Normal.x * fSign, c.fNormal[0]);
            EXPECT_EQ(v3Normal.y * fSign, c.fNormal[1]);
            EXPECT_EQ(v3Normal.z * fSign, c.fNormal[2]);
        }
        for (const SPointCase& p : c.points)
        {
            EXPECT_EQ(A::Keystone(velmar, p.pt), p.expected) << "at " << p.pt;
            EXPECT_EQ(velmar.CoordCorrect(p.pt), p.expected) << "at " << p.pt;
        }
    }
}

TEST(KeystoneTest, CoordinatesBeyondSinglePrecisionLoseTheirLastBit)
{
    CVelmar velmar = LoadedFrom(SConfig());
    EXPECT_EQ(velmar.CoordCorrect(Pt(16777537, 240)), Pt(16777536, 240));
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

// Where the plane has no height (collinear keystone points) or no depth (it
// reaches the projection point), and where a 0 x 0 image has no half
// diagonal to lift the points over, the library leaves the value undefined
// without dividing by zero: no division-by-zero or invalid flag is raised.
TEST(KeystoneTest, UndefinedValuesComeWithoutADivisionByZero)
{
    struct SGuardCase
    {
        const char* pszWhat;
        SConfig config;
        POINT pt;
    };
    const SGuardCase cases[] = {
        {"keystone points on one line", Keystone640x480(1000, -320, -240, 0, 0, 320, 240), Pt(420, 300)},
        {"depth 0 at the centre", Keystone640x480(1000, -320, -240, 320, -240, 0, 0), Pt(320, 240)},
        {"depth 0 along the centre row", Keystone640x480(1000, -320, -240, 320, -240, 0, 0), Pt(500, 240)},
        {"projection distance 0", Keystone640x480(0, -320, -240, 320, -240, -160, 120), Pt(420, 340)},
    };
    for (const SGuardCase& c : cases)
    {
        CVelmar velmar = LoadedFrom(c.config);
        std::feclearexcept(FE_ALL_EXCEPT);
        const POINT result = A::Keystone(velmar, c.pt);
        const int nFlags = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
        EXPECT_EQ(result, c.pt) << c.pszWhat;
        EXPECT_EQ(nFlags, 0) << c.pszWhat << ": a division by zero or an invalid operation";
    }

    // The lift of a 0 x 0 image: keystone points off the centre have an
    // infinite ratio r / R, which the library writes out instead of
    // dividing by R = 0. (The infinite heights then make the plane's normal
    // not a number, an invalid operation that is no division.)
    SConfig empty = Keystone640x480(1000, -320, -240, 320, -240, -160, 120);
    empty.nWidth = 0;
    empty.nHeight = 0;
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(empty));
    CVelmar velmar;
    std::feclearexcept(FE_ALL_EXCEPT);
    const bool bLoaded = velmar.ReadInitPara();
    const int nFlags = std::fetestexcept(FE_DIVBYZERO);
    ASSERT_TRUE(bLoaded);
    EXPECT_EQ(A::PlanePts(velmar)[0].z, -INFINITY);
    EXPECT_EQ(nFlags, 0) << "the lift divided by zero";
}

} // namespace
