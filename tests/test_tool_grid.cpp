// velmar grid: the SVG is parsed by an XML parser, and every vertex of every
// corrected line is compared with CoordCorrect at its sample point.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct SElement
{
    std::string strName;
    std::map<std::string, std::string> attributes;
    std::string strText;
};

// The parsed picture: every element in document order, or the parser's
// complaint.
struct SSvg
{
    bool bWellFormed = false;
    std::string strError;
    std::vector<SElement> vecElements;

    std::vector<const SElement*> All(const std::string& strName) const
    {
        std::vector<const SElement*> vecFound;
        for (const SElement& element : vecElements)
            if (element.strName == strName)
                vecFound.push_back(&element);
        return vecFound;
    }
};

struct SParseState
{
    SSvg* pSvg;
    std::vector<std::size_t> vecOpen;
};

void XMLCALL OnStart(void* pData, const XML_Char* pszName, const XML_Char** ppszAttributes)
{
    SParseState& state = *static_cast<SParseState*>(pData);
    SElement element;
    element.strName = pszName;
    for (int i = 0; ppszAttributes[i] != nullptr; i += 2)
        element.attributes[ppszAttributes[i]] = ppszAttributes[i + 1];
    state.vecOpen.push_back(state.pSvg->vecElements.size());
    state.pSvg->vecElements.push_back(element);
}

void XMLCALL OnEnd(void* pData, const XML_Char*)
{
    static_cast<SParseState*>(pData)->vecOpen.pop_back();
}

void XMLCALL OnText(void* pData, const XML_Char* pText, int nLength)
{
    SParseState& state = *static_cast<SParseState*>(pData);
    if (!state.vecOpen.empty())
        state.pSvg->vecElements[state.vecOpen.back()].strText.append(pText, static_cast<std::size_t>(nLength));
}

