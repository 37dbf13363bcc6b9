// Loading "CorrectPara.ini": the fifteen reads, the half diagonal, keys that
// the file does not give, repeated loads and a file that cannot be opened.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using A = CVelmarTestAccess;

// Values that differ from every starting value and from each other.
const char* const kAllValues[15] = {"641", "481", "12.5", "-300", "777",  "-11", "-12", "13",
                                    "14",  "15",  "16",   "0.25", "-0.5", "2",   "0.125"};

TEST(LoadingTest, TakesEveryValueOfACompleteFile)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(kAllValues));
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());

    EXPECT_NE(A::Reader(velmar), nullptr);
    EXPECT_EQ(A::ImageWidth(velmar), 641);
    EXPECT_EQ(A::ImageHeight(velmar), 481);
    EXPECT_EQ(A::RotateAngle(velmar), 12.5f);
    EXPECT_EQ(A::SphereRadius(velmar), -300);
    EXPECT_EQ(A::ProjDistance(velmar), 777);
    ASSERT_NE(A::KeystonePts(velmar), nullptr);
    const int nExpected[6] = {-11, -12, 13, 14, 15, 16};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(velmar)[i], nExpected[i]) << "slot " << i;
    EXPECT_EQ(A::ShearX(velmar), 0.25f);
    EXPECT_EQ(A::ShearY(velmar), -0.5f);
    EXPECT_EQ(A::ScaleX(velmar), 2.0f);
    EXPECT_EQ(A::ScaleY(velmar), 0.125f);
}

TEST(LoadingTest, LooksUpEachKeyOnlyInItsOwnSection)
{
    // Width and height given only in the correction section, every other
    // key only in the acquisition section: none of them may be taken.
    std::string strText = std::string("[") + velmar::kszAcquisition + "]\r\n";
    for (int i = 2; i < velmar::kParamCount; ++i)
        strText += std::string(velmar::kParamNames[i].pszKey) + "=5\r\n";
    strText += std::string("[") + velmar::kszCorrection + "]\r\n";
    strText += std::string(velmar::kParamNames[0].pszKey) + "=5\r\n";
    strText += std::string(velmar::kParamNames[1].pszKey) + "=5\r\n";

    CScratchFolder folder;
    folder.WriteParams(strText);
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    EXPECT_EQ(A::ImageWidth(velmar), 0);
    EXPECT_EQ(A::ImageHeight(velmar), 0);
    EXPECT_EQ(A::RotateAngle(velmar), 0.0f);
    EXPECT_EQ(A::SphereRadius(velmar), 0);
    EXPECT_EQ(A::ProjDistance(velmar), 0);
    EXPECT_EQ(A::ScaleX(velmar), 1.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(velmar)[i], 0) << "slot " << i;
}

struct SDiagonalCase
{
    const char* pszWidth;
    const char* pszHeight;
    double dHalfDiagonal;
};

TEST(LoadingTest, HalfDiagonal)
{
    const SDiagonalCase cases[] = {
        {"3", "4", 2.5},   {"640", "480", 400.0}, {"0", "0", 0.0},
        {"-3", "4", 2.5},  {"1", "1", 0.70710678118654757},
        // The largest supported image: the sum of squares is 2147352578.
        {"32767", "32767", std::sqrt(2147352578.0) / 2.0},
        // Beyond it the squares are summed in 64 bits: 2^62 + (2^31 - 1)^2 =
        // 2^63 - 2^32 + 1, no overflow.
        {"2147483647", "-2147483648", std::sqrt(9223372032559808513.0) / 2.0},
    };
    for (const SDiagonalCase& c : cases)
    {
        const char* pszValues[15] = {c.pszWidth, c.pszHeight};
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(pszValues));
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara());
        EXPECT_EQ(A::HalfDiagonal(velmar), c.dHalfDiagonal) << c.pszWidth << " x " << c.pszHeight;
    }
}

TEST(LoadingTest, KeysThatTheFileDoesNotGiveKeepTheirValues)
{
    CVelmar velmar;
    {
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(kAllValues));
        ASSERT_TRUE(velmar.ReadInitPara());
    }
    // Only the width, and the file has no other key.
    const char* pszValues[15] = {"100"};
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(pszValues));
    ASSERT_TRUE(velmar.ReadInitPara());
    EXPECT_EQ(A::ImageWidth(velmar), 100);
    EXPECT_EQ(A::ImageHeight(velmar), 481);
    EXPECT_EQ(A::RotateAngle(velmar), 12.5f);
    EXPECT_EQ(A::SphereRadius(velmar), -300);
    EXPECT_EQ(A::ScaleY(velmar), 0.125f);
    // The half diagonal is computed from the values now held.
    EXPECT_DOUBLE_EQ(A::HalfDiagonal(velmar), std::sqrt(100.0 * 100.0 + 481.0 * 481.0) / 2.0);
    // The keystone points start from the local x and y (0), not from the
    // previous load.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(velmar)[i], 0) << "slot " << i;
}

