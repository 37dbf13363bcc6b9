// velmar grid: the SVG is parsed by an XML parser, and every vertex of every
// corrected line is compared with CoordCorrect at its sample point.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <expat.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Under the sanitizers, fontconfig's cache, which grid --png leaves to the
// end of the process, is no leak of the tool's. Set before any test runs the
// tool; the variable means nothing to the other builds.
const int g_nLeakOptions = setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" VELMAR_LSAN_SUPPRESSIONS, 1);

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
    int nKeystones = 0;
    for (const SElement* pCircle : svg.All("circle"))
        nKeystones += pCircle->attributes.count("class") != 0 && pCircle->attributes.at("class") == "keystone";
    EXPECT_EQ(nKeystones, 3);
    bool bCentre = false;
    for (const SElement* pPath : svg.All("path"))
        bCentre = bCentre || (pPath->attributes.count("class") != 0 && pPath->attributes.at("class") == "centre");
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
    EXPECT_NE(strText.find("image 640 x 480 pixels; grid every 48 pixels"), std::string::npos) << strText;
    EXPECT_NE(strText.find("rotation 30 degrees; sphere radius 900 pixels; projection distance 1000 pixels"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find("A (-320, -240), B (320, -240), C (-300, 200)"), std::string::npos) << strText;

    // The largest displacement: its end is CoordCorrect of its start, and no
    // point of the lattice that the legend names moves farther.
    int nFromX = 0, nFromY = 0, nToX = 0, nToY = 0, nLattice = 0;
    double dLength = 0.0;
    const std::size_t nAt = strText.find("the largest displacement, ");
    ASSERT_NE(nAt, std::string::npos) << strText;
    std::string strLargest = strText.substr(nAt);
    std::replace(strLargest.begin(), strLargest.end(), '\n', ' ');
    ASSERT_EQ(std::sscanf(strLargest.c_str(),
                          "the largest displacement, %lf pixels, from (%d, %d) to (%d, %d) (image sampled every %d",
                          &dLength, &nFromX, &nFromY, &nToX, &nToY, &nLattice),
              6)
        << strLargest;
    CVelmar velmar = LoadedFrom(config);
    EXPECT_EQ(velmar.CoordCorrect(Pt(nFromX, nFromY)), Pt(nToX, nToY));
    EXPECT_NEAR(dLength, std::hypot(nToX - nFromX, nToY - nFromY), 0.05);
    double dLargest = 0.0;
    for (int nY : Positions(480, nLattice))
        for (int nX : Positions(640, nLattice))
        {
            const POINT to = velmar.CoordCorrect(Pt(nX, nY));
            dLargest = std::max(dLargest, std::hypot(to.x - nX, to.y - nY));
        }
    EXPECT_NEAR(dLength, dLargest, 0.05);
    EXPECT_GT(dLength, 1.0);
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
        // A right-to-left override would show "evil\u202Egnp.ini" as "evilini.png".
        {"evil\xE2\x80\xAE" "gnp.ini", "evil\xEF\xBF\xBD" "gnp.ini"},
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

// The failures, each with its one line and status, and the steps at the
// ends of the range: cases of tests/cli/grid.cases.

// --png alone writes no SVG to standard output.
TEST(ToolGrid, PngAloneWritesNoSvg)
{
    CScratchFolder folder;
    folder.Write("p.ini", ParamFileText(SConfig()));
    const SToolResult result = RunTool({"grid", "--file", "p.ini", "--png", "only.png"});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(ReadFileBytes("only.png").compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// An RGB image read with libpng; empty when the file is no PNG.
struct SImage
{
    int nWidth = 0;
    int nHeight = 0;
    std::vector<unsigned char> vecRgb;

    const unsigned char* At(int nX, int nY) const
    {
        return &vecRgb[(static_cast<std::size_t>(nY) * static_cast<std::size_t>(nWidth) +
                        static_cast<std::size_t>(nX)) * 3];
    }
};

SImage ReadPng(const std::string& strPath)
{
    SImage image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, strPath.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> vecRgb(PNG_IMAGE_SIZE(png));
    png_color white = {255, 255, 255};
    if (!png_image_finish_read(&png, &white, vecRgb.data(), 0, nullptr))
        return image;
    image.nWidth = static_cast<int>(png.width);
    image.nHeight = static_cast<int>(png.height);
    image.vecRgb = std::move(vecRgb);
    return image;
}

bool IsRed(const unsigned char* p)
{
    return p[0] > 140 && p[1] < 120 && p[2] < 120;
}

bool IsBlue(const unsigned char* p)
{
    return p[2] > 120 && p[0] < 110 && p[2] > p[1];
}

bool IsDark(const unsigned char* p)
{
    return p[0] < 110 && p[1] < 110 && p[2] < 110;
}

// Whether a pixel within nReach of (nX, nY) has the colour.
bool Near(const SImage& image, double dX, double dY, bool (*pfnColour)(const unsigned char*), int nReach = 2)
{
    const int nX = static_cast<int>(dX);
    const int nY = static_cast<int>(dY);
    for (int j = nY - nReach; j <= nY + nReach; ++j)
        for (int i = nX - nReach; i <= nX + nReach; ++i)
            if (i >= 0 && j >= 0 && i < image.nWidth && j < image.nHeight && pfnColour(image.At(i, j)))
                return true;
    return false;
}

// The legend's text elements, in order.
std::vector<const SElement*> LegendTexts(const SSvg& svg)
{
    std::vector<const SElement*> vecLegend;
    bool bInLegend = false;
    for (const SElement& element : svg.vecElements)
    {
        if (element.strName == "g")
            bInLegend = element.attributes.count("class") != 0 && element.attributes.at("class") == "legend";
        else if (bInLegend && element.strName == "text")
            vecLegend.push_back(&element);
    }
    return vecLegend;
}

// Every line of the legend shows dark text inside the rendered picture, and
// its first lines together give "velmar grid: " and the file name.
void ExpectLegendInside(const SSvg& svg, const SImage& image, const std::string& strName)
{
    const SElement& root = *svg.All("svg")[0];
    const std::vector<double> vecBox = ParseNumbers(root.attributes.at("viewBox"));
    ASSERT_EQ(vecBox.size(), 4u);
    const double dScale = std::atof(root.attributes.at("width").c_str()) / vecBox[2];
    const std::vector<const SElement*> vecLegend = LegendTexts(svg);
    ASSERT_GT(vecLegend.size(), 3u);
    std::string strShownName;
    for (const SElement* pText : vecLegend)
    {
        strShownName += pText->strText;
        if (strShownName.size() >= strName.size() + 13)
            break;
    }
    EXPECT_EQ(strShownName, "velmar grid: " + strName);
    const double dFont = std::atof(svg.All("g").back()->attributes.at("font-size").c_str());
    for (const SElement* pText : vecLegend)
    {
        const double dBaseline = (std::atof(pText->attributes.at("y").c_str()) - vecBox[1]) * dScale;
        const int nTop = static_cast<int>(dBaseline - dFont * dScale * 0.7);
        const int nBottom = static_cast<int>(dBaseline);
        ASSERT_GE(nTop, 0) << pText->strText;
        ASSERT_LT(nBottom, image.nHeight) << pText->strText;
        int nDark = 0;
        int nRightmost = 0;
        for (int j = nTop; j <= nBottom; ++j)
            for (int i = 0; i < image.nWidth; ++i)
                if (IsDark(image.At(i, j)))
                {
                    ++nDark;
                    nRightmost = std::max(nRightmost, i);
                }
        EXPECT_GT(nDark, 20) << pText->strText;
        EXPECT_LT(nRightmost, image.nWidth - 2) << "runs out of the picture: " << pText->strText;
    }
}

TEST(ToolGrid, TheRenderedPictureShowsTheLinesWhereCoordCorrectPutsThem)
{
    const SConfig config = BusyConfig();
    CScratchFolder folder;
    // A name far longer than a legend line: the legend wraps it.
    const std::string strName = "a calibration of the left camera of the second line, taken on a "
                                "rainy morning after the lens was cleaned twice.ini";
    folder.Write(strName, ParamFileText(config));
    const SToolResult result =
        RunTool({"grid", "--file", strName, "--step", "96", "--out", "p.svg", "--png", "p.png"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    ASSERT_EQ(std::system((std::string(VELMAR_RSVG_CONVERT) + " -o rendered.png p.svg").c_str()), 0);
    const SImage image = ReadPng("rendered.png");
    ASSERT_GT(image.nWidth, 0) << "rsvg-convert wrote no PNG";

    const SSvg svg = ParseSvg(ReadFileBytes("p.svg"));
    ASSERT_TRUE(svg.bWellFormed) << svg.strError;
    const SElement& root = *svg.All("svg")[0];
    const std::vector<double> vecBox = ParseNumbers(root.attributes.at("viewBox"));
    ASSERT_EQ(vecBox.size(), 4u);
    const double dScale = std::atof(root.attributes.at("width").c_str()) / vecBox[2];
    EXPECT_NEAR(image.nWidth, std::atof(root.attributes.at("width").c_str()), 1.0);
    EXPECT_NEAR(image.nHeight, std::atof(root.attributes.at("height").c_str()), 1.0);

    // The corrected rows in red and columns in blue, at the pixels of the
    // library's results for points along the grid lines (away from the
    // crossings, where the other colour may lie on top).
    CVelmar velmar = LoadedFrom(config);
    int nChecked = 0;
    int nFound = 0;
    for (int nAt = 0; nAt <= 480; nAt += 96)
        for (int nAlong = 24; nAlong < 640; nAlong += 96)
        {
            const POINT pt = velmar.CoordCorrect(Pt(nAlong, nAt));
            nFound += Near(image, (pt.x - vecBox[0]) * dScale, (pt.y - vecBox[1]) * dScale, IsRed);
            ++nChecked;
        }
    for (int nAt = 0; nAt <= 640; nAt += 96)
        for (int nAlong = 24; nAlong < 480; nAlong += 96)
        {
            const POINT pt = velmar.CoordCorrect(Pt(nAt, nAlong));
            nFound += Near(image, (pt.x - vecBox[0]) * dScale, (pt.y - vecBox[1]) * dScale, IsBlue);
            ++nChecked;
        }
    EXPECT_GE(nFound, nChecked * 9 / 10) << nFound << " of " << nChecked << " points found";

    // The legend: dark text on every line, wrapped so that it stays inside
    // the picture, the long name in several lines that together give it.
    ExpectLegendInside(svg, image, strName);

    // --png renders the same picture.
    const SImage png = ReadPng("p.png");
    ASSERT_EQ(png.nWidth, image.nWidth);
    ASSERT_EQ(png.nHeight, image.nHeight);
    long long nDifferent = 0;
    for (std::size_t i = 0; i < png.vecRgb.size(); ++i)
        nDifferent += std::abs(static_cast<int>(png.vecRgb[i]) - static_cast<int>(image.vecRgb[i])) > 64;
    EXPECT_LT(nDifferent, static_cast<long long>(png.vecRgb.size() / 100));
}

TEST(ToolGrid, LongNamesOfWideCharactersStayInsideThePicture)
{
    // Capitals and digits are wider than the average letter, and a name
    // without spaces can only be broken inside it.
    const std::string strNames[] = {
        std::string(150, 'W') + ".ini",
        "CAM07_STATION_12_LEFT_2026-12-22T08-30-15Z_" + std::string(60, 'M') + "_0123456789.ini",
        std::string(120, 'm') + ".ini",
    };
    for (const std::string& strName : strNames)
    {
        CScratchFolder folder;
        folder.Write(strName, ParamFileText(SConfig()));
        const SToolResult result = RunTool({"grid", "--file", strName, "--step", "160", "--out", "p.svg"});
        ASSERT_EQ(result.nExitCode, 0) << result;
        ASSERT_EQ(std::system((std::string(VELMAR_RSVG_CONVERT) + " -o rendered.png p.svg").c_str()), 0);
        const SImage image = ReadPng("rendered.png");
        ASSERT_GT(image.nWidth, 0) << "rsvg-convert wrote no PNG";
        const SSvg svg = ParseSvg(ReadFileBytes("p.svg"));
        ASSERT_TRUE(svg.bWellFormed) << svg.strError;
        ExpectLegendInside(svg, image, strName);
    }
}

TEST(ToolGrid, TheLegendMarksWhatTheLibraryTakesInstead)
{
    CScratchFolder folder;
    // The spherical stage off, C's coordinates missing (the library takes
    // B's), a projection distance of 0.
    const char* pszValues[15] = {"640", "480", "0", "0", "0", "-320", "-240", "320",
                                 "-240", nullptr, nullptr, "0", "0", "1", "1"};
    folder.WriteParams(ParamFileText(pszValues));
    const SToolResult result = RunTool({"grid"});
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const SSvg svg = ParseSvg(result.strOut);
    ASSERT_TRUE(svg.bWellFormed) << svg.strError;
    std::string strText;
    for (const SElement* pText : svg.All("text"))
        strText += pText->strText + " ";
    for (const char* pszPart : {"rotation off (angle 0)", "spherical stage off (radius 0)",
                                "C (320*,", "-240*)", "* not read from the file: the previous point's",
                                "2 of 15 parameters missing", "warning: the keystone points A, B and C lie",
                                "the largest displacement, 0 pixels", "x (pixels)", "y (pixels)",
                                // pixel ticks every 100 along both edges
                                "0 100 200 300 400 500 600 0 100 200 300 400 480 "})
        EXPECT_NE(strText.find(pszPart), std::string::npos) << pszPart << "\n" << strText;
}

} // namespace
