// velmar fit on layouts that do and do not determine the fit, made by the
// library from a known configuration: refusals with nothing written and the
// reasons named, --allow-uncertain, points outside --size, the report's
// standard deviations, --robust, --json and the progress line.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace
{

// Runs the fit command on pair files generated from one known configuration, so the expected
// outcome follows from where the source points lie and how much noise is added. Grid or a
// hand-made list chooses the source points, PairsText turns them into text with the library's own
// corrections as targets, and RunTool fits that text inside a scratch folder. The tests then check
// the exit status, the two output streams and whether the parameter file exists. Line order in the
// text matters, because two tests expect messages that name pairs by line number.
SConfig Truth()
{
    SConfig config;
    config.fAngle = -0.8f;
    config.nRadius = 800;
    config.nKeystone[4] = -306;
    config.nKeystone[5] = 229;
    return config;
}

// Only the source pixel is kept; PairsText works out the target, so a layout cannot disagree with
// Truth().
struct SSource
{
    int nX;
    int nY;
};

// "X Y X' Y'" lines: the truth's corrections, with noise of dNoise px.
std::string PairsText(const std::vector<SSource>& vecSources, double dNoise = 0.0)
{
    CVelmar velmar = LoadedFrom(Truth());
    // The fixed seed restarts the sequence on each call, so the same sources and noise level give
    // the same text in every run of a build.
    std::mt19937 random(5u);
    // A normal distribution requires a positive deviation, so 1.0 stands in when no noise is
    // wanted; it is then never drawn from.
    std::normal_distribution<double> noise(0.0, dNoise > 0.0 ? dNoise : 1.0);
    std::ostringstream text;
    // The default of six significant digits would cut a noisy 123.45678 to 123.457.
    text.precision(10);
    for (const SSource& source : vecSources)
    {
        const POINT out = velmar.CoordCorrect(Pt(source.nX, source.nY));
        const double dX = out.x + (dNoise > 0.0 ? noise(random) : 0.0);
        const double dY = out.y + (dNoise > 0.0 ? noise(random) : 0.0);
        text << source.nX << " " << source.nY << " " << dX << " " << dY << "\n";
    }
    return text.str();
}

// Points run row by row with x changing fastest, and both end columns and rows are included: for
// 10 columns x is 0, 71, 142 and so on to 639, the division rounding down. Both counts must be at
// least 2, or the divisor is zero.
std::vector<SSource> Grid(int nColumns, int nRows)
{
    std::vector<SSource> vecSources;
    for (int j = 0; j < nRows; ++j)
        for (int i = 0; i < nColumns; ++i)
            vecSources.push_back({639 * i / (nColumns - 1), 479 * j / (nRows - 1)});
    return vecSources;
}

// The layouts of 20 pairs that leave the fit undetermined, and a full grid
// and two rows, which do not.
TEST(ToolFitDeterminacy, RefusesLayoutsThatDoNotDetermineTheFit)
{
    // The first three layouts each lie on one straight line, give or take rounding to whole
    // pixels. The last has two points per step, 40 in all, on rows 180 px above and below the
    // centre row 240.
    std::vector<SSource> vecRow;
    std::vector<SSource> vecDiagonal;
    std::vector<SSource> vecColumn;
    std::vector<SSource> vecTwoRows;
    for (int i = 0; i < 20; ++i)
    {
        vecRow.push_back({639 * i / 19, 240});
        vecDiagonal.push_back({639 * i / 19, 479 * i / 19});
        vecColumn.push_back({0, 479 * i / 19});
        vecTwoRows.push_back({639 * i / 19, 60});
        vecTwoRows.push_back({639 * i / 19, 420});
    }
    struct SCase
    {
        const char* pszName;
        std::string strPairs;
        bool bRefused;
    };
    // Noise appears on both sides of the verdict: the noiseless diagonal is refused while the grid
    // with 1 px of noise is accepted, so it is the layout that decides here.
    const SCase cases[] = {
        {"row through the centre, noisy", PairsText(vecRow, 0.5), true},
        {"row through the centre", PairsText(vecRow), true},
        {"diagonal", PairsText(vecDiagonal), true},
        {"column at the left", PairsText(vecColumn), true},
        {"three pairs", PairsText({{100, 80}, {560, 120}, {300, 420}}), true},
        {"10 x 10 grid, 1 px noise", PairsText(Grid(10, 10), 1.0), false},
        {"two rows", PairsText(vecTwoRows, 0.5), false},
    };
    CScratchFolder folder;
    for (const SCase& test : cases)
    {
        folder.Write("pairs.txt", test.strPairs);
        // The cases share one folder, and the --allow-uncertain run of a refused case leaves
        // out.ini behind. Without the removal, that file would break the next check that nothing
        // was written, or satisfy the check that something was.
        std::remove("out.ini");
        const SToolResult result = RunTool({"fit", "--size", "640x480", "--out", "out.ini", "pairs.txt"});
        if (test.bRefused)
        {
            EXPECT_EQ(result.nExitCode, 1) << test.pszName << result;
            EXPECT_TRUE(ReadFileBytes("out.ini").empty()) << test.pszName;
            EXPECT_NE(result.strErr.find("not written: the pairs determine the fit"), std::string::npos)
                << test.pszName << result;
            EXPECT_NE(result.strErr.find("poorly determined: "), std::string::npos) << test.pszName << result;
            EXPECT_NE(result.strErr.find("most near the "), std::string::npos) << test.pszName << result;

            const SToolResult allowed =
                RunTool({"fit", "--size", "640x480", "--allow-uncertain", "--out", "out.ini", "pairs.txt"});
            // Status 1 is also accepted, since a fit can write its file and still exit 1 because
            // of a warning about the result; the next check settles whether the file was written.
            EXPECT_EQ(allowed.nExitCode == 0 || allowed.nExitCode == 1, true) << test.pszName << allowed;
            EXPECT_FALSE(ReadFileBytes("out.ini").empty()) << test.pszName;
            EXPECT_NE(allowed.strErr.find("warning: the pairs determine the fit"), std::string::npos)
                << test.pszName << allowed;
        }
        else
        {
            EXPECT_EQ(result.nExitCode, 0) << test.pszName << result;
            EXPECT_FALSE(ReadFileBytes("out.ini").empty()) << test.pszName;
            EXPECT_NE(result.strOut.find("standard deviations: angle "), std::string::npos) << result;
            EXPECT_NE(result.strOut.find("position uncertainty: at most "), std::string::npos) << result;
        }
    }
}

// The grid spans 640 x 480 but the tool is told 100 x 100, so most points fall outside.
TEST(ToolFitDeterminacy, RefusesPointsOutsideTheImageByLine)
{
    CScratchFolder folder;
    // The leading comment moves each pair down one line, so the expected number holds only if
    // comment lines are counted too.
    folder.Write("pairs.txt", "# points of 640 x 480\n" + PairsText(Grid(10, 10)));
    const SToolResult result = RunTool({"fit", "--size", "100x100", "--out", "out.ini", "pairs.txt"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_TRUE(ReadFileBytes("out.ini").empty());
    // Line 1 is the comment; the pairs (0, 0) and (71, 0) lie inside 100 x
    // 100, the third, (142, 0) on line 4, is the first beyond it.
    EXPECT_NE(result.strErr.find("line 4: the point (142, 0) is outside the image 100 x 100"), std::string::npos)
        << result;
}

// --robust on a 20 x 20 grid with 0.5 px of noise and three pairs 20 to 40 px
// off names exactly their lines; --json has the fields documented.
TEST(ToolFitDeterminacy, RobustNamesTheWrongLinesAndJsonHasItsShape)
{
    std::string strPairs = PairsText(Grid(20, 20), 0.5);
    std::vector<std::string> vecLines;
    std::istringstream stream(strPairs);
    for (std::string strLine; std::getline(stream, strLine);)
        vecLines.push_back(strLine);
    const int nWrong[3] = {12, 200, 377}; // line numbers, from 1
    const double dOff[3][2] = {{25.0, 0.0}, {0.0, -33.0}, {-20.0, 30.0}};
    for (int i = 0; i < 3; ++i)
    {
        // Only the target is shifted; the source pixel is written back unchanged.
        std::istringstream line(vecLines[nWrong[i] - 1]);
        int x = 0;
        int y = 0;
        double tx = 0.0;
        double ty = 0.0;
        line >> x >> y >> tx >> ty;
        vecLines[nWrong[i] - 1] =
            std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(tx + dOff[i][0]) + " " +
            std::to_string(ty + dOff[i][1]);
    }
    strPairs.clear();
    for (const std::string& strLine : vecLines)
        strPairs += strLine + "\n";
    CScratchFolder folder;
    folder.Write("pairs.txt", strPairs);

    const SToolResult result = RunTool({"fit", "--size", "640x480", "--robust", "--json", "--out", "out.ini",
                                        "pairs.txt"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    // Parsing throws if standard output holds anything besides the one JSON value, such as a line
    // of the plain report.
    const json report = json::parse(result.strOut);
    const std::vector<std::string> vecKeys = {"rms", "max", "rms_before", "max_before", "parameters", "std",
                                              "position_uncertainty_max", "outliers", "coverage", "warnings",
                                              "written"};
    // An equal count together with the presence of each key rules out extra fields.
    EXPECT_EQ(report.size(), vecKeys.size()) << report.dump();
    for (const std::string& strKey : vecKeys)
        EXPECT_TRUE(report.contains(strKey)) << strKey;
    std::vector<int> vecNamed;
    for (const json& outlier : report["outliers"])
    {
        vecNamed.push_back(outlier["line"].get<int>());
        // The shifts are 25, 33 and about 36 px long, so 15 leaves room for noise and for a fit
        // pulled slightly towards them.
        EXPECT_GT(outlier["residual"].get<double>(), 15.0);
    }
    std::sort(vecNamed.begin(), vecNamed.end());
    EXPECT_EQ(vecNamed, std::vector<int>(nWrong, nWrong + 3));
    EXPECT_TRUE(report["written"].get<bool>());
    // Noise of 0.5 px per axis gives distances of about 0.71 px RMS, while the three shifts spread
    // over 400 pairs would alone give about 2.7, so the bound fails if they count in full.
    EXPECT_LE(report["rms"].get<double>(), 1.0);
    EXPECT_EQ(report["coverage"].get<double>(), 1.0);
    EXPECT_EQ(report["parameters"]["keystone"].size(), 3u);
    EXPECT_EQ(report["parameters"]["width"].get<int>(), 640);
    // std: the fitted values only, in the same shape.
    EXPECT_GT(report["std"]["rotation"].get<double>(), 0.0);
    EXPECT_GT(report["std"]["sphere_radius"].get<double>(), 0.0);
    EXPECT_EQ(report["std"]["keystone"].size(), 3u);
    EXPECT_FALSE(report["std"].contains("width"));
    EXPECT_GT(report["position_uncertainty_max"].get<double>(), 0.0);
    // Other warnings may accompany this one, so it is accepted at any position.
    bool bOutlierWarning = false;
    for (const json& warning : report["warnings"])
        bOutlierWarning = bOutlierWarning || warning["code"] == "outliers";
    EXPECT_TRUE(bOutlierWarning) << report.dump();

    // Refused: written false, nothing written, still one JSON object.
    folder.Write("row.txt", PairsText({{0, 240}, {100, 240}, {200, 240}, {300, 240}, {400, 240}, {639, 240}}));
    const SToolResult refused = RunTool({"fit", "--size", "640x480", "--json", "--out", "row.ini", "row.txt"});
    EXPECT_EQ(refused.nExitCode, 1) << refused;
    const json refusedReport = json::parse(refused.strOut);
    EXPECT_FALSE(refusedReport["written"].get<bool>());
    EXPECT_TRUE(ReadFileBytes("row.ini").empty());
    // Here the position counts: the reason for the refusal must come first.
    EXPECT_EQ(refusedReport["warnings"][0]["code"], "uncertain");
}

// The progress line: on a terminal, or forced with VELMAR_PROGRESS=1, as a
// percentage on standard error; nothing of it otherwise.
TEST(ToolFitDeterminacy, ShowsProgressWhenAsked)
{
    CScratchFolder folder;
    folder.Write("pairs.txt", PairsText(Grid(10, 10)));
    setenv("VELMAR_PROGRESS", "1", 1);
    const SToolResult shown = RunTool({"fit", "--size", "640x480", "--out", "a.ini", "pairs.txt"});
    // Cleared before the second run, which must start without the variable to show the quiet case.
    unsetenv("VELMAR_PROGRESS");
    EXPECT_EQ(shown.nExitCode, 0) << shown;
    EXPECT_NE(shown.strErr.find("velmar fit: "), std::string::npos) << shown;
    EXPECT_NE(shown.strErr.find("%"), std::string::npos) << shown;
    const SToolResult quiet = RunTool({"fit", "--size", "640x480", "--out", "b.ini", "pairs.txt"});
    EXPECT_EQ(quiet.nExitCode, 0) << quiet;
    EXPECT_EQ(quiet.strErr.find("%"), std::string::npos) << quiet;
}

} // namespace
