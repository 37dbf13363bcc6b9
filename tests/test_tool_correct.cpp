// velmar correct, run on parameter files that the tests write; results are
// compared with worked examples and with CoordCorrect of the library.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// 640 x 480, no rotation, no sphere, D = 1000 and the tilted keystone plane
// through (-320, -240), (320, -240), (-160, 120).
SConfig TiltedConfig()
{
    SConfig config;
    const int nKeystone[6] = {-320, -240, 320, -240, -160, 120};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    return config;
}

std::string PointLine(const POINT& pt)
{
    return std::to_string(pt.x) + " " + std::to_string(pt.y) + "\n";
}

TEST(ToolCorrect, PointsFromArguments)
{
    CScratchFolder folder;
    folder.Write("tilted.ini", ParamFileText(TiltedConfig()));
    // Worked examples of the tilted plane, the last one showing the
    // single-precision factor; and a negative coordinate, which is no option.
    const SToolResult result =
        RunTool({"correct", "--file", "tilted.ini", "420,240", "320,339", "100,50", "439,6", "0,0", "-5,3"});
    EXPECT_EQ(result.nExitCode, 0) << result;
    EXPECT_EQ(result.strErr, "");
    CVelmar velmar = LoadedFrom(TiltedConfig());
    EXPECT_EQ(result.strOut, "470 240\n320 427\n84 36\n439 5\n0 0\n" +
                                 PointLine(velmar.CoordCorrect(Pt(-5, 3))));
}

TEST(ToolCorrect, EchoWritesTheInputBeforeTheResult)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    const SToolResult args = RunTool({"correct", "--echo", "420,240", "x", "-5,3"});
    CVelmar velmar = LoadedFrom(TiltedConfig());
    EXPECT_EQ(args.nExitCode, 1) << args;
    EXPECT_EQ(args.strOut, "420 240 470 240\n* * * *\n-5 3 " + PointLine(velmar.CoordCorrect(Pt(-5, 3))));
    // Standard input with --echo: a case of tests/cli/correct.cases.
}

// --continuous: decimal points through the chain without truncation.
TEST(ToolCorrect, ContinuousTakesAndGivesDecimalNumbers)
{
    CScratchFolder folder;
    // The flat plane, where the output is the input: a case of
    // tests/cli/correct.cases, as is the integer correction of the quarter
    // turn below.

    // A quarter turn: (100.25, 0.5) from the centre turns by
    // a = 90 * 6.2831852 / 360, without truncation.
    SConfig config;
    config.fAngle = 90.0f;
    folder.Write("turn.ini", ParamFileText(config));
    const SToolResult turn = RunTool({"correct", "--file", "turn.ini", "--continuous", "--echo"}, "420.25 240.5\n");
    EXPECT_EQ(turn.nExitCode, 0) << turn;
    std::istringstream in(turn.strOut);
    double dGivenX = 0, dGivenY = 0, dX = 0, dY = 0;
    ASSERT_TRUE(static_cast<bool>(in >> dGivenX >> dGivenY >> dX >> dY)) << turn;
    EXPECT_EQ(dGivenX, 420.25);
    EXPECT_EQ(dGivenY, 240.5);
    const double a = 90.0 * 6.2831852 / 360.0;
    EXPECT_NEAR(dX, 320.0 + 100.25 * std::cos(a) - 0.5 * std::sin(a), 1e-9);
    EXPECT_NEAR(dY, 240.0 + 100.25 * std::sin(a) + 0.5 * std::cos(a), 1e-9);

    // Nothing saturates without truncation.
    EXPECT_EQ(RunTool({"correct", "--file", "turn.ini", "--continuous", "--strict", "1,2"}).nExitCode, 2);
}

// Every argument gets a line: a case of tests/cli/correct.cases.

