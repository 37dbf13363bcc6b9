// velmar invert, warp and remap, run on parameter files and images that the
// tests write. Raw points are checked with CoordCorrect and a brute force,
// warped images against CoordCorrect of marked pixels, the maps (read back
// by NumPy) against the continuous inverse.
#include "Inverse.h"
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// 160 x 120 with every stage on: a small rotation, a sphere whose rim lies
// beyond the corners, and a tilted keystone plane that magnifies the bottom.
SConfig ChainConfig()
{
    SConfig config;
    config.nWidth = 160;
    config.nHeight = 120;
    config.fAngle = 4.0f;
    config.nRadius = 220;
    config.nDistance = 1000;
    const int nKeystone[6] = {-80, -60, 80, -60, -40, 30};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    return config;
}

// The keystone points farther out than the corners: the plane lies below
// the image and every point moves halfway to the centre, so each corrected
// point near the centre comes from four raw points.
SConfig HalvingConfig()
{
    SConfig config;
    config.nWidth = 160;
    config.nHeight = 120;
    const int nKeystone[6] = {200, 0, 0, 200, -200, 0};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    return config;
}

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine))
        vecLines.push_back(strLine);
    return vecLines;
}

// All raw points of a window that CoordCorrect maps to each corrected point.
std::map<std::pair<int, int>, std::vector<POINT>> BruteForce(CVelmar& velmar, int nX0, int nY0, int nX1, int nY1)
{
    std::map<std::pair<int, int>, std::vector<POINT>> mapSources;
    for (int y = nY0; y < nY1; ++y)
        for (int x = nX0; x < nX1; ++x)
        {
            const POINT pt = velmar.CoordCorrect(Pt(x, y));
            mapSources[{pt.x, pt.y}].push_back(Pt(x, y));
        }
    return mapSources;
}

bool ParsePoint(const std::string& strLine, POINT& pt)
{
    std::istringstream in(strLine);
    return static_cast<bool>(in >> pt.x >> pt.y);
}

TEST(ToolInvert, EachCorrectedPointGetsARawPointOrStarsAsTheBruteForceHasIt)
{
    CScratchFolder folder;
    for (const SConfig& config : {ChainConfig(), HalvingConfig()})
    {
        folder.Write("cal.ini", ParamFileText(config));
        CVelmar velmar = LoadedFrom(config);
        const auto mapSources = BruteForce(velmar, -160, -120, 320, 240);
        velmar::SContinuousChain chain;
        velmar::PrepareContinuous(velmar, chain);

        // A band of rows of the image, as lines of "X Y".
        std::string strInput;
        std::vector<POINT> vecTargets;
        for (int y = 50; y < 120; y += 7)
            for (int x = 0; x < 160; ++x)
            {
                vecTargets.push_back(Pt(x, y));
                strInput += std::to_string(x) + " " + std::to_string(y) + "\n";
            }
        const SToolResult result = RunTool({"invert", "--file", "cal.ini"}, strInput);
        ASSERT_EQ(result.nExitCode, 0) << result;
        const std::vector<std::string> vecLines = Lines(result.strOut);
        ASSERT_EQ(vecLines.size(), vecTargets.size());
        int nStars = 0, nChoices = 0;
        for (std::size_t i = 0; i < vecTargets.size(); ++i)
        {
            const POINT& target = vecTargets[i];
            const auto it = mapSources.find({target.x, target.y});
            if (it == mapSources.end())
            {
                EXPECT_EQ(vecLines[i], "* *") << target;
                ++nStars;
                continue;
            }
            POINT raw;
            ASSERT_TRUE(ParsePoint(vecLines[i], raw)) << vecLines[i];
            EXPECT_EQ(velmar.CoordCorrect(raw), target) << raw;
            // Of several raw points, the one nearest the continuous inverse.
            double dX, dY;
            ASSERT_NE(velmar::InverseContinuous(chain, target.x, target.y, dX, dY), velmar::kInverseUndefined);
            for (const POINT& other : it->second)
                EXPECT_LE(std::hypot(raw.x - dX, raw.y - dY), std::hypot(other.x - dX, other.y - dY)) << target;
            nChoices += it->second.size() > 1;
        }
        // The magnified rows have holes; the halved image has several raw
        // points for every corrected one.
        EXPECT_GT(nStars + nChoices, 50);
    }
}

TEST(ToolInvert, NearestFindsTheClosestCorrectionAroundTheContinuousInverse)
{
    CScratchFolder folder;
    folder.Write("cal.ini", ParamFileText(ChainConfig()));
    CVelmar velmar = LoadedFrom(ChainConfig());
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    std::vector<std::string> vecArgs = {"invert", "--file", "cal.ini", "--nearest"};
    std::vector<POINT> vecTargets;
    for (int x = 0; x < 160; x += 3)
    {
        vecTargets.push_back(Pt(x, 118));
        vecArgs.push_back(std::to_string(x) + ",118");
    }
    const SToolResult result = RunTool(vecArgs);
    ASSERT_EQ(result.nExitCode, 0) << result;
    const std::vector<std::string> vecLines = Lines(result.strOut);
    ASSERT_EQ(vecLines.size(), vecTargets.size());
    for (std::size_t i = 0; i < vecTargets.size(); ++i)
    {
        POINT raw;
        ASSERT_TRUE(ParsePoint(vecLines[i], raw)) << vecLines[i];
        double dX, dY;
        ASSERT_NE(velmar::InverseContinuous(chain, vecTargets[i].x, vecTargets[i].y, dX, dY),
                  velmar::kInverseUndefined);
        const int nCx = static_cast<int>(std::floor(dX + 0.5)), nCy = static_cast<int>(std::floor(dY + 0.5));
        EXPECT_LE(std::abs(raw.x - nCx), 4);
        EXPECT_LE(std::abs(raw.y - nCy), 4);
        auto Miss = [&](const POINT& pt) {
            const POINT q = velmar.CoordCorrect(pt);
            return std::hypot(q.x - vecTargets[i].x, q.y - vecTargets[i].y);
        };
        for (int y = nCy - 4; y <= nCy + 4; ++y)
            for (int x = nCx - 4; x <= nCx + 4; ++x)
                EXPECT_LE(Miss(raw), Miss(Pt(x, y))) << vecTargets[i];
    }
}