SSvg ParseSvg(const std::string& strBytes)
{
    SSvg svg;
    SParseState state = {&svg, {}};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    if (XML_Parse(parser, strBytes.data(), static_cast<int>(strBytes.size()), 1) == XML_STATUS_OK)
    {
        svg.bWellFormed = true;
    }
    else
    {
        svg.strError = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return svg;
}

std::vector<POINT> ParsePoints(const std::string& strPoints)
{
    std::vector<POINT> vecPoints;
    std::istringstream stream(strPoints);
    std::string strPair;
    while (stream >> strPair)
    {
        const std::size_t nComma = strPair.find(',');
        vecPoints.push_back(Pt(std::stoi(strPair.substr(0, nComma)), std::stoi(strPair.substr(nComma + 1))));
    }
    return vecPoints;
}

std::vector<double> ParseNumbers(const std::string& strText)
{
    std::vector<double> vecNumbers;
    std::istringstream stream(strText);
    double dValue;
    while (stream >> dValue)
        vecNumbers.push_back(dValue);
    return vecNumbers;
}

// 0, nStep, 2 nStep, ... below nLength, then nLength: the documented places
// of grid lines and of the samples along them.
std::vector<int> Positions(int nLength, int nStep)
{
    std::vector<int> vecPositions;
    for (int n = 0; n < nLength; n += nStep)
        vecPositions.push_back(n);
    vecPositions.push_back(nLength);
    return vecPositions;
}

// All three stages at work, every corrected point within one image size of
// the image.
SConfig BusyConfig()
{
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 900;
    const int nKeystone[6] = {-320, -240, 320, -240, -300, 200};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    return config;
}

// Checks that the corrected lines of svg are the rows and columns of the grid
// with nStep, each vertex CoordCorrect of its sample point.
void ExpectLinesMatch(const SSvg& svg, const SConfig& config, int nStep)
{
    CVelmar velmar = LoadedFrom(config);
    const std::vector<const SElement*> vecRoots = svg.All("svg");
    ASSERT_EQ(vecRoots.size(), 1u);
    const int nSpacing = std::atoi(vecRoots[0]->attributes.at("data-sample-spacing").c_str());
    ASSERT_GT(nSpacing, 0);
    // Dense: at least a hundred samples along the longer side.
    EXPECT_LE(nSpacing, std::max(config.nWidth, config.nHeight) / 100);

    std::vector<int> vecRows;
    std::vector<int> vecColumns;
    for (const SElement* pLine : svg.All("polyline"))
    {
        const auto itY = pLine->attributes.find("data-y");
        const auto itX = pLine->attributes.find("data-x");
        ASSERT_TRUE((itY == pLine->attributes.end()) != (itX == pLine->attributes.end()));
        const bool bRow = itY != pLine->attributes.end();
        const int nAt = std::atoi((bRow ? itY : itX)->second.c_str());
        (bRow ? vecRows : vecColumns).push_back(nAt);
        const std::vector<POINT> vecPoints = ParsePoints(pLine->attributes.at("points"));
        const std::vector<int> vecSamples = Positions(bRow ? config.nWidth : config.nHeight, nSpacing);
        ASSERT_EQ(vecPoints.size(), vecSamples.size()) << (bRow ? "row " : "column ") << nAt;
        for (std::size_t i = 0; i < vecSamples.size(); ++i)
        {
            const POINT source = bRow ? Pt(vecSamples[i], nAt) : Pt(nAt, vecSamples[i]);
            ASSERT_EQ(vecPoints[i], velmar.CoordCorrect(source)) << "sample " << source;
        }
    }
    EXPECT_EQ(vecRows, Positions(config.nHeight, nStep));
    EXPECT_EQ(vecColumns, Positions(config.nWidth, nStep));
}

TEST(ToolGrid, CorrectedLinesMatchCoordCorrect)
{
    const SConfig config = BusyConfig();
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(config));
    const SToolResult result = RunTool({"grid", "--step", "100"});
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    const SSvg svg = ParseSvg(result.strOut);
    ASSERT_TRUE(svg.bWellFormed) << svg.strError;
    ExpectLinesMatch(svg, config, 100);

    // The view box takes in the image and every corrected point.
    const std::vector<double> vecBox = ParseNumbers(svg.All("svg")[0]->attributes.at("viewBox"));
    ASSERT_EQ(vecBox.size(), 4u);
    for (const SElement* pLine : svg.All("polyline"))
        for (const POINT& pt : ParsePoints(pLine->attributes.at("points")))
        {
            EXPECT_GE(pt.x, vecBox[0]);
            EXPECT_GE(pt.y, vecBox[1]);
            EXPECT_LE(pt.x, vecBox[0] + vecBox[2]);
            EXPECT_LE(pt.y, vecBox[1] + vecBox[3]);
        }
    EXPECT_LE(vecBox[0], 0.0);
    EXPECT_LE(vecBox[1], 0.0);
    EXPECT_GE(vecBox[0] + vecBox[2], 640.0);

    // The centre and the three keystone points are marked.
    EXPECT_EQ(svg.All("circle").size(), 3u);
    bool bCentre = false;
    for (const SElement* pPath : svg.All("path"))
        bCentre = bCentre || pPath->attributes.at("class") == "centre";
    EXPECT_TRUE(bCentre);
}

