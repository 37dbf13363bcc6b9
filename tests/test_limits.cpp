// Points at the 32-bit limits and their neighbours, through every stage and
// the whole chain, for configurations that switch each stage on, some with
// parameters at the limits too. Results are defined (saturation instead of
// overflow, the point left in place where a stage has no value); where
// saturation alone fixes a result it is checked exactly. The results exactly
// at 2^31 and one below are cases of the shared table (StageCases.h).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using A = CVelmarTestAccess;

const int kLimits[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

std::vector<POINT> LimitPoints()
{
    std::vector<POINT> points;
    for (const int nX : kLimits)
        for (const int nY : kLimits)
            points.push_back(Pt(nX, nY));
    return points;
}

// The keystone points of a plane parallel to the projection plane at half
// the distance, at 640 x 480: every point is scaled by 2 about the centre.
void SetDoubling(SConfig& config)
{
    const int nPoints[6] = {200, 0, 0, 200, -200, 0};
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = nPoints[i];
}

struct SLimitConfig
{
    const char* pszName;
    SConfig config;
};

std::vector<SLimitConfig> LimitConfigs()
{
    std::vector<SLimitConfig> configs;
    const auto Add = [&](const char* pszName, const auto& fnSet) {
        SConfig config;
        fnSet(config);
        configs.push_back({pszName, config});
    };
    Add("rotation 90", [](SConfig& c) { c.fAngle = 90.0f; });
    Add("rotation -30 at 641 x 481", [](SConfig& c) { c.fAngle = -30.0f; c.nWidth = 641; c.nHeight = 481; });
    Add("rotation by FLT_MAX degrees", [](SConfig& c) { c.fAngle = FLT_MAX; });
    Add("sphere of radius 1", [](SConfig& c) { c.nRadius = 1; });
    Add("sphere of radius 300", [](SConfig& c) { c.nRadius = 300; });
    Add("sphere of radius INT_MAX", [](SConfig& c) { c.nRadius = INT_MAX; });
    Add("sphere of radius INT_MIN", [](SConfig& c) { c.nRadius = INT_MIN; });
    Add("tilted keystone plane", [](SConfig& c) { c.nKeystone[4] = -160; c.nKeystone[5] = 120; });
    Add("doubling keystone plane", [](SConfig& c) { SetDoubling(c); });
    Add("keystone plane through the projection point", [](SConfig& c) { c.nKeystone[4] = 0; c.nKeystone[5] = 0; });
    Add("keystone distance INT_MAX", [](SConfig& c) { c.nDistance = INT_MAX; c.nKeystone[4] = -160; });
    Add("keystone distance INT_MIN", [](SConfig& c) { c.nDistance = INT_MIN; c.nKeystone[4] = -160; });
    Add("keystone points at the limits", [](SConfig& c) {
        const int nPoints[6] = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MIN, INT_MAX};
        for (int i = 0; i < 6; ++i)
            c.nKeystone[i] = nPoints[i];
    });
    Add("all stages", [](SConfig& c) { c.fAngle = 30.0f; c.nRadius = 300; c.nKeystone[4] = -160; c.nKeystone[5] = 120; });
    Add("all stages at INT_MAX x INT_MAX", [](SConfig& c) {
        c.nWidth = INT_MAX; c.nHeight = INT_MAX; c.fAngle = 45.0f; c.nRadius = INT_MAX; c.nDistance = INT_MAX;
    });
    Add("all stages at INT_MIN x INT_MIN", [](SConfig& c) {
        c.nWidth = INT_MIN; c.nHeight = INT_MIN; c.fAngle = -135.0f; c.nRadius = INT_MIN; c.nDistance = INT_MIN;
    });
    Add("all stages at 1 x INT_MIN", [](SConfig& c) {
        c.nWidth = 1; c.nHeight = INT_MIN; c.fAngle = 180.0f; c.nRadius = -1; c.nDistance = 1;
    });
    return configs;
}

int Saturated(int64_t nValue)
{
    return nValue > INT_MAX ? INT_MAX : nValue < INT_MIN ? INT_MIN : static_cast<int>(nValue);
}

// At every limit point of every configuration: the frames give the centre's
// offset saturated to the 32-bit range, and the chain gives what its stages
// give one after the other, each only when it is switched on.
TEST(LimitsTest, FramesSaturateAndTheChainComposesItsStages)
{
    const std::vector<POINT> points = LimitPoints();
    for (const SLimitConfig& c : LimitConfigs())
    {
        CVelmar velmar = LoadedFrom(c.config);
        const bool bEmpty = c.config.nWidth == 0 && c.config.nHeight == 0;
        const int nHalfW = c.config.nWidth / 2;
        const int nHalfH = c.config.nHeight / 2;
        for (const POINT& pt : points)
        {
            const POINT toDescartes =
                bEmpty ? Pt(0, 0) : Pt(Saturated(int64_t{pt.x} - nHalfW), Saturated(int64_t{pt.y} - nHalfH));
            const POINT toScreen =
                bEmpty ? Pt(0, 0) : Pt(Saturated(int64_t{pt.x} + nHalfW), Saturated(int64_t{pt.y} + nHalfH));
            EXPECT_EQ(A::ScreenToDescartes(velmar, pt), toDescartes) << c.pszName << " at " << pt;
            EXPECT_EQ(A::DescartesToScreen(velmar, pt), toScreen) << c.pszName << " at " << pt;

            POINT chained = pt;
            if (c.config.fAngle != 0.0f)
                chained = A::RotateOp(velmar, chained);
            if (c.config.nRadius != 0)
                chained = A::SphericalCorrection(velmar, chained);
            chained = A::Keystone(velmar, chained);
            EXPECT_EQ(velmar.CoordCorrect(pt), chained) << c.pszName << " at " << pt;
        }
    }
}