// invert reads its lines as correct does (the same line loop): what matters
// here is that every line gets its own output line, in order.
TEST(ToolInvert, OneOutputLineForEveryInputLine)
{
    CScratchFolder folder;
    folder.Write("cal.ini", ParamFileText(HalvingConfig()));
    CVelmar velmar = LoadedFrom(HalvingConfig());
    // A byte-order mark, CRLF, a tab, "X,Y" and "X, Y"; a blank and a comment
    // line, written as they are; lines that are no points, which get "* *"
    // each.
    const std::string strInput =
        "\xEF\xBB\xBF" "80 60\r\n90\t65\n100,70\n 110 , 75 \nnope\n\n# raw\n1 2 3\n120 80";
    const SToolResult result = RunTool({"invert", "--file", "cal.ini"}, strInput);
    EXPECT_EQ(result.nExitCode, 1) << result;
    const std::vector<std::string> vecLines = Lines(result.strOut);
    ASSERT_EQ(vecLines.size(), 9u) << result;
    const int nTargets[][2] = {{80, 60}, {90, 65}, {100, 70}, {110, 75}};
    for (int i = 0; i < 4; ++i)
    {
        POINT raw;
        ASSERT_TRUE(ParsePoint(vecLines[i], raw)) << vecLines[i];
        EXPECT_EQ(velmar.CoordCorrect(raw), Pt(nTargets[i][0], nTargets[i][1]));
    }
    EXPECT_EQ(vecLines[4], "* *");
    EXPECT_EQ(vecLines[5], "");
    EXPECT_EQ(vecLines[6], "# raw");
    EXPECT_EQ(vecLines[7], "* *");
    POINT raw;
    ASSERT_TRUE(ParsePoint(vecLines[8], raw));
    EXPECT_EQ(velmar.CoordCorrect(raw), Pt(120, 80));
    // The halving file's raw point of (120, 80) is (160, 100), just beyond
    // the raw image's last column: marked on its own line.
    EXPECT_EQ(vecLines[8], "160 100 outside");
    EXPECT_EQ(result.strErr,
              "velmar invert: line 5: not a point X Y of 32-bit integers: \"nope\"\n"
              "velmar invert: line 8: not a point X Y of 32-bit integers: \"1 2 3\"\n"
              "velmar invert: 2 lines rejected\n"
              "velmar invert: 1 raw point lies outside the raw image (marked \"outside\")\n");

    // Arguments, with --echo: the point given before its raw point, "* * * *"
    // for one that is none.
    const SToolResult echo = RunTool({"invert", "--file", "cal.ini", "--echo", "80,60", "x"});
    EXPECT_EQ(echo.nExitCode, 1) << echo;
    const std::vector<std::string> vecEcho = Lines(echo.strOut);
    ASSERT_EQ(vecEcho.size(), 2u) << echo;
    EXPECT_EQ(vecEcho[0], "80 60 " + vecLines[0]);
    EXPECT_EQ(vecEcho[1], "* * * *");
    EXPECT_EQ(echo.strErr,
              "velmar invert: argument 2: not a point X,Y of 32-bit integers: \"x\"\n"
              "velmar invert: 1 argument rejected\n");
}

// ---------------------------------------------------------------------------
// Images.

struct SPixels
{
    int nWidth = 0;
    int nHeight = 0;
    int nChannels = 0;
    std::vector<unsigned char> vecBytes;
    unsigned char* At(int x, int y) { return &vecBytes[(static_cast<std::size_t>(y) * nWidth + x) * nChannels]; }
};

void WritePngFile(const std::string& strPath, const SPixels& image, png_uint_32 nFormat,
                  const void* pColormap = nullptr, int nColormapEntries = 0)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.nWidth;
    png.height = image.nHeight;
    png.format = nFormat;
    png.colormap_entries = nColormapEntries;
    ASSERT_TRUE(png_image_write_to_file(&png, strPath.c_str(), 0, image.vecBytes.data(), 0, pColormap))
        << png.message;
}

SPixels ReadPngFile(const std::string& strPath, png_uint_32 nFormat, int nChannels)
{
    SPixels image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&png, strPath.c_str())) << strPath;
    png.format = nFormat;
    image.nWidth = png.width;
    image.nHeight = png.height;
    image.nChannels = nChannels;
    image.vecBytes.resize(PNG_IMAGE_SIZE(png));
    EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.vecBytes.data(), 0, nullptr)) << png.message;
    return image;
}

