// velmar grid: an SVG picture of the correction.
//
// The picture is in screen pixels (y grows downward, as in SVG). Each
// corrected line is a polyline through the corrected points of its grid line,
// sampled every few pixels from one image edge to the other, the last sample
// on the far edge. The root element carries the sample spacing
// (data-sample-spacing) and each corrected line the grid line it comes from
// (data-x or data-y), so that a reader of the file can find the source of
// every vertex. The vertices are the library's integer results, unrounded.
#include "Commands.h"
#include "Format.h"
#include "Geometry.h"
#include "ParamMessages.h"
#include "TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

namespace
{

// Dense enough that a curve looks smooth at the picture's size, whatever the
// image size: about this many samples along the longer side.
const int kSamplesAlongLongerSide = 320;
// Grid lines per axis beyond which a picture says nothing more (and grows
// without bound).
const std::int64_t kMaxGridLines = 2000;
// The picture takes in corrected points up to this many image sizes beyond
// each edge; points farther out (near a fold, say) would shrink the image to
// nothing.
const std::int64_t kMaxReach = 1;
const double kDisplayWidth = 900.0;

const char kszGridColour[] = "#c8c8c8";
const char kszImageColour[] = "#808080";
const char kszRowColour[] = "#c0392b";
const char kszColumnColour[] = "#1f6fb2";
const char kszMarkColour[] = "#222222";
const char kszKeystoneColour[] = "#e67e22";

std::string Num(double dValue)
{
    return FormatDouble(dValue, 10);
}

// Positions from 0 to nLength every nStep, nLength always the last.
std::vector<int> Positions(int nLength, int nStep)
{
    std::vector<int> vecPositions;
    for (int n = 0; n < nLength; n += nStep)
    {
        vecPositions.push_back(n);
        if (nLength - n <= nStep)
            break;
    }
    vecPositions.push_back(nLength);
    return vecPositions;
}

struct SBox
{
    std::int64_t nMinX;
    std::int64_t nMinY;
    std::int64_t nMaxX;
    std::int64_t nMaxY;

