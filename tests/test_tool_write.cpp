// velmar write: every file it writes loads through the library to exactly
// the values given, whichever source gave them, and it never replaces a file
// unless told to.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fifteen values that CVelmar holds after loading strFile.
struct SLoaded
{
    int nInts[10];  // width, height, radius, distance, Ax .. Cy
    float fFloats[5]; // angle, shear x, shear y, scale x, scale y
};

SLoaded LoadThroughLibrary(const CScratchFolder& folder, const std::string& strFile)
{
    folder.WriteParams(ReadFileBytes(folder.Path() + "/" + strFile));
    CVelmar velmar;
    EXPECT_TRUE(velmar.ReadInitPara());
    SLoaded loaded;
    loaded.nInts[0] = CVelmarTestAccess::ImageWidth(velmar);
    loaded.nInts[1] = CVelmarTestAccess::ImageHeight(velmar);
    loaded.nInts[2] = CVelmarTestAccess::SphereRadius(velmar);
    loaded.nInts[3] = CVelmarTestAccess::ProjDistance(velmar);
    for (int i = 0; i < 6; ++i)
        loaded.nInts[4 + i] = CVelmarTestAccess::KeystonePts(velmar)[i];
    loaded.fFloats[0] = CVelmarTestAccess::RotateAngle(velmar);
    loaded.fFloats[1] = CVelmarTestAccess::ShearX(velmar);
    loaded.fFloats[2] = CVelmarTestAccess::ShearY(velmar);
    loaded.fFloats[3] = CVelmarTestAccess::ScaleX(velmar);
    loaded.fFloats[4] = CVelmarTestAccess::ScaleY(velmar);
    return loaded;
}

// Values a float option is given, as the text the test hands the tool (the
// decimal of the float to 9 significant digits, or more) and the float.
struct SFloatCase
{
    const char* pszText;
    float fValue;
};

const SFloatCase kFloatCases[] = {
    {"0", 0.0f},
    {"-0", -0.0f},
    {"1.5", 1.5f},
    {"0.1", 0.1f},
    {"-359.99997", -359.99997f},
    {"3.40282347e+38", FLT_MAX},
    {"-3.40282347e+38", -FLT_MAX},
    {"1.17549435e-38", FLT_MIN},
    {"1.40129846e-45", 1.40129846e-45f}, // the smallest subnormal
    {"-1.40129846e-45", -1.40129846e-45f},
    {"1e-50", 0.0f},                     // too small: a zero of its sign
    {"-1e-50", -0.0f},
    {"16777217", 16777216.0f},           // rounds to even
    {"0.333333343267", 1.0f / 3.0f},
    // Just above the midpoint of 1 and the next float, by less than a double
    // can tell: rounded through a double first it would tie to 1.
    {"1.0000000596046447753906251", 1.0f + 1.0f / 8388608.0f},
};

const int kIntCases[] = {0, 1, -1, 640, INT_MAX, INT_MIN, INT_MIN + 1, 1000000007};

TEST(ToolWrite, OptionsRoundTripThroughTheLibrary)
{
    CScratchFolder folder;
    for (const SFloatCase& test : kFloatCases)
        for (int nInt : kIntCases)
        {
            const std::string strInt = std::to_string(nInt);
            const SToolResult result = RunTool(
                {"write", "--out", "w.ini", "--force", "--width", strInt, "--height", strInt, "--rotation",
                 test.pszText, "--sphere-radius", strInt, "--projection-distance", strInt, "--keystone-a",
                 strInt + "," + strInt, "--keystone-b", strInt + ",7", "--keystone-c", "-7," + strInt,
                 "--shear-x", test.pszText, "--shear-y", test.pszText, "--scale-x", test.pszText, "--scale-y",
                 test.pszText});
            ASSERT_EQ(result.nExitCode, 0) << test.pszText << " " << nInt << "\n" << result;
            const SLoaded loaded = LoadThroughLibrary(folder, "w.ini");
            const int nExpected[10] = {nInt, nInt, nInt, nInt, nInt, nInt, nInt, 7, -7, nInt};
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(loaded.nInts[i], nExpected[i]) << test.pszText << " " << nInt << " int " << i;
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(SameBits(loaded.fFloats[i], test.fValue))
                    << test.pszText << " float " << i << ": " << loaded.fFloats[i];
        }
}