// A checkerboard of 8-pixel squares in two greys with red marks every 24
// pixels, each a marked pixel and its eight neighbours (so that nearest
// sampling, which skips single pixels where it shrinks or turns the image,
// keeps every mark); the marked pixels are returned.
SPixels TestFrame(int nWidth, int nHeight, std::vector<POINT>& vecMarks)
{
    SPixels image;
    image.nWidth = nWidth;
    image.nHeight = nHeight;
    image.nChannels = 3;
    image.vecBytes.resize(static_cast<std::size_t>(nWidth) * nHeight * 3);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
        {
            const unsigned char nGrey = ((x / 8 + y / 8) % 2) != 0 ? 200 : 60;
            unsigned char* p = image.At(x, y);
            p[0] = p[1] = p[2] = nGrey;
        }
    for (int y = 12; y < nHeight - 8; y += 24)
        for (int x = 12; x < nWidth - 8; x += 24)
        {
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    unsigned char* p = image.At(x + i, y + j);
                    p[0] = 255;
                    p[1] = 0;
                    p[2] = 0;
                }
            vecMarks.push_back(Pt(x, y));
        }
    return image;
}

// How red a pixel of the warped image is: none for the greys, 255 for a mark.
double Redness(SPixels& image, int x, int y)
{
    const unsigned char* p = image.At(x, y);
    return p[3] == 0 ? 0.0 : std::max(0, static_cast<int>(p[0]) - static_cast<int>(p[1]));
}

struct SWarpCase
{
    const char* pszName;
    SConfig config;
    // How far, on each axis, the library's integer result may lie from the
    // continuous chain: each stage truncates by less than a pixel, and the
    // later stages carry that on.
    double dTruncation;
};

std::vector<SWarpCase> WarpCases()
{
    SConfig rotation = ChainConfig();
    rotation.nRadius = 0;
    const int nFlat[6] = {-80, -60, 80, -60, -80, 60};
    std::copy(nFlat, nFlat + 6, rotation.nKeystone);
    SConfig sphere = rotation;
    sphere.fAngle = 0.0f;
    sphere.nRadius = 110;
    SConfig keystone = ChainConfig();
    keystone.fAngle = 0.0f;
    keystone.nRadius = 0;
    return {{"rotation", rotation, 1.0}, {"sphere", sphere, 1.0}, {"keystone", keystone, 1.0},
            {"chain", ChainConfig(), 3.0}};
}

TEST(ToolWarp, MarksLandWhereCoordCorrectSendsThem)
{
    CScratchFolder folder;
    for (const SWarpCase& c : WarpCases())
    {
        const SConfig& config = c.config;
        folder.Write("cal.ini", ParamFileText(config));
        std::vector<POINT> vecMarks;
        WritePngFile("raw.png", TestFrame(config.nWidth, config.nHeight, vecMarks), PNG_FORMAT_RGB);
        CVelmar velmar = LoadedFrom(config);
        velmar::SContinuousChain chain;
        velmar::PrepareContinuous(velmar, chain);

        for (const char* pszMode : {"bilinear", "--nearest"})
        {
            std::vector<std::string> vecArgs = {"warp", "--file", "cal.ini", "raw.png", "out.png"};
            if (std::string(pszMode) != "bilinear")
                vecArgs.insert(vecArgs.begin() + 3, pszMode);
            const SToolResult result = RunTool(vecArgs);
            ASSERT_EQ(result.nExitCode, 0) << result;
            SPixels out = ReadPngFile("out.png", PNG_FORMAT_RGBA, 4);
            ASSERT_EQ(out.nWidth, config.nWidth);
            ASSERT_EQ(out.nHeight, config.nHeight);

            // Each mark's red, weighted, around where the library sends it:
            // its centre lies where the continuous chain sends the mark, and
            // so within the truncations of CoordCorrect's result; nothing red
            // lies elsewhere.
            std::vector<bool> vecClaimed(out.vecBytes.size() / 4, false);
            // A mark grows to at most 3 pixels times the magnification (3 at
            // the bottom of the chain's image).
            const int kReach = 8;
            int nSeen = 0;
            for (const POINT& mark : vecMarks)
            {
                const POINT q = velmar.CoordCorrect(mark);
                double dSum = 0, dX = 0, dY = 0;
                for (int y = q.y - kReach; y <= q.y + kReach; ++y)
                    for (int x = q.x - kReach; x <= q.x + kReach; ++x)
                    {
                        if (x < 0 || y < 0 || x >= out.nWidth || y >= out.nHeight)
                            continue;
                        const double dRed = Redness(out, x, y);
                        dSum += dRed;
                        dX += dRed * x;
                        dY += dRed * y;
                        vecClaimed[static_cast<std::size_t>(y) * out.nWidth + x] = true;
                    }
                if (q.x < kReach || q.y < kReach || q.x >= out.nWidth - kReach || q.y >= out.nHeight - kReach)
                    continue;
                ASSERT_GT(dSum, 100) << c.pszName << " " << pszMode << ": no red near " << q << " for " << mark;
                dX /= dSum;
                dY /= dSum;
                // Nearest sampling moves each edge of the mark by up to half
                // a pixel; bilinear sampling keeps its centre, up to the
                // perspective of the keystone stage, which shifts the centre
                // of a magnified mark by a fraction of a pixel.
                const double dSampling = std::string(pszMode) == "bilinear" ? 0.4 : 0.6;
                EXPECT_LE(std::abs(dX - q.x), c.dTruncation + dSampling) << c.pszName << " " << pszMode << ": the mark at "
                                                             << mark << " is centred at x " << dX << ", not " << q;
                EXPECT_LE(std::abs(dY - q.y), c.dTruncation + dSampling) << c.pszName << " " << pszMode << ": the mark at "
                                                             << mark << " is centred at y " << dY << ", not " << q;
                double dForwardX, dForwardY;
                ASSERT_TRUE(velmar::ForwardContinuous(chain, mark.x, mark.y, dForwardX, dForwardY));
                EXPECT_LE(std::abs(dX - dForwardX), dSampling) << c.pszName << " " << pszMode << ": " << mark;
                EXPECT_LE(std::abs(dY - dForwardY), dSampling)
                    << c.pszName << " " << pszMode << ": the mark at " << mark;
                ++nSeen;
            }
            EXPECT_GE(nSeen, 12) << c.pszName;
            for (int y = kReach; y < out.nHeight - kReach; ++y)
                for (int x = kReach; x < out.nWidth - kReach; ++x)
                    if (!vecClaimed[static_cast<std::size_t>(y) * out.nWidth + x])
                        EXPECT_LT(Redness(out, x, y), 40) << c.pszName << " " << pszMode << " at " << Pt(x, y);
        }
    }
}

