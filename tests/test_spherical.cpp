// The spherical stage: a point at distance r from the centre moves along its
// ray to R asin(r / R); at the centre and beyond the sphere it follows the
// library's continuation. The worked examples are cases of the shared table
// (StageCases.h, tests/test_stage_cases.cpp).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>

namespace
{

using A = CVelmarTestAccess;

CVelmar SphereAt640x480(int nRadius)
{
    CVelmar velmar;
    A::ImageWidth(velmar) = 640;
    A::ImageHeight(velmar) = 480;
    A::SphereRadius(velmar) = nRadius;
    return velmar;
}

TEST(SphereTest, IsMonotoneAndContinuousAcrossTheRim)
{
    CVelmar velmar = SphereAt640x480(300);
    int nPrevious = 0;
    for (int nX = 0; nX <= 2000; ++nX)
    {
        const POINT result = A::SphericalCorrection(velmar, Pt(320 + nX, 240));
        const int nOut = result.x - 320;
        ASSERT_EQ(result.y, 240);
        ASSERT_GE(nOut, nPrevious) << "at distance " << nX;
        // Past the rim each pixel outward moves the image one pixel outward.
        if (nX > 300)
            ASSERT_EQ(nOut, nPrevious + 1) << "at distance " << nX;
        nPrevious = nOut;
    }
}

TEST(SphereTest, RunsOnTheRotatedIntegerPointInTheChainOrder)
{
    CVelmar velmar = SphereAt640x480(300);
    A::RotateAngle(velmar) = 30.0f;
    EXPECT_EQ(A::RotateOp(velmar, Pt(420, 240)), Pt(406, 289));
    EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(407, 289));

    // Through a loaded object with the flat plane of the image corners.
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 300;
    CVelmar loaded = LoadedFrom(config);
    EXPECT_EQ(loaded.CoordCorrect(Pt(420, 240)), Pt(407, 289));
}

TEST(SphereTest, ZeroByZeroImageGivesTheOrigin)
{
    CVelmar velmar;
    A::SphereRadius(velmar) = 300;
    EXPECT_EQ(velmar.CoordCorrect(Pt(123, 45)), Pt(0, 0));
}

TEST(SphereTest, PointsAtThe32BitLimitsGiveDefinedResults)
{
    // Far beyond the sphere the continuation grows the distance by
    // |R| (asin(1) - 1), and coordinates beyond the 32-bit range saturate.
    const POINT points[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN},
                            {INT_MIN, 240},     {320, INT_MAX},     {INT_MAX - 1, 240}};
    for (const int nRadius : {1, 300, INT_MAX, INT_MIN})
    {
        CVelmar velmar = SphereAt640x480(nRadius);
        for (const POINT& pt : points)
        {
            const POINT result = A::SphericalCorrection(velmar, pt);
            // The direction from the centre is kept.
            const long long nInX = static_cast<long long>(pt.x) - 320;
            const long long nOutX = static_cast<long long>(result.x) - 320;
            EXPECT_TRUE((nInX > 0) == (nOutX > 0) && (nInX < 0) == (nOutX < 0))
                << "R " << nRadius << " at " << pt << " gives " << result;
        }
    }
    CVelmar velmar = SphereAt640x480(300);
    EXPECT_EQ(A::SphericalCorrection(velmar, Pt(INT_MAX, 240)), Pt(INT_MAX, 240));
    EXPECT_EQ(A::SphericalCorrection(velmar, Pt(INT_MIN, 240)), Pt(INT_MIN + 320, 240));
}

// The centre has no direction to move along: the stage leaves it without
// dividing 0 by 0, so a host that watches the floating-point flags (or traps
// them) sees none raised.
TEST(SphereTest, CentreStaysWithoutAnInvalidDivision)
{
    for (const int nRadius : {300, -300, 1})
    {
        CVelmar velmar = SphereAt640x480(nRadius);
        std::feclearexcept(FE_ALL_EXCEPT);
        const POINT result = A::SphericalCorrection(velmar, Pt(320, 240));
        const int nFlags = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
        EXPECT_EQ(result, Pt(320, 240)) << "R " << nRadius;
        EXPECT_EQ(nFlags, 0) << "R " << nRadius << ": a division by zero or an invalid operation";
    }
}

} // namespace
