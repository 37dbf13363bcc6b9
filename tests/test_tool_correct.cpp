// velmar correct, run on parameter files that the tests write; results are
// compared with worked examples and with CoordCorrect of the library.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ToolCorrect, BadArgumentsAreReportedAndTheRestCorrected)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    const SToolResult result = RunTool({"correct", "420,240", "1,2,3", "x,1", "320,339", "2147483648,0"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_EQ(result.strOut, "470 240\n320 427\n");
    EXPECT_EQ(result.strErr,
              "velmar correct: argument 2: not a point X,Y of 32-bit integers: \"1,2,3\"\n"
              "velmar correct: argument 3: not a point X,Y of 32-bit integers: \"x,1\"\n"
              "velmar correct: argument 5: not a point X,Y of 32-bit integers: \"2147483648,0\"\n"
              "velmar correct: 3 arguments rejected\n");
}

TEST(ToolCorrect, LinesFromStandardInput)
{
    const struct
    {
        const char* pszLine;
        int nX; // the point, when the line is one
        int nY;
        bool bGood;
    } cases[] = {
        {"420 240", 420, 240, true},
        {"  320\t339  \r", 320, 339, true},
        {"+100   50", 100, 50, true},
        {"-2147483648 2147483647", -2147483647 - 1, 2147483647, true},
        {"1", 0, 0, false},
        {"1 2 3", 0, 0, false},
        {"1,2", 0, 0, false},
        {"x 2", 0, 0, false},
        {"2147483648 0", 0, 0, false},
        {"0 -2147483649", 0, 0, false},
        {"", 0, 0, false},
        {"439 6", 439, 6, true},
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
        strInput += std::string(cases[i].pszLine) + "\n";
        if (cases[i].bGood)
        {
            strExpectedOut += PointLine(velmar.CoordCorrect(Pt(cases[i].nX, cases[i].nY)));
        }
        else
        {
            ++nBad;
            std::string strQuoted = cases[i].pszLine;
            strExpectedErr += "velmar correct: line " + std::to_string(i + 1) +
                              ": not two 32-bit integers X Y: \"" + strQuoted + "\"\n";
        }
    }
    strExpectedErr += "velmar correct: " + std::to_string(nBad) + " lines rejected\n";
    const SToolResult result = RunTool({"correct"}, strInput);
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_EQ(result.strOut, strExpectedOut);
    EXPECT_EQ(result.strErr, strExpectedErr);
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

TEST(ToolCorrect, AnOverlongLineIsOneBadLine)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    const std::string strLong(3u << 20, '7');
    const SToolResult result = RunTool({"correct"}, "420 240\n" + strLong + "\n320 339\n");
    EXPECT_EQ(result.nExitCode, 1) << result.strErr;
    EXPECT_EQ(result.strOut, "470 240\n320 427\n");
    EXPECT_EQ(result.strErr, "velmar correct: line 2: not two 32-bit integers X Y: \"" +
                                 std::string(60, '7') + "...\"\nvelmar correct: 1 line rejected\n");
}

TEST(ToolCorrect, ParameterFileProblems)
{
    CScratchFolder folder;
    const char* pszValues[15] = {"640", "480", "0", "0", "1000", "-320", "-240", "320",
                                 "-240", "-160", "120", "0", "0", nullptr, "1"};
    folder.Write("partial.ini", ParamFileText(pszValues));

    const SToolResult missingFile = RunTool({"correct", "--file", "absent.ini", "1,1"});
    EXPECT_EQ(missingFile.nExitCode, 2) << missingFile;
    EXPECT_EQ(missingFile.strOut, "");
    EXPECT_EQ(missingFile.strErr, "velmar correct: absent.ini: cannot open: No such file or directory\n");

    // A missing key is a warning: the library corrects with what it holds,
    // here with every key that matters present.
    const SToolResult partial = RunTool({"correct", "--file=partial.ini", "420,240"});
    EXPECT_EQ(partial.nExitCode, 0) << partial;
    EXPECT_EQ(partial.strOut, "470 240\n");
    EXPECT_EQ(partial.strErr,
              "velmar correct: partial.ini: warning: 1 of 15 parameters missing or unreadable, the "
              "library keeps its own values for them (see velmar check)\n");
}

} // namespace