TEST(ToolWarp, ExactGivesEachPixelARawPixelThatCorrectsToIt)
{
    CScratchFolder folder;
    const SConfig config = ChainConfig();
    folder.Write("cal.ini", ParamFileText(config));
    std::vector<POINT> vecMarks;
    SPixels raw = TestFrame(config.nWidth, config.nHeight, vecMarks);
    WritePngFile("raw.png", raw, PNG_FORMAT_RGB);
    const SToolResult result = RunTool({"warp", "--file", "cal.ini", "--exact", "raw.png", "out.png"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    SPixels out = ReadPngFile("out.png", PNG_FORMAT_RGBA, 4);

    // The raw pixels that the library's integer results put at each pixel;
    // a pixel without one is a hole, transparent.
    CVelmar velmar = LoadedFrom(config);
    std::vector<std::vector<POINT>> vecSources(static_cast<std::size_t>(config.nWidth) * config.nHeight);
    for (int y = 0; y < config.nHeight; ++y)
        for (int x = 0; x < config.nWidth; ++x)
        {
            const POINT q = velmar.CoordCorrect(Pt(x, y));
            if (q.x >= 0 && q.y >= 0 && q.x < config.nWidth && q.y < config.nHeight)
                vecSources[static_cast<std::size_t>(q.y) * config.nWidth + q.x].push_back(Pt(x, y));
        }
    int nHoles = 0;
    for (int y = 0; y < config.nHeight; ++y)
        for (int x = 0; x < config.nWidth; ++x)
        {
            const std::vector<POINT>& vecHere = vecSources[static_cast<std::size_t>(y) * config.nWidth + x];
            const unsigned char* p = out.At(x, y);
            if (vecHere.empty())
            {
                EXPECT_EQ(p[3], 0) << Pt(x, y);
                ++nHoles;
                continue;
            }
            bool bOneOfThem = false;
            for (const POINT& source : vecHere)
            {
                const unsigned char* s = raw.At(source.x, source.y);
                bOneOfThem = bOneOfThem || (p[0] == s[0] && p[1] == s[1] && p[2] == s[2]);
            }
            ASSERT_TRUE(bOneOfThem && p[3] == 255) << Pt(x, y);
        }
    EXPECT_GT(nHoles, 0);
    // Every mark is red exactly at its correction where it is the only raw
    // pixel there.
    for (const POINT& mark : vecMarks)
    {
        const POINT q = velmar.CoordCorrect(mark);
        if (q.x < 0 || q.y < 0 || q.x >= config.nWidth || q.y >= config.nHeight)
            continue;
        if (vecSources[static_cast<std::size_t>(q.y) * config.nWidth + q.x].size() == 1)
            EXPECT_EQ(out.At(q.x, q.y)[0], 255) << mark;
    }
    // The holes are the pixels without a source that standard error counts.
    EXPECT_EQ(result.strErr, "velmar warp: " + std::to_string(nHoles) + " of " +
                                 std::to_string(config.nWidth * config.nHeight) +
                                 " pixels have no source, 0 are imprecise\n");
}

TEST(ToolWarp, GreyAndAlphaAreKeptAndPixelsWithoutASourceAreTransparent)
{
    CScratchFolder folder;
    SConfig config = HalvingConfig();
    folder.Write("cal.ini", ParamFileText(config));
    SPixels grey;
    grey.nWidth = config.nWidth;
    grey.nHeight = config.nHeight;
    grey.nChannels = 1;
    grey.vecBytes.assign(static_cast<std::size_t>(grey.nWidth) * grey.nHeight, 0);
    for (int y = 0; y < grey.nHeight; ++y)
        for (int x = 0; x < grey.nWidth; ++x)
            *grey.At(x, y) = static_cast<unsigned char>((x + y) % 256);
    WritePngFile("grey.png", grey, PNG_FORMAT_GRAY);
    ASSERT_EQ(RunTool({"warp", "--file", "cal.ini", "--nearest", "grey.png", "out.png"}).nExitCode, 0);
    SPixels out = ReadPngFile("out.png", PNG_FORMAT_GA, 2);
    // The image is halved about the centre (80, 60): corrected (x, y) comes
    // from 2 (x - 80) + 80, 2 (y - 60) + 60, so only the middle quarter of
    // the corrected image has a source.
    for (int y = 0; y < config.nHeight; y += 5)
        for (int x = 0; x < config.nWidth; x += 5)
        {
            const double dRawX = 2.0 * (x - 80) + 80, dRawY = 2.0 * (y - 60) + 60;
            const unsigned char* p = out.At(x, y);
            if (dRawX < -0.5 || dRawY < -0.5 || dRawX > grey.nWidth - 0.5 || dRawY > grey.nHeight - 0.5)
            {
                EXPECT_EQ(p[1], 0) << Pt(x, y);
                continue;
            }
            EXPECT_EQ(p[1], 255) << Pt(x, y);
            EXPECT_EQ(p[0], static_cast<int>(dRawX + dRawY) % 256) << Pt(x, y);
        }

    // RGBA: a transparent raw pixel stays transparent, and lends no colour.
    SPixels rgba;
    rgba.nWidth = config.nWidth;
    rgba.nHeight = config.nHeight;
    rgba.nChannels = 4;
    rgba.vecBytes.assign(static_cast<std::size_t>(rgba.nWidth) * rgba.nHeight * 4, 0);
    for (int y = 0; y < rgba.nHeight; ++y)
        for (int x = 0; x < rgba.nWidth; ++x)
        {
            unsigned char* p = rgba.At(x, y);
            p[0] = 10;
            p[1] = 20;
            p[2] = 30;
            p[3] = x < 80 ? 255 : 0;
        }
    WritePngFile("rgba.png", rgba, PNG_FORMAT_RGBA);
    ASSERT_EQ(RunTool({"warp", "--file", "cal.ini", "rgba.png", "out.png"}).nExitCode, 0);
    out = ReadPngFile("out.png", PNG_FORMAT_RGBA, 4);
    const unsigned char* pLeft = out.At(60, 60);  // from raw x = 40
    const unsigned char* pRight = out.At(100, 60); // from raw x = 120
    EXPECT_TRUE(pLeft[0] == 10 && pLeft[1] == 20 && pLeft[2] == 30 && pLeft[3] == 255);
    EXPECT_EQ(pRight[3], 0);
    const unsigned char* pEdge = out.At(80, 60); // raw x = 80, between the two
    EXPECT_TRUE(pEdge[3] == 0 || (pEdge[0] == 10 && pEdge[1] == 20 && pEdge[2] == 30));
}

TEST(ToolWarp, OtherFormatsAndSizesAreRefused)
{
    CScratchFolder folder;
    const SConfig config = HalvingConfig();
    folder.Write("cal.ini", ParamFileText(config));
    SPixels image;
    image.nWidth = config.nWidth;
    image.nHeight = config.nHeight;
    image.nChannels = 2;
    image.vecBytes.assign(static_cast<std::size_t>(image.nWidth) * image.nHeight * 2, 100);
    WritePngFile("sixteen.png", image, PNG_FORMAT_LINEAR_Y); // 16-bit grey: 2 bytes a pixel
    WritePngFile("ga.png", image, PNG_FORMAT_GA);
    const unsigned char colormap[6] = {0, 0, 0, 255, 255, 255};
    SPixels indexed = image;
    indexed.vecBytes.assign(static_cast<std::size_t>(image.nWidth) * image.nHeight, 1);
    WritePngFile("palette.png", indexed, PNG_FORMAT_RGB_COLORMAP, colormap, 2);
    SPixels small;
    small.nWidth = 16;
    small.nHeight = 12;
    small.nChannels = 3;
    small.vecBytes.assign(16 * 12 * 3, 50);
    WritePngFile("small.png", small, PNG_FORMAT_RGB);
    // A file that is no PNG image, and one that is not there: cases of
    // tests/cli/warp.cases.

    const struct
    {
        const char* pszFile;
        int nStatus;
        const char* pszMessage;
    } cases[] = {
        {"sixteen.png", 1, "velmar warp: \"sixteen.png\": a 16-bit grey PNG image: only 8-bit grey, RGB and RGBA images are read\n"},
        {"ga.png", 1, "velmar warp: \"ga.png\": a 8-bit grey+alpha PNG image: only 8-bit grey, RGB and RGBA images are read\n"},
        // libpng writes two colours with one bit a pixel.
        {"palette.png", 1, "velmar warp: \"palette.png\": a 1-bit palette PNG image: only 8-bit grey, RGB and RGBA images are read\n"},
        {"small.png", 1, "velmar warp: \"small.png\": 16 x 12 pixels, but \"cal.ini\" describes a 160 x 120 image\n"},
    };
    for (const auto& c : cases)
    {
        const SToolResult result = RunTool({"warp", "--file", "cal.ini", c.pszFile, "out.png"});
        EXPECT_EQ(result.nExitCode, c.nStatus) << c.pszFile << result;
        EXPECT_EQ(result.strErr, c.pszMessage) << c.pszFile;
    }
    EXPECT_EQ(RunTool({"warp", "--file", "cal.ini", "--nearest", "--exact", "small.png", "out.png"}).nExitCode, 2);
    EXPECT_EQ(RunTool({"warp", "--file", "cal.ini", "small.png"}).nExitCode, 2);
    EXPECT_EQ(ReadFileBytes("out.png"), "");
}

TEST(ToolWarp, EveryThreadCountGivesTheSameImage)
{
    CScratchFolder folder;
    for (const SWarpCase& c : WarpCases())
    {
        const SConfig& config = c.config;
        folder.Write("cal.ini", ParamFileText(config));
        std::vector<POINT> vecMarks;
        WritePngFile("raw.png", TestFrame(config.nWidth, config.nHeight, vecMarks), PNG_FORMAT_RGB);
        ASSERT_EQ(RunTool({"warp", "--file", "cal.ini", "--threads", "1", "raw.png", "one.png"}).nExitCode, 0);
        const SPixels one = ReadPngFile("one.png", PNG_FORMAT_RGBA, 4);
        for (const char* pszThreads : {"2", "5", "256"})
        {
            const SToolResult result =
                RunTool({"warp", "--file", "cal.ini", "--threads", pszThreads, "raw.png", "many.png"});
            ASSERT_EQ(result.nExitCode, 0) << result;
            EXPECT_TRUE(ReadPngFile("many.png", PNG_FORMAT_RGBA, 4).vecBytes == one.vecBytes) << pszThreads;
        }
        ASSERT_EQ(RunTool({"warp", "--file", "cal.ini", "raw.png", "all.png"}).nExitCode, 0);
        EXPECT_TRUE(ReadPngFile("all.png", PNG_FORMAT_RGBA, 4).vecBytes == one.vecBytes);
    }
    for (const char* pszThreads : {"0", "257", "-1", "2x", ""})
    {
        const SToolResult result = RunTool({"warp", "--file", "cal.ini", "--threads", pszThreads, "raw.png", "x.png"});
        EXPECT_EQ(result.nExitCode, 2) << pszThreads;
        EXPECT_NE(result.strErr.find("--threads"), std::string::npos) << result;
    }
    EXPECT_EQ(ReadFileBytes("x.png"), "");
}

// Progress goes to standard error on a terminal only; VELMAR_PROGRESS=1
// forces it where standard error is a pipe, as here.
TEST(ToolWarp, ProgressIsShownOnlyWhenWanted)
{
    CScratchFolder folder;
    const SConfig config = ChainConfig();
    folder.Write("cal.ini", ParamFileText(config));
    std::vector<POINT> vecMarks;
    WritePngFile("raw.png", TestFrame(config.nWidth, config.nHeight, vecMarks), PNG_FORMAT_RGB);
    for (const char* pszCommand : {"warp", "remap"})
    {
        SCOPED_TRACE(pszCommand);
        const std::string strCommand = pszCommand;
        const std::vector<std::string> vecArgs =
            strCommand == "warp" ? std::vector<std::string>{"warp", "--file", "cal.ini", "raw.png", "out.png"}
                                 : std::vector<std::string>{"remap", "--file", "cal.ini", "--out", "maps.npz"};
        // Without progress, standard error holds only the count of pixels
        // without a source, which ends the command's output.
        const SToolResult quiet = RunTool(vecArgs);
        ASSERT_EQ(quiet.nExitCode, 0) << quiet;
        const std::string strCounts = quiet.strErr;
        const std::string strCountsEnd = " of 19200 pixels have no source, 0 are imprecise\n";
        EXPECT_EQ(strCounts.rfind("velmar " + strCommand + ": ", 0), 0u) << quiet;
        ASSERT_GE(strCounts.size(), strCountsEnd.size()) << quiet;
        EXPECT_EQ(strCounts.substr(strCounts.size() - strCountsEnd.size()), strCountsEnd) << quiet;
        EXPECT_EQ(std::count(strCounts.begin(), strCounts.end(), '\n'), 1) << quiet;

        setenv("VELMAR_PROGRESS", "1", 1);
        const SToolResult shown = RunTool(vecArgs);
        unsetenv("VELMAR_PROGRESS");
        ASSERT_EQ(shown.nExitCode, 0) << shown;
        // The line reaches 100 % and is cleared before the counts.
        const std::string strFull = "\rvelmar " + strCommand + ": 100%\033[K";
        EXPECT_NE(shown.strErr.find(strFull), std::string::npos) << shown;
        ASSERT_GE(shown.strErr.size(), strCounts.size() + 4) << shown;
        EXPECT_EQ(shown.strErr.substr(shown.strErr.size() - strCounts.size() - 4), "\r\033[K" + strCounts) << shown;
    }
}

// ---------------------------------------------------------------------------
// Remap tables.

TEST(ToolRemap, NumPyReadsMapsOfTheContinuousInverse)
{
    CScratchFolder folder;
    // The chain of 160 x 120, and a fold whose far side has no raw point in
    // the image (the map then says -1 only where no raw point exists).
    SConfig config = ChainConfig();
    folder.Write("cal.ini", ParamFileText(config));
    const SToolResult result = RunTool({"remap", "--file", "cal.ini", "--out", "maps.npz"});
    ASSERT_EQ(result.nExitCode, 0) << result;

    // The expected maps, from the library's continuous inverse, as raw
    // float32 for the script to compare with what numpy.load reads.
    CVelmar velmar = LoadedFrom(config);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    std::vector<float> vecX, vecY;
    for (int y = 0; y < config.nHeight; ++y)
        for (int x = 0; x < config.nWidth; ++x)
        {
            double dX, dY;
            ASSERT_EQ(velmar::InverseContinuous(chain, x, y, dX, dY), velmar::kInverseOk);
            vecX.push_back(static_cast<float>(dX));
            vecY.push_back(static_cast<float>(dY));
            // Single precision keeps the raw point within 1e-4 pixels of one
            // that maps to the pixel.
            double dOutX, dOutY;
            ASSERT_TRUE(velmar::ForwardContinuous(chain, vecX.back(), vecY.back(), dOutX, dOutY));
            EXPECT_LE(std::hypot(dOutX - x, dOutY - y), 1e-3);
        }
    std::ofstream("expected_x.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(vecX.data()), static_cast<std::streamsize>(vecX.size() * 4));
    std::ofstream("expected_y.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(vecY.data()), static_cast<std::streamsize>(vecY.size() * 4));

    const std::string strCommand = std::string(VELMAR_SYSTEM_PYTHON) + " '" VELMAR_CHECK_NPZ "' maps.npz " +
                                   std::to_string(config.nHeight) + " " + std::to_string(config.nWidth) +
                                   " expected_x.f32 expected_y.f32";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
}

// The exact maps as velmar_remap_maps_exact documents them, by brute force:
// for each corrected pixel the raw pixels of the image that CoordCorrect
// puts there, the one of smallest squared distance (in single precision) to
// the continuous inverse, the first in row order among equals; -1 without.
void ExactMapsByBruteForce(const SConfig& config, std::vector<float>& vecX, std::vector<float>& vecY)
{
    CVelmar velmar = LoadedFrom(config);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    const std::size_t nPixels = static_cast<std::size_t>(config.nWidth) * config.nHeight;
    vecX.assign(nPixels, -1.0f);
    vecY.assign(nPixels, -1.0f);
    std::vector<float> vecBest(nPixels, INFINITY);
    std::vector<bool> vecTaken(nPixels, false);
    for (int y = 0; y < config.nHeight; ++y)
        for (int x = 0; x < config.nWidth; ++x)
        {
            const POINT q = velmar.CoordCorrect(Pt(x, y));
            if (q.x < 0 || q.y < 0 || q.x >= config.nWidth || q.y >= config.nHeight)
                continue;
            const std::size_t i = static_cast<std::size_t>(q.y) * config.nWidth + q.x;
            double dX, dY;
            float fDistance = INFINITY;
            if (velmar::InverseContinuous(chain, q.x, q.y, dX, dY) != velmar::kInverseUndefined)
                fDistance = static_cast<float>((x - dX) * (x - dX) + (y - dY) * (y - dY));
            if (vecTaken[i] && !(fDistance < vecBest[i]))
                continue;
            vecTaken[i] = true;
            vecBest[i] = fDistance;
            vecX[i] = static_cast<float>(x);
            vecY[i] = static_cast<float>(y);
        }
}

TEST(ToolRemap, ExactMapsHoldTheRawPixelsThatCorrectToEachPixel)
{
    for (const SConfig& config : {ChainConfig(), HalvingConfig()})
    {
        CScratchFolder folder;
        folder.Write("cal.ini", ParamFileText(config));
        const SToolResult result = RunTool({"remap", "--file", "cal.ini", "--exact", "--out", "maps.npz"});
        ASSERT_EQ(result.nExitCode, 0) << result;
        std::vector<float> vecX, vecY;
        ExactMapsByBruteForce(config, vecX, vecY);
        const long long nHoles = std::count(vecX.begin(), vecX.end(), -1.0f);
        EXPECT_GT(nHoles, 0);
        EXPECT_EQ(result.strErr, "velmar remap: " + std::to_string(nHoles) + " of " +
                                     std::to_string(config.nWidth * config.nHeight) +
                                     " pixels have no source, 0 are imprecise\n");
        std::ofstream("expected_x.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(vecX.data()), static_cast<std::streamsize>(vecX.size() * 4));
        std::ofstream("expected_y.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(vecY.data()), static_cast<std::streamsize>(vecY.size() * 4));
        const std::string strCommand = std::string(VELMAR_SYSTEM_PYTHON) + " '" VELMAR_CHECK_NPZ "' maps.npz " +
                                       std::to_string(config.nHeight) + " " + std::to_string(config.nWidth) +
                                       " expected_x.f32 expected_y.f32";
        EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    }
}

// What an OpenCV host does with the exact maps gives warp --exact's image.
TEST(ToolRemap, Cv2RemapOfTheExactMapsIsWarpExact)
{
    for (const SConfig& config : {ChainConfig(), HalvingConfig()})
    {
        CScratchFolder folder;
        folder.Write("cal.ini", ParamFileText(config));
        std::vector<POINT> vecMarks;
        WritePngFile("raw.png", TestFrame(config.nWidth, config.nHeight, vecMarks), PNG_FORMAT_RGB);
        ASSERT_EQ(RunTool({"remap", "--file", "cal.ini", "--exact", "--out", "maps.npz"}).nExitCode, 0);
        ASSERT_EQ(RunTool({"warp", "--file", "cal.ini", "--exact", "raw.png", "out.png"}).nExitCode, 0);
        const std::string strCommand =
            std::string(VELMAR_SYSTEM_PYTHON) + " '" VELMAR_CHECK_EXACT_WARP "' raw.png maps.npz out.png";
        EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    }
}

// The continuous maps: pixels whose raw point lies outside the raw image, or
// that have none, are counted as without a source.
TEST(ToolRemap, CountsThePixelsWithoutASource)
{
    CScratchFolder folder;
    // The halving file's corrected image takes its middle half from the raw
    // image: its raw points beyond the image's pixels have no source.
    const SConfig config = HalvingConfig();
    folder.Write("cal.ini", ParamFileText(config));
    const SToolResult result = RunTool({"remap", "--file", "cal.ini", "--out", "maps.npz"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    // Corrected pixel p comes from raw 2 (p - c) + c, c = (80, 60): inside
    // [-0.5, 159.5] x [-0.5, 119.5] for x in 40..119 and y in 30..89.
    const long long nInside = 80LL * 60;
    EXPECT_EQ(result.strErr, "velmar remap: " + std::to_string(160 * 120 - nInside) +
                                 " of 19200 pixels have no source, 0 are imprecise\n");
}

// The imprecise pixels of the continuous maps (a keystone plane through the
// projection point, whose horizon crosses the image) are those whose inverse
// meets the pixel only within more than 1e-6, counted here from the inverse
// itself, for every thread count.
TEST(ToolRemap, CountsTheImprecisePixels)
{
    CScratchFolder folder;
    SConfig config;
    config.nWidth = 321;
    config.nHeight = 243;
    config.fAngle = 2.0f;
    const int anKeystone[6] = {-160, -121, 160, -121, 0, 0};
    std::copy(anKeystone, anKeystone + 6, config.nKeystone);
    folder.Write("cal.ini", ParamFileText(config));
    const CVelmar velmar = LoadedFrom(config);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    long long nImprecise = 0;
    for (int y = 0; y < config.nHeight; ++y)
        for (int x = 0; x < config.nWidth; ++x)
        {
            double dX, dY;
            if (velmar::InverseContinuous(chain, x, y, dX, dY) == velmar::kInverseImprecise)
                ++nImprecise;
        }
    ASSERT_GT(nImprecise, 0);
    for (const char* pszThreads : {"1", "4"})
    {
        const SToolResult result =
            RunTool({"remap", "--file", "cal.ini", "--threads", pszThreads, "--out", "maps.npz"});
        ASSERT_EQ(result.nExitCode, 0) << result;
        const std::string strEnd = " pixels have no source, " + std::to_string(nImprecise) + " are imprecise\n";
        ASSERT_GE(result.strErr.size(), strEnd.size()) << result;
        EXPECT_EQ(result.strErr.substr(result.strErr.size() - strEnd.size()), strEnd) << pszThreads;
    }
}

TEST(ToolRemap, EveryThreadCountWritesTheSameFile)
{
    CScratchFolder folder;
    SConfig config = ChainConfig();
    folder.Write("cal.ini", ParamFileText(config));
    ASSERT_EQ(RunTool({"remap", "--file", "cal.ini", "--threads", "1", "--out", "one.npz"}).nExitCode, 0);
    const std::string strOne = ReadFileBytes("one.npz");
    ASSERT_FALSE(strOne.empty());
    for (const char* pszThreads : {"2", "3", "64"})
    {
        ASSERT_EQ(RunTool({"remap", "--file", "cal.ini", "--threads", pszThreads, "--out", "many.npz"}).nExitCode, 0);
        EXPECT_TRUE(ReadFileBytes("many.npz") == strOne) << pszThreads;
    }
    ASSERT_EQ(RunTool({"remap", "--file", "cal.ini", "--out", "all.npz"}).nExitCode, 0);
    EXPECT_TRUE(ReadFileBytes("all.npz") == strOne);
    EXPECT_EQ(RunTool({"remap", "--file", "cal.ini", "--threads", "0", "--out", "x.npz"}).nExitCode, 2);
    EXPECT_EQ(ReadFileBytes("x.npz"), "");
}

TEST(ToolRemap, UndefinedPixelsAreMinusOne)
{
    CScratchFolder folder;
    // A keystone point at the centre lifted to the projection point: every
    // raw point maps onto one line, so no corrected pixel has an inverse.
    SConfig config = HalvingConfig();
    const int nKeystone[6] = {-80, -60, 80, -60, 0, 0};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    folder.Write("cal.ini", ParamFileText(config));
    ASSERT_EQ(RunTool({"remap", "--file", "cal.ini", "--out", "maps.npz"}).nExitCode, 0);
    std::vector<float> vecMinus(static_cast<std::size_t>(config.nWidth) * config.nHeight, -1.0f);
    std::ofstream("minus.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(vecMinus.data()), static_cast<std::streamsize>(vecMinus.size() * 4));
    const std::string strCommand = std::string(VELMAR_SYSTEM_PYTHON) + " '" VELMAR_CHECK_NPZ "' maps.npz " +
                                   std::to_string(config.nHeight) + " " + std::to_string(config.nWidth) +
                                   " minus.f32 minus.f32";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;

    // Usage: --out is needed. (An image without pixels has no maps: a case
    // of tests/cli/remap.cases.)
    EXPECT_EQ(RunTool({"remap", "--file", "cal.ini"}).nExitCode, 2);
}

} // namespace
