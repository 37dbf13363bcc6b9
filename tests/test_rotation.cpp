// The chain and its rotation stage: the worked examples depend on the
// constant 6.2831852 and on truncation toward zero.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{

using A = CVelmarTestAccess;

struct SRotationCase
{
    int nWidth;
    int nHeight;
    float fAngle;
    POINT pt;
    POINT expected;
};

const SRotationCase kRotationCases[] = {
    {640, 480, 90.0f, {420, 240}, {320, 339}},
    {640, 480, 90.0f, {320, 140}, {419, 240}},
    {640, 480, -90.0f, {420, 240}, {320, 141}},
    {640, 480, 30.0f, {420, 240}, {406, 289}},
    {640, 480, 180.0f, {420, 240}, {221, 240}},
    {640, 480, 360.0f, {420, 240}, {419, 240}},
    {640, 480, 0.001f, {420, 240}, {419, 240}},
    {640, 480, 1e-30f, {420, 240}, {420, 240}},
    // Odd sizes have the centre of the even ones.
    {641, 481, 90.0f, {420, 240}, {320, 339}},
    {641, 481, 30.0f, {420, 240}, {406, 289}},
    // The centre stays for every angle.
    {640, 480, 90.0f, {320, 240}, {320, 240}},
    {640, 480, 37.5f, {320, 240}, {320, 240}},
    {640, 480, -1234.5f, {320, 240}, {320, 240}},
    // A 0 x 0 image maps everything to (0, 0).
    {0, 0, 90.0f, {123, 45}, {0, 0}},
};

class RotationTest : public ::testing::TestWithParam<SRotationCase>
{
};

TEST_P(RotationTest, MatchesTheWorkedExamples)
{
    const SRotationCase& c = GetParam();
    CVelmar velmar;
    A::ImageWidth(velmar) = c.nWidth;
    A::ImageHeight(velmar) = c.nHeight;
    A::RotateAngle(velmar) = c.fAngle;
    SCOPED_TRACE(::testing::Message() << c.nWidth << " x " << c.nHeight << ", angle " << c.fAngle
                                      << ", point " << c.pt);
    EXPECT_EQ(A::RotateOp(velmar, c.pt), c.expected);
    // Unloaded, no sphere and no keystone points: the chain is the rotation.
    EXPECT_EQ(velmar.CoordCorrect(c.pt), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rotation, RotationTest, ::testing::ValuesIn(kRotationCases));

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

TEST(RotationTest, ChangesNothingInTheObject)
{
    CVelmar velmar;
    A::ImageWidth(velmar) = 640;
    A::ImageHeight(velmar) = 480;
    A::RotateAngle(velmar) = 90.0f;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(velmar.CoordCorrect(Pt(420, 240)), Pt(320, 339)) << "call " << i;
    EXPECT_EQ(A::RotateAngle(velmar), 90.0f);
}

} // namespace