TEST(ToolGrid, DefaultStepAndOutputFileBesideTheUser)
{
    // The parameter file is read from another folder; --out is relative to
    // the folder the tool was started in.
    const SConfig config = BusyConfig();
    CScratchFolder folder;
    fs::create_directory("cal");
    folder.Write("cal/camera 2.ini", ParamFileText(config));
    const SToolResult result = RunTool({"grid", "--file", "cal/camera 2.ini", "--out", "picture.svg"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    EXPECT_EQ(result.strOut, "");
    const SSvg svg = ParseSvg(ReadFileBytes("picture.svg"));
    ASSERT_TRUE(svg.bWellFormed) << svg.strError;
    // A tenth of the shorter side: 48.
    ExpectLinesMatch(svg, config, 48);
    // The legend names the file and the main parameters.
    std::string strText;
    for (const SElement* pText : svg.All("text"))
        strText += pText->strText + "\n";
    EXPECT_NE(strText.find("velmar grid: cal/camera 2.ini\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find("640 x 480 pixels, grid every 48 pixels"), std::string::npos) << strText;
    EXPECT_NE(strText.find("rotation 30 degrees, sphere radius 900, projection distance 1000"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find("A (-320, -240), B (320, -240), C (-300, 200)"), std::string::npos) << strText;
}

TEST(ToolGrid, FileNamesAreEscapedInTheLegend)
{
    const struct
    {
        const char* pszFile;
        const char* pszShown;
    } cases[] = {
        {"a&b<c>'\"d.ini", "a&b<c>'\"d.ini"},
        {"]]>&amp;.ini", "]]>&amp;.ini"},
        {"\xFF\xFE.ini", "\xEF\xBF\xBD\xEF\xBF\xBD.ini"},
        {"\x01.ini", "\xEF\xBF\xBD.ini"},
        {"参数.ini", "参数.ini"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        folder.Write(c.pszFile, ParamFileText(SConfig()));
        const SToolResult result = RunTool({"grid", "--step", "160", "--file", c.pszFile});
        ASSERT_EQ(result.nExitCode, 0) << c.pszShown << "\n" << result.strErr;
        const SSvg svg = ParseSvg(result.strOut);
        ASSERT_TRUE(svg.bWellFormed) << c.pszShown << ": " << svg.strError;
        const std::vector<const SElement*> vecTitles = svg.All("title");
        ASSERT_EQ(vecTitles.size(), 1u);
        EXPECT_EQ(vecTitles[0]->strText, std::string("velmar grid: ") + c.pszShown);
    }
}

TEST(ToolGrid, PointsFarOutsideDoNotShrinkThePicture)
{
    // A keystone point at the centre: the plane reaches the projection point
    // and points near the centre row fly off toward the 32-bit limits.
    SConfig config;
    const int nKeystone[6] = {-320, -240, 320, -240, 0, 0};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(config));
    const SToolResult result = RunTool({"grid"});
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const SSvg svg = ParseSvg(result.strOut);
    ASSERT_TRUE(svg.bWellFormed) << svg.strError;
    ExpectLinesMatch(svg, config, 48);
    const std::vector<double> vecBox = ParseNumbers(svg.All("svg")[0]->attributes.at("viewBox"));
    ASSERT_EQ(vecBox.size(), 4u);
    EXPECT_LT(vecBox[2], 4.0 * 640);
    EXPECT_LT(vecBox[3], 5.0 * 480);
    std::string strText;
    for (const SElement* pText : svg.All("text"))
        strText += pText->strText + "\n";
    EXPECT_NE(strText.find("some corrected points lie beyond the picture"), std::string::npos) << strText;
}

TEST(ToolGrid, Failures)
{
    CScratchFolder folder;
    SConfig empty;
    empty.nWidth = 0;
    empty.nHeight = 0;
    folder.Write("empty.ini", ParamFileText(empty));
    const std::string strParams = ParamFileText(SConfig());
    folder.Write("p.ini", strParams);
    const struct
    {
        std::vector<std::string> vecArgs;
        int nExit;
        const char* pszError;
    } cases[] = {
        {{"grid", "--file", "absent.ini"}, 2,
         "velmar grid: absent.ini: cannot open: No such file or directory\n"},
        {{"grid", "--file", "empty.ini"}, 1, "velmar grid: empty.ini: the image is 0 x 0, there is nothing to draw\n"},
        {{"grid", "--file", "p.ini", "--out", "p.ini"}, 2,
         "velmar grid: p.ini: the picture would overwrite the parameter file\n"},
        {{"grid", "--file", "p.ini", "--out", "./p.ini"}, 2,
         "velmar grid: ./p.ini: the picture would overwrite the parameter file\n"},
        {{"grid", "--file", "p.ini", "--out", "no/such/folder.svg"}, 2,
         "velmar grid: no/such/folder.svg: cannot write: No such file or directory\n"},
        {{"grid", "--file", "p.ini", "--step", "1"}, 0, ""},
    };
    for (const auto& c : cases)
    {
        const SToolResult result = RunTool(c.vecArgs);
        EXPECT_EQ(result.nExitCode, c.nExit) << c.pszError << result.strErr;
        EXPECT_EQ(result.strErr, c.pszError);
        if (c.nExit != 0)
            EXPECT_EQ(result.strOut, "");
    }
    EXPECT_EQ(ReadFileBytes("p.ini"), strParams);
}

} // namespace
