// The chain and its rotation stage beyond the worked examples, which are
// cases of the shared table (StageCases.h, tests/test_stage_cases.cpp).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <climits>
#include <cmath>

namespace
{

using A = CVelmarTestAccess;

TEST(RotationTest, ZeroAndNegativeZeroSwitchTheStageOff)
{
    for (const float fAngle : {0.0f, -0.0f})
    {
        CVelmar velmar;
        A::ImageWidth(velmar) = 640;
        A::ImageHeight(velmar) = 480;
        A::RotateAngle(velmar) = fAngle;
        // Off the image and negative: passed through untouched.
        const POINT points[] = {{420, 240}, {-5, -7}, {100000, 3}, {INT_MIN, INT_MAX}};
        for (const POINT& pt : points)
            EXPECT_EQ(velmar.CoordCorrect(pt), pt) << "angle " << fAngle << " at " << pt;
    }
}

TEST(RotationTest, LoadedFromTheFileAsInTheTypicalRequest)
{
    SConfig config;
    config.fAngle = 90.0f;
    CVelmar velmar = LoadedFrom(config);
    // The flat plane of three image corners leaves the rotated point as it is.
    EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(320, 339));

    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    CVelmar tilted = LoadedFrom(config);
    EXPECT_EQ(tilted.CoordCorrect(Pt(420, 240)), Pt(320, 427));
}

TEST(RotationTest, PointsFarOutsideTheImageSaturate)
{
    CVelmar velmar;
    A::ImageWidth(velmar) = 640;
    A::ImageHeight(velmar) = 480;
    A::RotateAngle(velmar) = 45.0f;
    // (INT_MAX - 320, INT_MAX - 240) in the Descartes frame turns to a y of
    // about 1.41 * INT_MAX: it saturates, the x stays near 0.
    const POINT result = A::RotateOp(velmar, Pt(INT_MAX, INT_MAX));
    EXPECT_EQ(result.y, INT_MAX);
    EXPECT_LT(std::abs(result.x - 320), 1000);
    // An angle that is not finite has no rotation: the point stays.
    for (const float fAngle : {INFINITY, -INFINITY, NAN})
    {
        A::RotateAngle(velmar) = fAngle;
        EXPECT_EQ(A::RotateOp(velmar, Pt(420, 240)), Pt(420, 240)) << "angle " << fAngle;
        EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(420, 240)) << "angle " << fAngle;
    }
}

// The angle in radians is the angle times 6.2831852, divided by 360, in that
// order; at large angles the other order differs in the last bit, and a point
// far from the centre shows it. 7777777 degrees: a = 7777777 * 6.2831852 /
// 360 = 135747.8148202789 (7777777 * (6.2831852 / 360) is 2.9e-11 less);
// cos a = 0.9195976062, sin a = -0.3928616075. (2000000010, 0) in the
// Descartes frame turns to (1839195221.599, -785723218.982), truncated
// (1839195221, -785723218); the other order gives a y of -785723219.035.
TEST(RotationTest, LargeAnglesAreMultipliedByTwoPiFirst)
{
    CVelmar velmar;
    A::ImageWidth(velmar) = 640;
    A::ImageHeight(velmar) = 480;
    A::RotateAngle(velmar) = 7777777.0f;
    EXPECT_EQ(A::RotateOp(velmar, Pt(2000000010 + 320, 240)), Pt(1839195221 + 320, -785723218 + 240));
}

TEST(RotationTest, ChangesNothingInTheObject)
{
    CVelmar velmar;
    A::ImageWidth(velmar) = 640;
    A::ImageHeight(velmar) = 480;
    A::RotateAngle(velmar) = 90.0f;
    const std::string strBefore = FieldsText(velmar);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(320, 339)) << "call " << i;
    EXPECT_EQ(FieldsText(velmar), strBefore);
}

} // namespace