TEST(LimitsTest, ZeroByZeroImageGivesTheOriginEverywhere)
{
    SConfig config;
    config.nWidth = 0;
    config.nHeight = 0;
    config.fAngle = 30.0f;
    config.nRadius = INT_MIN;
    config.nDistance = INT_MAX;
    CVelmar velmar = LoadedFrom(config);
    for (const POINT& pt : LimitPoints())
    {
        EXPECT_EQ(A::RotateOp(velmar, pt), Pt(0, 0)) << "at " << pt;
        EXPECT_EQ(A::SphericalCorrection(velmar, pt), Pt(0, 0)) << "at " << pt;
        EXPECT_EQ(A::Keystone(velmar, pt), Pt(0, 0)) << "at " << pt;
        EXPECT_EQ(velmar.CoordCorrect(pt), Pt(0, 0)) << "at " << pt;
    }
}

int64_t Magnitude(int nValue)
{
    return nValue < 0 ? -static_cast<int64_t>(nValue) : nValue;
}

double Radius(const POINT& pt)
{
    return std::hypot(static_cast<double>(pt.x), static_cast<double>(pt.y));
}

// At 1 x 1 both frames are the identity, so saturation happens in the stage
// alone: the sphere moves points outward along their ray, the rotation keeps
// their distance from the centre up to truncation, or shortens it where a
// coordinate saturates.
TEST(LimitsTest, StagesKeepTheirGeometryAtTheLimits)
{
    for (const int nRadius : {1, 300, INT_MAX, INT_MIN})
    {
        SConfig config;
        config.nWidth = 1;
        config.nHeight = 1;
        config.nRadius = nRadius;
        config.fAngle = 123.0f;
        CVelmar velmar = LoadedFrom(config);
        for (const POINT& pt : LimitPoints())
        {
            const POINT sphere = A::SphericalCorrection(velmar, pt);
            const int nIn[2] = {pt.x, pt.y};
            const int nOut[2] = {sphere.x, sphere.y};
            for (int i = 0; i < 2; ++i)
            {
                EXPECT_TRUE(nOut[i] == 0 || (nOut[i] < 0) == (nIn[i] < 0))
                    << "radius " << nRadius << ": " << pt << " -> " << sphere;
                EXPECT_GE(Magnitude(nOut[i]), Magnitude(nIn[i]) - 1)
                    << "radius " << nRadius << ": " << pt << " -> " << sphere;
            }
            const POINT rotated = A::RotateOp(velmar, pt);
            EXPECT_LE(Radius(rotated), Radius(pt) + 1.5) << pt << " -> " << rotated;
        }
    }
}

SConfig Configured(float fAngle, int nRadius, bool bDoubling)
{
    SConfig config;
    config.fAngle = fAngle;
    config.nRadius = nRadius;
    if (bDoubling)
        SetDoubling(config);
    return config;
}

POINT Chain(CVelmar& velmar, POINT pt)
{
    return velmar.CoordCorrect(pt);
}

struct SExactCase
{
    const char* pszName;
    POINT (*pfnStage)(CVelmar&, POINT);
    SConfig config;
    POINT ptIn;
    POINT ptOut;
};

// At 640 x 480 (centre (320, 240)). Each result follows from saturation:
// the exact values before it only decide on which side of a limit they lie.
TEST(LimitsTest, SaturationGivesTheseExactResults)
{
    const SExactCase cases[] = {
        // The corner saturates into the Descartes frame as (INT_MIN, INT_MIN);
        // turned by 90 it is (2147483590.46, -2147483705.5), whose y
        // saturates, and whose x leaves the range again by the centre's 320.
        {"rotation 90", A::RotateOp, Configured(90.0f, 0, false), Pt(INT_MIN, INT_MIN), Pt(INT_MAX, INT_MIN + 240)},
        // r / R = -0.99999985 is inside the sphere; d is about 3.37e9.
        {"sphere INT_MIN", A::SphericalCorrection, Configured(0.0f, INT_MIN, false), Pt(INT_MAX, 240),
         Pt(INT_MAX, 240)},
        // Doubled, both coordinates leave the range.
        {"doubling plane", A::Keystone, Configured(0.0f, 0, true), Pt(INT_MAX, INT_MIN), Pt(INT_MAX, INT_MIN + 240)},
        {"doubling plane, centre row", A::Keystone, Configured(0.0f, 0, true), Pt(INT_MIN, 240),
         Pt(INT_MIN + 320, 240)},
        // Turned by 180 the corner (INT_MIN, INT_MIN) saturates to
        // (INT_MAX, INT_MAX); past the rim the sphere adds about 121 to each
        // coordinate, and doubling keeps it there.
        {"all stages", Chain, Configured(180.0f, 300, true), Pt(INT_MIN, INT_MIN), Pt(INT_MAX, INT_MAX)},
        // The same chain inside the range: (221, 240), then (220, 240).
        {"all stages, near the centre", Chain, Configured(180.0f, 300, true), Pt(420, 240), Pt(120, 240)},
    };
    for (const SExactCase& c : cases)
    {
        CVelmar velmar = LoadedFrom(c.config);
        EXPECT_EQ(c.pfnStage(velmar, c.ptIn), c.ptOut) << c.pszName << " at " << c.ptIn;
    }
}

} // namespace