TEST(LoadingTest, AMissingCoordinateTakesThePreviousPointsOne)
{
    const char* pszValues[15] = {"640", "480", "0", "0", "1000",
                                 // Ax, Ay given; Bx missing; By given; Cx given; Cy missing.
                                 "-320", "-240", nullptr, "240", "17", nullptr};
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(pszValues));
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    const int nExpected[6] = {-320, -240, -320, 240, 17, 240};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(velmar)[i], nExpected[i]) << "slot " << i;
}

TEST(LoadingTest, AFileWithoutKeysStillLoads)
{
    CScratchFolder folder;
    folder.WriteParams("; nothing here\r\n");
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    EXPECT_NE(A::Reader(velmar), nullptr);
    ASSERT_NE(A::KeystonePts(velmar), nullptr);
    EXPECT_EQ(A::ImageWidth(velmar), 0);
    // The keystone stage runs, on a 0 x 0 image: every point gives (0, 0).
    EXPECT_EQ(velmar.CoordCorrect(Pt(123, 45)), Pt(0, 0));
}

TEST(LoadingTest, ALaterLoadReplacesEverything)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(kAllValues));
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());

    SConfig second;
    second.nRadius = 900;
    folder.WriteParams(ParamFileText(second));
    ASSERT_TRUE(velmar.ReadInitPara());
    EXPECT_NE(A::Reader(velmar), nullptr);
    EXPECT_EQ(A::ImageWidth(velmar), 640);
    EXPECT_EQ(A::SphereRadius(velmar), 900);
    EXPECT_EQ(A::RotateAngle(velmar), 0.0f);
    EXPECT_EQ(A::KeystonePts(velmar)[5], 240);
    EXPECT_EQ(A::HalfDiagonal(velmar), 400.0);
    // The corners of 640 x 480: N = (0, 0, -640 x 480), up to its sign.
    EXPECT_EQ(std::fabs(A::PlaneNormal(velmar).z), 307200.0f);
}

// A file that cannot be opened fails the load: nothing is read and every
// parameter and the keystone plane stay, but a new, cleared keystone point
// array is held, so the keystone stage runs from then on.
TEST(LoadingTest, AFileThatCannotBeOpenedFails)
{
    SConfig tilted;
    tilted.nKeystone[4] = -160;
    tilted.nKeystone[5] = 120;

    for (const bool bFolderInstead : {false, true})
    {
        SCOPED_TRACE(bFolderInstead ? "a folder named CorrectPara.ini" : "no file");
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(tilted));
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara());
        const POINT before = velmar.CoordCorrect(Pt(320, 339));
        EXPECT_EQ(before, Pt(320, 427));

        folder.Remove("CorrectPara.ini");
        if (bFolderInstead)
            folder.MakeFolder("CorrectPara.ini");
        EXPECT_FALSE(velmar.ReadInitPara());
        EXPECT_EQ(A::Reader(velmar), nullptr);
        ASSERT_NE(A::KeystonePts(velmar), nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(A::KeystonePts(velmar)[i], 0) << "slot " << i;
        EXPECT_EQ(A::ImageWidth(velmar), 640);
        EXPECT_EQ(A::HalfDiagonal(velmar), 400.0);
        EXPECT_EQ(A::PlanePts(velmar)[2].z, 500.0f);
        EXPECT_EQ(velmar.CoordCorrect(Pt(320, 339)), before);
    }
}

TEST(LoadingTest, AFailedLoadOnAFreshObjectRunsTheKeystoneStageOnTheZeroPlane)
{
    CScratchFolder folder;
    CVelmar velmar;
    EXPECT_FALSE(velmar.ReadInitPara());
    EXPECT_EQ(A::Reader(velmar), nullptr);
    EXPECT_NE(A::KeystonePts(velmar), nullptr);
    // The zero plane has no height anywhere: the keystone stage leaves the
    // point in place, and on a 0 x 0 image that is (0, 0).
    EXPECT_EQ(velmar.CoordCorrect(Pt(123, 45)), Pt(0, 0));
}

} // namespace