TEST(ToolCorrect, OneOutputLineForEveryInputLine)
{
    enum EKind
    {
        kPoint,   // corrected
        kKept,    // written as it is (without a CR at its end)
        kRejected // "* *" and a message
    };
    const struct
    {
        std::string strLine;
        EKind eKind;
        int nX; // the point, for kPoint
        int nY;
        const char* pszQuoted; // the message's quote, for kRejected
    } cases[] = {
        {"\xEF\xBB\xBF" "420 240\r", kPoint, 420, 240, nullptr},
        {"  320\t339  \r", kPoint, 320, 339, nullptr},
        {"+100   50", kPoint, 100, 50, nullptr},
        {"1,2", kPoint, 1, 2, nullptr},
        {" 7 , -8 ", kPoint, 7, -8, nullptr},
        {"5\t6", kPoint, 5, 6, nullptr},
        {"-0 +0", kPoint, 0, 0, nullptr},
        {"", kKept, 0, 0, nullptr},
        {"   \r", kKept, 0, 0, nullptr},
        {"# a comment, 1 2", kKept, 0, 0, nullptr},
        {"  #indented", kKept, 0, 0, nullptr},
        {"1", kRejected, 0, 0, "\"1\""},
        {"1 2 3", kRejected, 0, 0, "\"1 2 3\""},
        {"1,,2", kRejected, 0, 0, "\"1,,2\""},
        {"x 2", kRejected, 0, 0, "\"x 2\""},
        {"2147483648 0", kRejected, 0, 0, "\"2147483648 0\""},
        {"0 -2147483649", kRejected, 0, 0, "\"0 -2147483649\""},
        // A mark only starts the input; later (files joined by cat) it is
        // rejected and shown, since a raw one would not be seen.
        {"\xEF\xBB\xBF" "1 2", kRejected, 0, 0, "\"\\uFEFF1 2\""},
        {"\xE2\x80\xAE" "1 2", kRejected, 0, 0, "\"\\u202E1 2\""},
        {"\x1b]0;x\x07", kRejected, 0, 0, "\"\\x1B]0;x\\x07\""},
        {"439 6", kPoint, 439, 6, nullptr},
        {"", kKept, 0, 0, nullptr}, // a blank last line
    };
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    CVelmar velmar = LoadedFrom(TiltedConfig());

    std::string strInput;
    std::string strExpectedOut;
    std::string strExpectedErr;
    int nBad = 0;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        strInput += cases[i].strLine + "\n";
        switch (cases[i].eKind)
        {
        case kPoint:
            strExpectedOut += PointLine(velmar.CoordCorrect(Pt(cases[i].nX, cases[i].nY)));
            break;
        case kKept:
        {
            std::string strKept = cases[i].strLine;
            if (!strKept.empty() && strKept.back() == '\r')
                strKept.pop_back();
            strExpectedOut += strKept + "\n";
            break;
        }
        case kRejected:
            ++nBad;
            strExpectedOut += "* *\n";
            strExpectedErr += "velmar correct: line " + std::to_string(i + 1) +
                              ": not a point X Y of 32-bit integers: " + cases[i].pszQuoted + "\n";
            break;
        }
    }
    strExpectedErr += "velmar correct: " + std::to_string(nBad) + " lines rejected\n";
    const SToolResult result = RunTool({"correct"}, strInput);
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_EQ(result.strOut, strExpectedOut);
    EXPECT_EQ(result.strErr, strExpectedErr);
}

