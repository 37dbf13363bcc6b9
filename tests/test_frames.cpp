// The screen and Descartes frames: the centre is (width / 2, height / 2),
// halved toward zero; an image of 0 x 0 maps every point to (0, 0).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <climits>

namespace
{

// Checks the two conversions between screen and Descartes coordinates, first against a table of
// expected results, then as a round trip, and last for side effects. Each test sets the image size
// directly through CVelmarTestAccess before it converts, since both directions derive the centre
// from that size.
struct SFrameCase
{
    int nWidth;
    int nHeight;
    // Input to both conversions: the same numbers are read once as a screen point and once as a
    // Descartes point, so toScreen is not the way back from toDescartes.
    POINT pt;
    POINT toDescartes;
    POINT toScreen;
};

// At 641 x 481 the centre is (320, 240), so (0, 0) becomes (-320, -240) one way and (320, 240) the
// other. A width of -641 halves to -320, not -321. One zero side does not trigger the empty-image
// rule: 0 x 481 keeps x = 10 and turns y = 10 into -230.
const SFrameCase kFrameCases[] = {
    {640, 480, {420, 240}, {100, 0}, {740, 480}},
    {641, 481, {0, 0}, {-320, -240}, {320, 240}},
    {641, 481, {640, 480}, {320, 240}, {960, 720}},
    {641, 481, {320, 240}, {0, 0}, {640, 480}},
    {640, 480, {-5, -7}, {-325, -247}, {315, 233}},
    {0, 0, {123, 45}, {0, 0}, {0, 0}},
    {0, 481, {10, 10}, {10, -230}, {10, 250}},
    {-641, 0, {0, 0}, {320, 0}, {-320, 0}},
    {-1, 3, {5, 5}, {5, 4}, {5, 6}},
    {1, 1, {7, 9}, {7, 9}, {7, 9}},
    // Beyond the 32-bit range the conversions saturate.
    {640, 480, {INT_MIN, INT_MAX}, {INT_MIN, INT_MAX - 240}, {INT_MIN + 320, INT_MAX}},
    {-640, -480, {INT_MAX, INT_MIN}, {INT_MAX, INT_MIN + 240}, {INT_MAX - 320, INT_MIN}},
    {INT_MIN, INT_MIN, {INT_MIN, INT_MIN}, {-1073741824, -1073741824}, {INT_MIN, INT_MIN}},
};

class FrameTest : public ::testing::TestWithParam<SFrameCase>
{
};

TEST_P(FrameTest, ConvertsBothWays)
{
    const SFrameCase& c = GetParam();
    CVelmar velmar;
    CVelmarTestAccess::ImageWidth(velmar) = c.nWidth;
    CVelmarTestAccess::ImageHeight(velmar) = c.nHeight;
    SCOPED_TRACE(::testing::Message() << c.nWidth << " x " << c.nHeight << " at " << c.pt);
    EXPECT_EQ(CVelmarTestAccess::ScreenToDescartes(velmar, c.pt), c.toDescartes);
    EXPECT_EQ(CVelmarTestAccess::DescartesToScreen(velmar, c.pt), c.toScreen);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTest, ::testing::ValuesIn(kFrameCases));

TEST(FrameTest, AreInversesOfEachOtherWithinRange)
{
    const int nSizes[][2] = {{640, 480}, {641, 481}, {0, 7}, {-641, 3}, {1, 1}};
    // These stay far from the 32-bit limits because saturation loses the offset: at width 640, x =
    // INT_MIN would come back as INT_MIN + 320.
    const POINT points[] = {{0, 0}, {-5, -7}, {639, 479}, {100000, -100000}};
    for (const auto& nSize : nSizes)
    {
        CVelmar velmar;
        CVelmarTestAccess::ImageWidth(velmar) = nSize[0];
        CVelmarTestAccess::ImageHeight(velmar) = nSize[1];
        for (const POINT& pt : points)
        {
            const POINT pp = CVelmarTestAccess::ScreenToDescartes(velmar, pt);
            EXPECT_EQ(CVelmarTestAccess::DescartesToScreen(velmar, pp), pt)
                << nSize[0] << " x " << nSize[1] << " at " << pt;
        }
    }
}

TEST(FrameTest, ChangeNothingInTheObject)
{
    CVelmar velmar;
    CVelmarTestAccess::ImageWidth(velmar) = 641;
    CVelmarTestAccess::ImageHeight(velmar) = 481;
    // Taken after the size is set, so a difference at the end can only come from the conversions.
    const std::string strBefore = FieldsText(velmar);
    EXPECT_EQ(CVelmarTestAccess::ScreenToDescartes(velmar, Pt(1, 2)), Pt(-319, -238));
    EXPECT_EQ(CVelmarTestAccess::DescartesToScreen(velmar, Pt(1, 2)), Pt(321, 242));
    EXPECT_EQ(FieldsText(velmar), strBefore);
}

} // namespace
