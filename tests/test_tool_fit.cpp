// velmar fit, run on pair files that the tests make with the library: the
// written file, the report, a start from --from, the picture and bad input.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

SConfig TrueConfig()
{
    SConfig config;
    config.fAngle = 1.5f;
    config.nRadius = 900;
    config.nKeystone[4] = -300;
    config.nKeystone[5] = 225;
    return config;
}

// "X Y X' Y'" lines for a 9 x 7 grid, the targets CoordCorrect of a CVelmar
// loaded from config; nCommas separates with commas instead of blanks.
std::string PairsText(const SConfig& config, bool bCommas)
{
    CVelmar velmar = LoadedFrom(config);
    std::ostringstream text;
    text << "# measured\n\n";
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 9; ++i)
        {
            const int x = 639 * i / 8;
            const int y = 479 * j / 6;
            const POINT out = velmar.CoordCorrect(Pt(x, y));
            if (bCommas)
                text << x << "," << y << "," << out.x << ".0," << out.y << "  # one\r\n";
            else
                text << x << " " << y << " " << out.x << " " << out.y << "\n";
        }
    return text.str();
}

// The value after "RMS " on the report line that starts with strStart.
double ReportedRms(const std::string& strOut, const std::string& strStart)
{
    std::istringstream stream(strOut);
    std::string strLine;
    while (std::getline(stream, strLine))
        if (strLine.compare(0, strStart.size(), strStart) == 0)
            return std::stod(strLine.substr(strLine.find("RMS ") + 4));
    ADD_FAILURE() << "no line " << strStart << " in\n" << strOut;
    return -1.0;
}