TEST(ToolCorrect, SaturatedResultsAreFlagged)
{
    CScratchFolder folder;
    // The flat plane, where only the frames and the single-precision point
    // can meet the limits (worked out, and the result without --strict, in
    // tests/cli/correct.cases): with --strict the saturated result is
    // refused.
    folder.Write("flat.ini", ParamFileText(SConfig()));
    const std::string strInput = "-2147483648 0\n2147483647 5\n100 100\n";
    const SToolResult strict = RunTool({"correct", "--file", "flat.ini", "--strict"}, strInput);
    EXPECT_EQ(strict.nExitCode, 1) << strict;
    EXPECT_EQ(strict.strOut, "* *\n2147483584 5\n100 100\n");

    // All three stages: both corners of the 32-bit range saturate in the
    // rotation stage and come back as an ordinary point.
    SConfig busy = TiltedConfig();
    busy.fAngle = 1.5f;
    busy.nRadius = 900;
    folder.Write("busy.ini", ParamFileText(busy));
    const SToolResult corners = RunTool({"correct", "--file", "busy.ini", "--strict", "--",
                                         "2147483647,2147483647", "-2147483648,-2147483648", "0,0"});
    CVelmar velmar = LoadedFrom(busy);
    EXPECT_EQ(corners.nExitCode, 1) << corners;
    EXPECT_EQ(corners.strOut, "* *\n* *\n" + PointLine(velmar.CoordCorrect(Pt(0, 0))));
    EXPECT_NE(corners.strErr.find("velmar correct: argument 1: (2147483647, 2147483647) met the 32-bit limits"),
              std::string::npos)
        << corners;
    EXPECT_NE(corners.strErr.find("velmar correct: 2 results saturated at the 32-bit limits\n"),
              std::string::npos)
        << corners;
}

TEST(ToolCorrect, ManyLinesAcrossInputBlocks)
{
    // About 3 MB of input: several of the tool's input blocks, so that lines
    // are split at block ends. The last line has no newline.
    SConfig config = TiltedConfig();
    config.fAngle = 30.0f;
    config.nRadius = 900;
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(config));
    CVelmar velmar = LoadedFrom(config);
    std::string strInput;
    std::string strExpected;
    const int nLines = 250000;
    for (int i = 0; i < nLines; ++i)
    {
        const POINT pt = Pt(i % 641 - 1, (i * 7) % 481);
        strInput += std::to_string(pt.x) + " " + std::to_string(pt.y) + (i + 1 < nLines ? "\n" : "");
        strExpected += PointLine(velmar.CoordCorrect(pt));
    }
    const SToolResult result = RunTool({"correct"}, strInput);
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strOut.size(), strExpected.size());
    EXPECT_TRUE(result.strOut == strExpected) << "the outputs differ";
}

TEST(ToolCorrect, TheFirstHundredMessagesAreShownTheRestCounted)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    CVelmar velmar = LoadedFrom(TiltedConfig());
    // 150 bad lines, each before a good one: the bad ones are the odd lines.
    std::string strInput;
    std::string strExpectedOut;
    std::string strExpectedErr;
    for (int i = 1; i <= 150; ++i)
    {
        strInput += "bad\n1 2\n";
        strExpectedOut += "* *\n" + PointLine(velmar.CoordCorrect(Pt(1, 2)));
        if (i <= 100)
            strExpectedErr += "velmar correct: line " + std::to_string(2 * i - 1) +
                              ": not a point X Y of 32-bit integers: \"bad\"\n";
    }
    strExpectedErr += "velmar correct: further messages are counted, not shown\n"
                      "velmar correct: 150 lines rejected\n";
    const SToolResult result = RunTool({"correct"}, strInput);
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, strExpectedOut);
    EXPECT_EQ(result.strErr, strExpectedErr);
}

// Standard input that cannot be read, named with its reason: cases of
// tests/cli/streams.cases.

TEST(ToolCorrect, AnOverlongLineIsOneBadLine)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    const std::string strLong(3u << 20, '7');
    const SToolResult result = RunTool({"correct"}, "420 240\n" + strLong + "\n320 339\n");
    EXPECT_EQ(result.nExitCode, 1) << result.strErr;
    EXPECT_EQ(result.strOut, "470 240\n* *\n320 427\n");
    EXPECT_EQ(result.strErr, "velmar correct: line 2: not a point X Y of 32-bit integers: \"" +
                                 std::string(60, '7') + "...\"\nvelmar correct: 1 line rejected\n");
}

// Problems of the parameter file (one that is not there, a missing key):
// cases of tests/cli/correct.cases.

} // namespace