    void Add(std::int64_t nX, std::int64_t nY)
    {
        nMinX = std::min(nMinX, nX);
        nMinY = std::min(nMinY, nY);
        nMaxX = std::max(nMaxX, nX);
        nMaxY = std::max(nMaxY, nY);
    }
};

struct SLine
{
    bool bRow; // a row is a horizontal grid line, at y = nAt
    int nAt;
    std::vector<POINT> vecCorrected;
};

std::string PointsAttribute(const std::vector<POINT>& vecPoints)
{
    std::string strOut;
    strOut.reserve(vecPoints.size() * 10);
    for (const POINT& pt : vecPoints)
    {
        if (!strOut.empty())
            strOut += ' ';
        strOut += std::to_string(pt.x);
        strOut += ',';
        strOut += std::to_string(pt.y);
    }
    return strOut;
}

std::string Text(double dX, double dY, const std::string& strEscaped, const char* pszExtra = "")
{
    return "<text x=\"" + Num(dX) + "\" y=\"" + Num(dY) + "\"" + pszExtra + ">" + strEscaped +
           "</text>\n";
}

std::string BuildSvg(const std::string& strFileName, const SSettings& settings, CVelmar& velmar,
                     int nStep, int nSpacing)
{
    const int nWidth = settings.nWidth;
    const int nHeight = settings.nHeight;
    const std::vector<int> vecColumns = Positions(nWidth, nStep);
    const std::vector<int> vecRows = Positions(nHeight, nStep);
    const std::vector<int> vecAlongRow = Positions(nWidth, nSpacing);
    const std::vector<int> vecAlongColumn = Positions(nHeight, nSpacing);

    SBox box = {0, 0, nWidth, nHeight};
    std::vector<SLine> vecLines;
    for (int nY : vecRows)
    {
        SLine line = {true, nY, {}};
        for (int nX : vecAlongRow)
            line.vecCorrected.push_back(velmar.CoordCorrect(POINT{nX, nY}));
        vecLines.push_back(std::move(line));
    }
    for (int nX : vecColumns)
    {
        SLine line = {false, nX, {}};
        for (int nY : vecAlongColumn)
            line.vecCorrected.push_back(velmar.CoordCorrect(POINT{nX, nY}));
        vecLines.push_back(std::move(line));
    }
    for (const SLine& line : vecLines)
        for (const POINT& pt : line.vecCorrected)
            box.Add(pt.x, pt.y);

    const std::int64_t nCentreX = nWidth / 2;
    const std::int64_t nCentreY = nHeight / 2;
    std::int64_t nKeystone[3][2];
    for (int i = 0; i < 3; ++i)
    {
        nKeystone[i][0] = nCentreX + settings.nKeystone[2 * i];
        nKeystone[i][1] = nCentreY + settings.nKeystone[2 * i + 1];
        box.Add(nKeystone[i][0], nKeystone[i][1]);
    }

    const SBox limit = {-kMaxReach * nWidth, -kMaxReach * nHeight, (kMaxReach + 1) * nWidth,
                        (kMaxReach + 1) * nHeight};
    const bool bClipped = box.nMinX < limit.nMinX || box.nMinY < limit.nMinY ||
                          box.nMaxX > limit.nMaxX || box.nMaxY > limit.nMaxY;
    box.nMinX = std::max(box.nMinX, limit.nMinX);
    box.nMinY = std::max(box.nMinY, limit.nMinY);
    box.nMaxX = std::min(box.nMaxX, limit.nMaxX);
    box.nMaxY = std::min(box.nMaxY, limit.nMaxY);

    const double dContentWidth = static_cast<double>(box.nMaxX - box.nMinX);
    const double dContentHeight = static_cast<double>(box.nMaxY - box.nMinY);
    const double dSize = std::max(dContentWidth, dContentHeight);
    const double dMargin = dSize * 0.04;
    const double dFont = dSize / 45.0;
    const double dUnit = dSize / kDisplayWidth;

    // The legend, XML-escaped, below the picture.
    std::vector<std::string> vecLegend;
    vecLegend.push_back("velmar grid: " + XmlEscape(NativeToUtf8(strFileName)));
    vecLegend.push_back(std::to_string(nWidth) + " x " + std::to_string(nHeight) +
                        " pixels, grid every " + std::to_string(nStep) +
                        " pixels, corrected lines sampled every " + std::to_string(nSpacing));
    const SAnalysis analysis = Analyse(settings);
    vecLegend.push_back(
        std::string("rotation ") +
        (analysis.bRotation ? FormatFloat(settings.fAngle) + " degrees" : std::string("off")) +
        ", sphere radius " +
        (analysis.bSpherical ? std::to_string(settings.nRadius) : std::string("off")) +
        ", projection distance " + std::to_string(settings.nDistance));
    vecLegend.push_back("keystone points from the centre: A (" + std::to_string(settings.nKeystone[0]) +
                        ", " + std::to_string(settings.nKeystone[1]) + "), B (" +
                        std::to_string(settings.nKeystone[2]) + ", " +
                        std::to_string(settings.nKeystone[3]) + "), C (" +
                        std::to_string(settings.nKeystone[4]) + ", " +
                        std::to_string(settings.nKeystone[5]) + ")");
    vecLegend.push_back("grey: the image grid; red (rows) and blue (columns): the same lines "
                        "after correction");
    if (bClipped)
        vecLegend.push_back("some corrected points lie beyond the picture (see velmar check)");

    const double dLineHeight = dFont * 1.5;
    const double dViewX = static_cast<double>(box.nMinX) - dMargin;
    const double dViewY = static_cast<double>(box.nMinY) - dMargin;
    const double dViewWidth = dContentWidth + 2.0 * dMargin;
    const double dViewHeight =
        dContentHeight + 2.0 * dMargin + dLineHeight * static_cast<double>(vecLegend.size());
    double dPixelWidth = kDisplayWidth;
    double dPixelHeight = kDisplayWidth * dViewHeight / dViewWidth;
    if (dPixelHeight > kDisplayWidth)
    {
        dPixelHeight = kDisplayWidth;
        dPixelWidth = kDisplayWidth * dViewWidth / dViewHeight;
    }

    std::string strSvg;
    strSvg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    strSvg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(dPixelWidth) +
              "\" height=\"" + Num(dPixelHeight) + "\" viewBox=\"" + Num(dViewX) + " " +
              Num(dViewY) + " " + Num(dViewWidth) + " " + Num(dViewHeight) +
              "\" data-sample-spacing=\"" + std::to_string(nSpacing) + "\">\n";
    strSvg += "<title>" + vecLegend[0] + "</title>\n";
    strSvg += "<rect x=\"" + Num(dViewX) + "\" y=\"" + Num(dViewY) + "\" width=\"" +
              Num(dViewWidth) + "\" height=\"" + Num(dViewHeight) + "\" fill=\"white\"/>\n";

    strSvg += "<g class=\"grid\" fill=\"none\" stroke=\"" + std::string(kszGridColour) +
              "\" stroke-width=\"" + Num(dUnit) + "\">\n";
    for (int nY : vecRows)
        strSvg += "<line x1=\"0\" y1=\"" + std::to_string(nY) + "\" x2=\"" + std::to_string(nWidth) +
                  "\" y2=\"" + std::to_string(nY) + "\"/>\n";
    for (int nX : vecColumns)
        strSvg += "<line x1=\"" + std::to_string(nX) + "\" y1=\"0\" x2=\"" + std::to_string(nX) +
                  "\" y2=\"" + std::to_string(nHeight) + "\"/>\n";
    strSvg += "</g>\n";
    strSvg += "<rect class=\"image\" x=\"0\" y=\"0\" width=\"" + std::to_string(nWidth) +
              "\" height=\"" + std::to_string(nHeight) + "\" fill=\"none\" stroke=\"" +
              kszImageColour + "\" stroke-width=\"" + Num(dUnit * 1.5) + "\"/>\n";

    strSvg += "<g class=\"corrected\" fill=\"none\" stroke-width=\"" + Num(dUnit * 1.5) +
              "\" stroke-linejoin=\"round\">\n";
    for (const SLine& line : vecLines)
        strSvg += std::string("<polyline ") + (line.bRow ? "data-y=\"" : "data-x=\"") +
                  std::to_string(line.nAt) + "\" stroke=\"" +
                  (line.bRow ? kszRowColour : kszColumnColour) + "\" points=\"" +
                  PointsAttribute(line.vecCorrected) + "\"/>\n";
    strSvg += "</g>\n";

    const double dMark = dSize * 0.012;
    strSvg += "<g class=\"marks\" font-family=\"sans-serif\" font-size=\"" + Num(dFont) + "\">\n";
    strSvg += "<path class=\"centre\" d=\"M " + Num(nCentreX - dMark) + " " + Num(nCentreY) +
              " H " + Num(nCentreX + dMark) + " M " + Num(nCentreX) + " " + Num(nCentreY - dMark) +
              " V " + Num(nCentreY + dMark) + "\" stroke=\"" + kszMarkColour + "\" stroke-width=\"" +
              Num(dUnit * 2.0) + "\"/>\n";
    strSvg += Text(nCentreX + dMark, nCentreY - dMark, "centre",
                   (std::string(" fill=\"") + kszMarkColour + "\"").c_str());
    const char* pszNames[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i)
    {
        const double dX = static_cast<double>(nKeystone[i][0]);
        const double dY = static_cast<double>(nKeystone[i][1]);
        strSvg += "<circle class=\"keystone\" cx=\"" + Num(dX) + "\" cy=\"" + Num(dY) + "\" r=\"" +
                  Num(dMark * 0.6) + "\" fill=\"" + kszKeystoneColour + "\"/>\n";
        strSvg += Text(dX + dMark, dY - dMark, pszNames[i],
                       (std::string(" fill=\"") + kszKeystoneColour + "\"").c_str());
    }
    strSvg += "</g>\n";

    strSvg += "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"" + Num(dFont) +
              "\" fill=\"" + kszMarkColour + "\">\n";
    double dTextY = static_cast<double>(box.nMaxY) + dMargin + dFont;
    for (const std::string& strLine : vecLegend)
    {
        strSvg += Text(static_cast<double>(box.nMinX), dTextY, strLine);
        dTextY += dLineHeight;
    }
    strSvg += "</g>\n</svg>\n";
    return strSvg;
}

bool SameFile(const std::string& strA, const std::string& strB)
{
    std::error_code error;
    return std::filesystem::equivalent(strA, strB, error) && !error;
}

} // namespace