TEST(ToolWrite, TheFileHasBothSectionsEveryKeyAndCrlf)
{
    CScratchFolder folder;
    ASSERT_EQ(RunTool({"write", "--out", "w.ini", "--width", "640", "--height", "480"}).nExitCode, 0);
    const std::string strBytes = ReadFileBytes("w.ini");
    const char* const pszValues[15] = {"640", "480", "0", "0", "1000", "-320", "-240", "320",
                                       "-240", "-320", "240", "0", "0", "1", "1"};
    // The comment line, then exactly the file the tests' own writer makes.
    const std::string strComment = "; Written by velmar write " VELMAR_EXPECTED_VERSION "\r\n";
    ASSERT_EQ(strBytes.compare(0, strComment.size(), strComment), 0) << strBytes;
    EXPECT_EQ(strBytes.substr(strComment.size()), ParamFileText(pszValues));

    // check reports every key read and no warning.
    const SToolResult check = RunTool({"check", "w.ini"});
    EXPECT_EQ(check.nExitCode, 0) << check;
    EXPECT_NE(check.strOut.find("all 15 parameters read, no warnings"), std::string::npos) << check;

    // With --utf8: a byte-order mark and the same names in UTF-8.
    ASSERT_EQ(RunTool({"write", "--out", "u.ini", "--utf8", "--width", "640", "--height", "480"}).nExitCode, 0);
    const std::string strUtf8 = ReadFileBytes("u.ini");
    EXPECT_EQ(strUtf8.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(strUtf8.find("[采集参数]\r\n图像宽度=640\r\n"), std::string::npos);
    const SToolResult checkUtf8 = RunTool({"check", "u.ini"});
    EXPECT_EQ(checkUtf8.nExitCode, 0) << checkUtf8;
}

// write and check show a value in the same text: decimals without an
// exponent from 1e-4 to below 1e15 ("0.0001", "100000", not "1e-04" or
// "1e+05"), an exponent beyond ("1e-05").
TEST(ToolWrite, WritesValuesAsCheckShowsThem)
{
    const struct
    {
        const char* pszOption;
        const char* pszText;
    } kCases[] = {{"0.0001", "0.0001"}, {"100000", "100000"}, {"1e-5", "1e-05"}, {"-2.50", "-2.5"}};
    for (const auto& c : kCases)
    {
        CScratchFolder folder;
        ASSERT_EQ(RunTool({"write", "--out", "w.ini", "--width", "640", "--height", "480", "--rotation",
                           c.pszOption})
                      .nExitCode,
                  0)
            << c.pszOption;
        const std::string strLine = std::string(velmar::kParamNames[velmar::kRotateAngle].pszKey) + "=" +
                                    c.pszText + "\r\n";
        EXPECT_NE(ReadFileBytes("w.ini").find(strLine), std::string::npos) << c.pszOption;
        const SToolResult check = RunTool({"check", "w.ini"});
        EXPECT_NE(check.strOut.find(std::string("  ") + c.pszText + "  "), std::string::npos)
            << c.pszOption << "\n" << check;
    }
}

TEST(ToolWrite, OptionsWinOverJsonWhichWinsOverTheFile)
{
    CScratchFolder folder;
    SConfig config;
    config.fAngle = 12.5f;
    config.nRadius = 900;
    config.fShearX = 0.25f;
    folder.Write("from.ini", ParamFileText(config));
    // The whole output form of check --json: other members are ignored.
    folder.Write("p.json", R"({"file": "x", "parameters": {"rotation": 0.1, "sphere_radius": 1200,
        "keystone": [[-300, -200], [300, -200], [-300, 200]], "scale": [2, 0.5]}, "keys": []})");
    const SToolResult result = RunTool({"write", "--out", "w.ini", "--from", "from.ini", "--from-json", "p.json",
                                        "--sphere-radius", "1500"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    const SLoaded loaded = LoadThroughLibrary(folder, "w.ini");
    const int nExpected[10] = {640, 480, 1500, 1000, -300, -200, 300, -200, -300, 200};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loaded.nInts[i], nExpected[i]) << i;
    const float fExpected[5] = {0.1f, 0.25f, 0.0f, 2.0f, 0.5f};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(SameBits(loaded.fFloats[i], fExpected[i])) << i;

    // The bare parameters object works as well.
    folder.Write("bare.json", R"({"width": 800, "height": 600, "rotation": -0.0,
        "shear": [1.0000000596046447753906251, 1e-50]})");
    ASSERT_EQ(RunTool({"write", "--out", "b.ini", "--from-json", "bare.json"}).nExitCode, 0);
    const SLoaded bare = LoadThroughLibrary(folder, "b.ini");
    EXPECT_EQ(bare.nInts[0], 800);
    EXPECT_TRUE(SameBits(bare.fFloats[0], -0.0f));
    // Rounded once from the decimal digits, not through a double.
    EXPECT_TRUE(SameBits(bare.fFloats[1], 1.0f + 1.0f / 8388608.0f));
    EXPECT_TRUE(SameBits(bare.fFloats[2], 0.0f));

    // A point that no source gives is that of the flat plane of 640 x 480
    // (the corners). A JSON point or array holds all its numbers: a short
    // one is refused, not filled in.
    folder.Write("one.json", R"({"keystone": [[-300], [], [-310, 230]]})");
    const SToolResult partial =
        RunTool({"write", "--out", "o.ini", "--width", "640", "--height", "480", "--from-json", "one.json"});
    EXPECT_EQ(partial.nExitCode, 2) << partial;
    EXPECT_NE(partial.strErr.find("\"keystone.0\" must hold 2 numbers, not 1"), std::string::npos) << partial;
    ASSERT_EQ(RunTool({"write", "--out", "o.ini", "--width", "640", "--height", "480", "--keystone-c", "-310,230"})
                  .nExitCode,
              0);
    const SLoaded one = LoadThroughLibrary(folder, "o.ini");
    const int nPoints[6] = {-320, -240, 320, -240, -310, 230};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(one.nInts[4 + i], nPoints[i]) << i;
}