TEST(ToolFit, WritesAFileThatReproducesThePairs)
{
    CScratchFolder folder;
    folder.Write("pairs.txt", PairsText(TrueConfig(), true));
    const SToolResult result = RunTool({"fit", "--size", "640x480", "--out", "fit.ini", "--svg", "fit.svg", "pairs.txt"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    EXPECT_NE(result.strOut.find("pairs: 63, image 640 x 480, stages rotation, spherical, keystone"),
              std::string::npos) << result;
    EXPECT_GT(ReportedRms(result.strOut, "before (no correction)"), 3.0);
    EXPECT_LE(ReportedRms(result.strOut, "after (\"fit.ini\")"), 0.5);

    // The file loads through the library and reproduces every target within
    // 2 px, with an RMS of at most 0.5 px.
    const SToolResult check = RunTool({"check", "fit.ini"});
    EXPECT_EQ(check.nExitCode, 0) << check;
    folder.WriteParams(ReadFileBytes("fit.ini"));
    CVelmar fitted;
    ASSERT_TRUE(fitted.ReadInitPara());
    CVelmar truth = LoadedFrom(TrueConfig());
    double dSum = 0.0;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 9; ++i)
        {
            const POINT pt = Pt(639 * i / 8, 479 * j / 6);
            const POINT a = fitted.CoordCorrect(pt);
            const POINT b = truth.CoordCorrect(pt);
            const double d = std::hypot(a.x - b.x, a.y - b.y);
            EXPECT_LE(d, 2.0);
            dSum += d * d;
        }
    EXPECT_LE(std::sqrt(dSum / 63.0), 0.5);

    // The picture is well-formed XML with one group per pair.
    const std::string strSvg = ReadFileBytes("fit.svg");
    XML_Parser parser = XML_ParserCreate(nullptr);
    EXPECT_EQ(XML_Parse(parser, strSvg.data(), static_cast<int>(strSvg.size()), 1), XML_STATUS_OK);
    XML_ParserFree(parser);
    std::size_t nGroups = 0;
    for (std::size_t n = strSvg.find("data-source="); n != std::string::npos; n = strSvg.find("data-source=", n + 1))
        ++nGroups;
    EXPECT_EQ(nGroups, 63u);
}

TEST(ToolFit, FromAFileNeverEndsWorse)
{
    CScratchFolder folder;
    SConfig start = TrueConfig();
    start.fAngle = 1.0f;
    start.nRadius = 1000;
    start.fShearY = 0.75f;
    folder.Write("start.ini", ParamFileText(start));
    folder.Write("pairs.txt", PairsText(TrueConfig(), false));
    const SToolResult result = RunTool({"fit", "--from", "start.ini", "--out", "fit.ini", "-"}, ReadFileBytes("pairs.txt"));
    ASSERT_EQ(result.nExitCode, 0) << result;
    const double dBefore = ReportedRms(result.strOut, "before (\"start.ini\")");
    const double dAfter = ReportedRms(result.strOut, "after (\"fit.ini\")");
    EXPECT_GT(dBefore, 0.5);
    EXPECT_LE(dAfter, dBefore);
    // The shear comes from the start.
    EXPECT_NE(ReadFileBytes("fit.ini").find("=0.75\r\n"), std::string::npos);

    // Starting from the truth itself ends at RMS 0.
    folder.Write("truth.ini", ParamFileText(TrueConfig()));
    const SToolResult again = RunTool({"fit", "--from", "truth.ini", "--out", "again.ini", "pairs.txt"});
    ASSERT_EQ(again.nExitCode, 0) << again;
    EXPECT_EQ(ReportedRms(again.strOut, "after"), 0.0);
}

// The fit starts from FILE's values with the image size of --size and the
// stages left out switched off. When that start is not FILE itself, the
// report gives it beside FILE, and the fit ends no worse than it.
TEST(ToolFit, FromAFileReportsTheStartItUsed)
{
    CScratchFolder folder;
    SConfig truth = TrueConfig();
    truth.nWidth = 800;
    truth.nHeight = 600;
    folder.Write("pairs.txt", PairsText(truth, false));
    folder.Write("start.ini", ParamFileText(TrueConfig()));
    // What a host gets from a file of the configuration, on the pairs.
    auto rms = [](const SConfig& config, const SConfig& target) {
        CVelmar velmar = LoadedFrom(config);
        CVelmar goal = LoadedFrom(target);
        double dSum = 0.0;
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i)
            {
                const POINT pt = Pt(639 * i / 8, 479 * j / 6);
                const POINT a = velmar.CoordCorrect(pt);
                const POINT b = goal.CoordCorrect(pt);
                dSum += static_cast<double>(a.x - b.x) * (a.x - b.x) + static_cast<double>(a.y - b.y) * (a.y - b.y);
            }
        return std::sqrt(dSum / 63.0);
    };

    // Another size: FILE's values with 800 x 600.
    SConfig resized = TrueConfig();
    resized.nWidth = 800;
    resized.nHeight = 600;
    const SToolResult sized =
        RunTool({"fit", "--from", "start.ini", "--size", "800x600", "--out", "sized.ini", "pairs.txt"});
    ASSERT_EQ(sized.nExitCode, 0) << sized;
    EXPECT_NEAR(ReportedRms(sized.strOut, "before (\"start.ini\")"), rms(TrueConfig(), truth), 0.0005) << sized;
    const double dSized = ReportedRms(sized.strOut, "start (\"start.ini\" with image 800 x 600)");
    EXPECT_NEAR(dSized, rms(resized, truth), 0.0005) << sized;
    EXPECT_LE(ReportedRms(sized.strOut, "after"), dSized) << sized;

    // Stages left out: FILE's values with the sphere off and a level plane
    // (the corners of 800 x 600). A rotation alone leaves residuals of many
    // pixels, which make the angle uncertain: allowed here.
    folder.Write("truth.ini", ParamFileText(truth));
    SConfig rotationOnly = truth;
    rotationOnly.nRadius = 0;
    const int nCorners[6] = {-400, -300, 400, -300, -400, 300};
    std::copy(nCorners, nCorners + 6, rotationOnly.nKeystone);
    const SToolResult staged =
        RunTool({"fit", "--from", "truth.ini", "--stages", "rotation", "--allow-uncertain", "--out", "staged.ini",
                 "pairs.txt"});
    ASSERT_EQ(staged.nExitCode, 0) << staged;
    EXPECT_EQ(ReportedRms(staged.strOut, "before (\"truth.ini\")"), 0.0) << staged;
    const double dStaged = ReportedRms(staged.strOut, "start (\"truth.ini\" with spherical, keystone off)");
    EXPECT_NEAR(dStaged, rms(rotationOnly, truth), 0.0005) << staged;
    EXPECT_GT(dStaged, 1.0) << staged;
    EXPECT_LE(ReportedRms(staged.strOut, "after"), dStaged) << staged;

    // FILE itself as the start: no such line.
    const SToolResult same = RunTool({"fit", "--from", "truth.ini", "--out", "same.ini", "pairs.txt"});
    ASSERT_EQ(same.nExitCode, 0) << same;
    EXPECT_EQ(same.strOut.find("start ("), std::string::npos) << same;
}