int RunGrid(const SCommandLine& cmd)
{
    if (!cmd.vecOperands.empty())
    {
        std::fprintf(stderr, "velmar grid: unexpected argument %s\n%s",
                     TerminalSafe(cmd.vecOperands[0]).c_str(), UsageText(kCommandGrid));
        return kExitFailure;
    }
    const std::string strPath = cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName);
    const std::string strName = DisplayName(strPath);
    if (cmd.bHasOut && SameFile(cmd.strOut, strPath))
    {
        std::fprintf(stderr, "velmar grid: %s: the picture would overwrite the parameter file\n",
                     DisplayName(cmd.strOut).c_str());
        return kExitFailure;
    }
    CParamFile file;
    if (!LoadForCommand("grid", strPath, file))
        return kExitFailure;

    const SSettings& settings = file.Settings();
    if (settings.nWidth <= 0 || settings.nHeight <= 0)
    {
        std::fprintf(stderr, "velmar grid: %s: the image is %d x %d, there is nothing to draw\n",
                     strName.c_str(), settings.nWidth, settings.nHeight);
        return kExitProblem;
    }
    const int nShorter = std::min(settings.nWidth, settings.nHeight);
    const int nLonger = std::max(settings.nWidth, settings.nHeight);
    const int nStep = cmd.bHasStep ? cmd.nStep : std::max(1, nShorter / 10);
    if (nLonger / nStep > kMaxGridLines)
    {
        std::fprintf(stderr,
                     "velmar grid: %s: a step of %d pixels gives more than %d grid lines across "
                     "the image; choose a larger --step\n",
                     strName.c_str(), nStep, static_cast<int>(kMaxGridLines));
        return kExitProblem;
    }
    const int nSpacing = std::max(1, nLonger / kSamplesAlongLongerSide);

    const std::string strSvg = BuildSvg(strPath, settings, file.Corrector(), nStep, nSpacing);

    std::FILE* pOut = stdout;
    if (cmd.bHasOut)
    {
        pOut = std::fopen(cmd.strOut.c_str(), "wb");
        if (pOut == nullptr)
        {
            std::fprintf(stderr, "velmar grid: %s: cannot write: %s\n",
                         DisplayName(cmd.strOut).c_str(), std::strerror(errno));
            return kExitFailure;
        }
    }
    bool bOk = std::fwrite(strSvg.data(), 1, strSvg.size(), pOut) == strSvg.size();
    bOk = (pOut == stdout ? std::fflush(pOut) : std::fclose(pOut)) == 0 && bOk;
    if (!bOk)
    {
        std::fprintf(stderr, "velmar grid: %s: cannot write\n",
                     cmd.bHasOut ? DisplayName(cmd.strOut).c_str() : "standard output");
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace tool
} // namespace velmar