// What check --json prints of a file, written back by --from-json, gives the
// same fifteen values: negative zeros (printed "-0"), the float extremes and
// the 32-bit limits included.
TEST(ToolWrite, CheckJsonOutputWritesBackTheSameValues)
{
    CScratchFolder folder;
    const char* pszValues[15] = {"2147483647", "-2147483648", "-0", "-2147483648", "0", "-1", "2147483647",
                                 "7", "-7", "0", "-0", "1.40129846e-45", "-3.40282347e+38", "-0.0", "1e-50"};
    folder.Write("from.ini", ParamFileText(pszValues));
    const SToolResult check = RunTool({"check", "--json", "from.ini"});
    folder.Write("from.json", check.strOut);
    const SToolResult result = RunTool({"write", "--out", "w.ini", "--from-json", "from.json"});
    ASSERT_EQ(result.nExitCode, 0) << result << check;
    const SLoaded loaded = LoadThroughLibrary(folder, "w.ini");
    const int nExpected[10] = {INT_MAX, INT_MIN, INT_MIN, 0, -1, INT_MAX, 7, -7, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loaded.nInts[i], nExpected[i]) << i;
    const float fExpected[5] = {-0.0f, 1.40129846e-45f, -FLT_MAX, -0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(SameBits(loaded.fFloats[i], fExpected[i])) << i << ": " << loaded.fFloats[i];
}

// A source file that lacks keys: the values the library then uses are
// written, with a warning, and the status says so.
TEST(ToolWrite, FromAnIncompleteFileWritesWhatTheLibraryUses)
{
    CScratchFolder folder;
    const char* pszValues[15] = {"800", "600", "2.5", nullptr, "1000", "-400", "-300", "400",
                                 "-300", "-400", nullptr, "0", "0", "1", "1"};
    folder.Write("part.ini", ParamFileText(pszValues));
    const SToolResult result = RunTool({"write", "--out", "w.ini", "--from", "part.ini"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_NE(result.strErr.find("\"part.ini\": 2 of 15 parameters missing"), std::string::npos) << result;
    const SLoaded loaded = LoadThroughLibrary(folder, "w.ini");
    EXPECT_EQ(loaded.nInts[2], 0);    // the radius the library starts with
    EXPECT_EQ(loaded.nInts[9], -300); // Cy: the previous point's y
    EXPECT_EQ(loaded.fFloats[0], 2.5f);

    // What a later source gives is not missing: one of the two given, the
    // warning counts the other; both given, the file is complete.
    folder.Write("cy.json", R"({"keystone": [[-400, -300], [400, -300], [-400, 300]]})");
    const SToolResult one = RunTool({"write", "--out", "one.ini", "--from", "part.ini", "--sphere-radius", "700"});
    EXPECT_EQ(one.nExitCode, 1) << one;
    EXPECT_NE(one.strErr.find("\"part.ini\": 1 of 15 parameters missing or unreadable and given by no other source"),
              std::string::npos)
        << one;
    const SToolResult both =
        RunTool({"write", "--out", "both.ini", "--from", "part.ini", "--from-json", "cy.json", "--sphere-radius", "700"});
    EXPECT_EQ(both.nExitCode, 0) << both;
    EXPECT_EQ(both.strErr, "") << both;
    const SLoaded complete = LoadThroughLibrary(folder, "both.ini");
    EXPECT_EQ(complete.nInts[2], 700);
    EXPECT_EQ(complete.nInts[9], 300);
}

TEST(ToolWrite, RefusesAndLeavesTheOldFile)
{
    CScratchFolder folder;
    folder.Write("old.ini", "old bytes");
    folder.Write("bad.json", R"({"parameters": {"widht": 640}})");
    folder.Write("float.json", R"({"width": 640.5})");
    folder.Write("range.json", R"({"width": 2147483648})");
    folder.Write("big.json", R"({"rotation": 1e39})");
    folder.Write("broken.json", R"({"width": )");
    // Objects and arrays where a number belongs, or an object for an array.
    folder.Write("object.json", R"({"width": {}, "height": 1})");
    folder.Write("list.json", R"({"parameters": {"rotation": [], "width": 1, "height": 1}})");
    folder.Write("points.json", R"({"width": 1, "height": 1, "keystone": {"0": {"0": 5, "1": 6}}})");
    folder.Write("point.json", R"({"width": 1, "height": 1, "keystone": [{"0": 5, "1": 6}]})");
    folder.Write("extra.json", R"({"width": 1, "height": 1, "keystone": [[1, 2], [3, 4], [5, 6], []]})");
    folder.Write("array.json", R"([{"width": 1, "height": 1}])");
    struct SCase
    {
        std::vector<std::string> vecArgs;
        const char* pszMessage;
    };
    const SCase cases[] = {
        {{"write", "--out", "old.ini", "--width", "1", "--height", "1"}, "\"old.ini\": exists; give --force"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "bad.json"}, "unknown parameter \"parameters.widht\""},
        {{"write", "--out", "old.ini", "--force", "--from-json", "float.json"}, "must be a whole number"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "range.json"}, "must be a whole number"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "big.json"}, "beyond the range of a float"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "broken.json"}, "not JSON"},
        {{"write", "--out", "old.ini", "--force", "--width", "1", "--from-json", "object.json"},
         "\"width\" must be a number, not an object"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "list.json"},
         "\"parameters.rotation\" must be a number, not an array"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "points.json"},
         "\"keystone\" must be an array, not an object"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "point.json"},
         "\"keystone.0\" must be an array, not an object"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "extra.json"}, "\"keystone\" must hold 3 points, not more"},
        {{"write", "--out", "old.ini", "--force", "--from-json", "array.json"}, "not a JSON object"},
        {{"write", "--out", "old.ini", "--force", "--width", "1"}, "the image size is needed"},
        {{"write", "--out", "old.ini", "--force", "--width", "1", "--height", "2147483648"}, "32-bit integer"},
        {{"write", "--out", "old.ini", "--force", "--width", "1", "--height", "1", "--rotation", "inf"}, "finite"},
        {{"write", "--out", "old.ini", "--force", "--width", "1", "--height", "1", "--keystone-a", "1"}, "X,Y"},
        {{"write", "--out", "old.ini", "--force", "--from", "missing.ini"}, "\"missing.ini\""},
        {{"write", "--out", "old.ini", "--force", "--from-json", "missing.json"}, "\"missing.json\": cannot be opened"},
        // A folder opens on Linux and fails its first read.
        {{"write", "--out", "old.ini", "--force", "--from-json", "."}, "\".\": cannot be read"},
        {{"write", "--out", "no/such/folder/x.ini", "--width", "1", "--height", "1"}, "cannot be written"},
    };
    for (const SCase& test : cases)
    {
        const SToolResult result = RunTool(test.vecArgs);
        EXPECT_EQ(result.nExitCode, 2) << result;
        EXPECT_NE(result.strErr.find(test.pszMessage), std::string::npos) << result;
        EXPECT_EQ(ReadFileBytes("old.ini"), "old bytes");
    }
    // A name that is no regular file is not replaced, even with --force.
    ASSERT_EQ(mkfifo("pipe.ini", 0600), 0);
    ASSERT_EQ(mkdir("folder.ini", 0700), 0);
    for (const char* pszName : {"pipe.ini", "folder.ini"})
    {
        const SToolResult result = RunTool({"write", "--out", pszName, "--force", "--width", "1", "--height", "1"});
        EXPECT_EQ(result.nExitCode, 2) << result;
        EXPECT_NE(result.strErr.find("is not a regular file"), std::string::npos) << result;
    }
    struct stat info;
    ASSERT_EQ(stat("pipe.ini", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(stat("folder.ini", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // Nothing is left behind in the folder.
    int nFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        nFiles += entry.path().filename().string().find(".velmar-") == 0 ? 1 : 0;
    EXPECT_EQ(nFiles, 0);
}

} // namespace