TEST(ToolFit, StagesLeftOutAreOff)
{
    CScratchFolder folder;
    SConfig config;
    config.nWidth = 641;
    config.nHeight = 481;
    config.fAngle = -2.0f;
    folder.Write("pairs.txt", PairsText(config, false));
    const SToolResult result = RunTool({"fit", "--size", "641x481", "--stages", "rotation", "--out", "r.ini", "pairs.txt"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    folder.WriteParams(ReadFileBytes("r.ini"));
    CVelmar fitted;
    ASSERT_TRUE(fitted.ReadInitPara());
    EXPECT_EQ(CVelmarTestAccess::SphereRadius(fitted), 0);
    EXPECT_NE(CVelmarTestAccess::RotateAngle(fitted), 0.0f);
    // The keystone plane is level: alone, it leaves every point of the image
    // where it is.
    SConfig keystone;
    keystone.nWidth = 641;
    keystone.nHeight = 481;
    keystone.nDistance = CVelmarTestAccess::ProjDistance(fitted);
    for (int i = 0; i < 6; ++i)
        keystone.nKeystone[i] = CVelmarTestAccess::KeystonePts(fitted)[i];
    CVelmar plane = LoadedFrom(keystone);
    for (int y = 0; y < 481; y += 8)
        for (int x = 0; x < 641; x += 8)
        {
            const POINT out = plane.CoordCorrect(Pt(x, y));
            ASSERT_TRUE(out.x == x && out.y == y) << x << " " << y;
        }
}

// A sphere smaller than the image: the best fit keeps it, gives check's
// warning about the corners beyond it, and exits 1 with the file written.
TEST(ToolFit, WarnsWhenTheResultLeavesPointsUndefined)
{
    CScratchFolder folder;
    SConfig config;
    config.nRadius = 380;
    folder.Write("pairs.txt", PairsText(config, false));
    const SToolResult result =
        RunTool({"fit", "--size", "640x480", "--stages", "spherical", "--out", "s.ini", "pairs.txt"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_NE(result.strErr.find("warning: image corners lie up to 400 pixels from the centre, farther than the "
                                 "sphere radius "),
              std::string::npos)
        << result;
    EXPECT_FALSE(ReadFileBytes("s.ini").empty());
}

// Bad pairs and options, each named by its line where it has one, with no
// file written: cases of tests/cli/fit.cases.

// Pairs as editors save them: a byte-order mark before the first line, CRLF
// line ends, commas, comments. Identity pairs: the fit ends at RMS 0.
TEST(ToolFit, ReadsPairsAsEditorsSaveThem)
{
    CScratchFolder folder;
    const char* const pszCases[] = {
        "\xEF\xBB\xBF" "10 20 10 20\r\n30,40,30,40\r\n\r\n  # c\r\n600 400 600.0 400.0 # c\r\n",
        "\xEF\xBB\xBF" "# measured\r\n10 20 10 20\r\n30, 40, 30, 40\r\n600\t400\t600\t400",
    };
    for (const char* pszPairs : pszCases)
    {
        folder.Write("pairs.txt", pszPairs);
        // Three pairs determine all three stages poorly: allowed here.
        const SToolResult result =
            RunTool({"fit", "--size", "640x480", "--allow-uncertain", "--force", "--out", "o.ini", "pairs.txt"});
        EXPECT_EQ(result.nExitCode, 0) << result;
        EXPECT_NE(result.strOut.find("pairs: 3,"), std::string::npos) << result;
        EXPECT_EQ(ReportedRms(result.strOut, "after"), 0.0) << result;
    }
    // A bad line quoted without its CR: a case of tests/cli/fit.cases.
}

// PAIRS that cannot be read (status 2): cases of tests/cli/fit.cases.

} // namespace
