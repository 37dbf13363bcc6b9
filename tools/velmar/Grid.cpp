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
#include "Messages.h"
#include "ParamMessages.h"
#include "Png.h"
#include "TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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
// The picture's width in display pixels. BuildSvg also derives the stroke unit and the height
// limit (1.5 times this) from it, so changing it alters line thickness relative to the image as
// well.
const double kDisplayWidth = 900.0;

// The legend names the grid, row, column, keystone and displacement colours in words (grey, red,
// blue, orange, green), so a changed value here needs the matching legend text in BuildSvg changed
// too.
const char kszGridColour[] = "#c8c8c8";
const char kszImageColour[] = "#808080";
const char kszRowColour[] = "#c0392b";
const char kszColumnColour[] = "#1f6fb2";
const char kszMarkColour[] = "#222222";
const char kszKeystoneColour[] = "#e67e22";
const char kszLargestColour[] = "#1e8449";

std::string Num(double dValue)
{
    return FormatDouble(dValue, 10);
}

// Positions from 0 to nLength every nStep, nLength always the last.
std::vector<int> Positions(int nLength, int nStep)
{
    // Positions(10, 4) gives 0, 4, 8, 10, and Positions(8, 4) gives 0, 4, 8 without a second 8. A
    // length of 0 skips the loop and gives a single 0. nStep must be at least 1, or n would not
    // advance.
    std::vector<int> vecPositions;
    for (int n = 0; n < nLength; n += nStep)
    {
        vecPositions.push_back(n);
        // Leaving here, by comparing the distance still to go, keeps n from being stepped past
        // nLength, which could overflow an int for a length near its limit. It also keeps nLength
        // from being added twice.
        if (nLength - n <= nStep)
            break;
    }
    vecPositions.push_back(nLength);
    return vecPositions;
}

// A bounding box that can only grow through Add. The coordinates are 64-bit because the image
// centre plus a keystone offset, or twice the image width, may not fit in an int.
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

// One grid line after correction. For a column, nAt is its x. The points run from left to right or
// from top to bottom in sampling order, which is what lets a reader trace a vertex back to its
// source.
struct SLine
{
    bool bRow; // a row is a horizontal grid line, at y = nAt
    int nAt;
    std::vector<POINT> vecCorrected;
};

// Gives the points in SVG form, such as "12,34 18,35". The reserve is an estimate of ten bytes a
// point; longer coordinates just make the string grow.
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

// Neither string is escaped here: strEscaped must already be valid XML text, and pszExtra is
// pasted into the tag as it is, so it has to begin with a space and hold complete attributes.
std::string Text(double dX, double dY, const std::string& strEscaped, const char* pszExtra = "")
{
    return "<text x=\"" + Num(dX) + "\" y=\"" + Num(dY) + "\"" + pszExtra + ">" + strEscaped +
           "</text>\n";
}

// A tick spacing of 1, 2 or 5 times a power of ten that gives at most about
// eight ticks along nLength.
int TickStep(int nLength)
{
    long long nStep = 1;
    for (;;)
    {
        // Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first that fits. For 1920, a step of
        // 200 gives 9 and is refused, while 500 gives 3 and is taken, so the ticks fall at 0, 500,
        // 1000, 1500 and the far edge 1920.
        for (int nMultiple : {1, 2, 5})
            if (static_cast<long long>(nLength) / (nStep * nMultiple) <= 8)
                return static_cast<int>(nStep * nMultiple);
        nStep *= 10;
    }
}

// The characters of UTF-8 text, a byte that is not UTF-8 counting as one.
std::vector<std::string> Characters(const std::string& strText)
{
    std::vector<std::string> vecCharacters;
    std::size_t nPos = 0;
    while (nPos < strText.size())
    {
        std::size_t nNext = nPos + 1;
        // A byte from 0xC0 up is taken as a lead byte and gathers at most three continuation bytes
        // (0x80 to 0xBF). ASCII and stray continuation bytes stand alone. No byte is dropped, so
        // joining the results gives the input back.
        if (static_cast<unsigned char>(strText[nPos]) >= 0xC0)
            while (nNext < strText.size() && nNext - nPos < 4 &&
                   (static_cast<unsigned char>(strText[nNext]) & 0xC0) == 0x80)
                ++nNext;
        vecCharacters.push_back(strText.substr(nPos, nNext - nPos));
        nPos = nNext;
    }
    return vecCharacters;
}

// The advance width of a character of the legend's sans-serif font, in
// thousandths of the font size. Printable ASCII has the widths of DejaVu
// Sans, the sans-serif font of Debian (with which librsvg and rsvg-convert
// draw), wider than most other sans-serif fonts; an East Asian wide character is a full em; other characters get the width of
// the widest capitals, so that a line of them stays inside the picture too.
int CharacterWidth(const std::string& strChar)
{
    static const short kAsciiWidths[95] = {
        318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337,
        637, 637, 637, 637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 531,
        1000, 685, 687, 699, 771, 632, 576, 775, 752, 295, 295, 656, 558, 863, 749, 788,
        604, 788, 695, 635, 611, 732, 685, 989, 686, 611, 686, 391, 337, 391, 838, 500,
        500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580, 278, 975, 634, 612,
        635, 635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838,
    };
    // The cast to unsigned keeps bytes from 0x80 up from turning negative where char is signed.
    // The range test then limits the table index to 0 (space) through 94 ("~").
    const unsigned char cFirst = static_cast<unsigned char>(strChar[0]);
    if (strChar.size() == 1 && cFirst >= 0x20 && cFirst < 0x7F)
        return kAsciiWidths[cFirst - 0x20];
    // Characters that DisplayWidth counts as 0 add nothing to a line. The rest are charged a full
    // em, which for a narrow letter is too much, so a line breaks early rather than running out of
    // the picture.
    return DisplayWidth(strChar) == 0 ? 0 : 1000;
}

// Text broken into lines of at most nMaxWidth thousandths of the font size
// (CharacterWidth): after a space or a "/" where one is near enough,
// anywhere in a word longer than a line.
std::vector<std::string> Wrap(const std::string& strText, long long nMaxWidth)
{
    // Greedy filling, one character at a time. Throughout the loop nWidth is the summed
    // CharacterWidth of strLine, and nBreak with nBreakWidth describe the part of strLine up to
    // its last space or slash; the three must be changed together with strLine.
    std::vector<std::string> vecLines;
    std::string strLine;
    long long nWidth = 0;
    std::size_t nBreak = std::string::npos; // bytes of strLine up to the last break
    long long nBreakWidth = 0;
    const long long nSpaceWidth = CharacterWidth(" ");
    for (const std::string& strChar : Characters(strText))
    {
        const long long nCharWidth = CharacterWidth(strChar);
        // The test for an empty line lets a character wider than nMaxWidth through on a line of
        // its own; otherwise empty lines would be pushed in front of it.
        if (nWidth + nCharWidth > nMaxWidth && !strLine.empty())
        {
            // A break point is used only when it lies beyond half the line. With nMaxWidth 12000,
            // a break at 7000 is taken and the tail moves down, but one at 5000 would leave the
            // line too short, so the word is cut where the line is full.
            if (nBreak != std::string::npos && nBreakWidth * 2 > nMaxWidth)
            {
                vecLines.push_back(strLine.substr(0, nBreak));
                strLine = strLine.substr(nBreak);
                nWidth -= nBreakWidth;
            }
            else
            {
                vecLines.push_back(strLine);
                strLine.clear();
                nWidth = 0;
            }
            // The old break was an offset into the line just pushed and means nothing in the new
            // one.
            nBreak = std::string::npos;
            if (strLine.compare(0, 1, " ") == 0)
            {
                strLine.erase(0, 1);
                nWidth -= nSpaceWidth;
            }
        }
        strLine += strChar;
        nWidth += nCharWidth;
        // The break is noted after the character has been added, so the space or slash stays at
        // the end of the upper line and the next line starts with the word.
        if (strChar == " " || strChar == "/")
        {
            nBreak = strLine.size();
            nBreakWidth = nWidth;
        }
    }
    // An empty text still gives one empty line, so the result is never empty.
    if (!strLine.empty() || vecLines.empty())
        vecLines.push_back(strLine);
    return vecLines;
}

std::string PointText(long long nX, long long nY)
{
    return "(" + std::to_string(nX) + ", " + std::to_string(nY) + ")";
}

// The largest displacement over the image, on a lattice of sample points.
struct SDisplacement
{
    // Below any real length, so the first sample replaces it even when that point does not move at
    // all. A dLength of 0 afterwards means that no sampled point moved.
    double dLength = -1.0;
    POINT from = {0, 0};
    POINT to = {0, 0};
    int nSpacing = 1;
};

// Tries the corrector at each lattice point and keeps the longest move. This is the largest among
// the samples, not a proven maximum over the image, which is why the lattice spacing is returned
// for the legend to state.
SDisplacement LargestDisplacement(const CCorrector& velmar, int nWidth, int nHeight, int nSpacing)
{
    // About a hundred thousand points at most, whatever the image size.
    const double dArea = static_cast<double>(nWidth) * static_cast<double>(nHeight);
    // The lattice is never finer than the spacing of the corrected lines. For 1920 x 1080 the area
    // asks for ceil(sqrt(20.7)) = 5, but nSpacing is 6, so 6 is used.
    const int nLattice = std::max(nSpacing, static_cast<int>(std::ceil(std::sqrt(dArea / 100000.0))));
    SDisplacement largest;
    largest.nSpacing = nLattice;
    for (int nY : Positions(nHeight, nLattice))
        for (int nX : Positions(nWidth, nLattice))
        {
            const POINT to = velmar.CoordCorrect(POINT{nX, nY});
            // Subtracting as doubles avoids an integer overflow when a point is thrown very far
            // out.
            const double dX = static_cast<double>(to.x) - nX;
            const double dY = static_cast<double>(to.y) - nY;
            const double dLength = std::sqrt(dX * dX + dY * dY);
            // The strict comparison keeps the first of several equal moves, in order of rows from
            // the top and from left to right, so the same input gives the same arrow.
            if (dLength > largest.dLength)
            {
                largest.dLength = dLength;
                largest.from = POINT{nX, nY};
                largest.to = to;
            }
        }
    return largest;
}

// Works in three passes: correct the sample points and find their extent, lay out margins and
// legend, then write the elements. The layout has to be complete before the root element is
// written, because that carries the final size. Width, height, nStep and nSpacing must all be
// above 0: the font size is a divisor, and Positions needs a step that advances. RunGrid checks
// the image size before the call.
std::string BuildSvg(const CParamFile& file, const CCorrector& velmar, int nStep, int nSpacing)
{
    const SSettings& settings = file.Settings();
    const int nWidth = settings.nWidth;
    const int nHeight = settings.nHeight;
    const std::vector<int> vecColumns = Positions(nWidth, nStep);
    const std::vector<int> vecRows = Positions(nHeight, nStep);
    // Two independent divisions of each axis: nStep says where the grid lines lie, nSpacing where
    // each one is sampled. Vertex k of a corrected row therefore comes from x = min(k * nSpacing,
    // nWidth), and the same holds for columns with y.
    const std::vector<int> vecAlongRow = Positions(nWidth, nSpacing);
    const std::vector<int> vecAlongColumn = Positions(nHeight, nSpacing);

    // Starting from the image itself guarantees that the whole image is in view even when the
    // corrected points shrink into a small part of it.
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
    // The settings give the keystone points relative to the image centre as x, y pairs for A, B
    // and C. Here they become picture coordinates, which are used for the extent and again for the
    // marks.
    std::int64_t nKeystone[3][2];
    for (int i = 0; i < 3; ++i)
    {
        nKeystone[i][0] = nCentreX + settings.nKeystone[2 * i];
        nKeystone[i][1] = nCentreY + settings.nKeystone[2 * i + 1];
        box.Add(nKeystone[i][0], nKeystone[i][1]);
    }
    const SDisplacement largest = LargestDisplacement(velmar, nWidth, nHeight, nSpacing);

    // For 1920 x 1080 the limits are -1920 to 3840 across and -1080 to 2160 down. The factor
    // kMaxReach is 64-bit, so these products are too.
    const SBox limit = {-kMaxReach * nWidth, -kMaxReach * nHeight, (kMaxReach + 1) * nWidth,
                        (kMaxReach + 1) * nHeight};
    const bool bClipped = box.nMinX < limit.nMinX || box.nMinY < limit.nMinY ||
                          box.nMaxX > limit.nMaxX || box.nMaxY > limit.nMaxY;
    // The box and the limits both contain the image, so the box after this still does, and the
    // content size below is never less than the image size. The vertices of the lines are not
    // altered; just the view is limited.
    box.nMinX = std::max(box.nMinX, limit.nMinX);
    box.nMinY = std::max(box.nMinY, limit.nMinY);
    box.nMaxX = std::min(box.nMaxX, limit.nMaxX);
    box.nMaxY = std::min(box.nMaxY, limit.nMaxY);

    const double dContentWidth = static_cast<double>(box.nMaxX - box.nMinX);
    const double dContentHeight = static_cast<double>(box.nMaxY - box.nMinY);
    // Everything drawn is scaled from the longer side of the content, so the picture looks alike
    // for small and large images. For a content of 1920 x 1080, the margin is 76.8, the font about
    // 42.7 and dUnit, roughly one display pixel, about 2.1, all in image pixels.
    const double dSize = std::max(dContentWidth, dContentHeight);
    const double dMargin = dSize * 0.04;
    const double dFont = dSize / 45.0;
    const double dUnit = dSize / kDisplayWidth;
    const double dLineHeight = dFont * 1.4;
    // Room for the axis labels: a row above the content, a column left of it.
    const double dAxisTop = dLineHeight * 2.0;
    // Estimates 0.6 of the font size for each digit of the height, with one more as a gap, and
    // adds a line for the rotated axis title.
    const double dAxisLeft = dFont * 0.6 * static_cast<double>(std::to_string(nHeight).size() + 1) + dLineHeight;

    const double dViewX = static_cast<double>(box.nMinX) - dMargin - dAxisLeft;
    const double dViewY = static_cast<double>(box.nMinY) - dMargin - dAxisTop;
    const double dViewWidth = dContentWidth + 2.0 * dMargin + dAxisLeft;

    // The legend, wrapped to the picture's width (CharacterWidth),
    // XML-escaped.
    const SAnalysis analysis = Analyse(settings);
    // The paragraphs are collected as plain text first, since their number of lines after wrapping
    // decides the height of the picture. The first one also serves as the title of the document,
    // so it has to stay first.
    std::vector<std::string> vecParagraphs;
    vecParagraphs.push_back("velmar grid: " + NativeToUtf8(file.Path()));
    vecParagraphs.push_back("image " + std::to_string(nWidth) + " x " + std::to_string(nHeight) +
                            " pixels; grid every " + std::to_string(nStep) +
                            (nStep == 1 ? " pixel" : " pixels") + "; corrected lines sampled every " +
                            std::to_string(nSpacing) + (nSpacing == 1 ? " pixel" : " pixels"));
    vecParagraphs.push_back(
        (analysis.bRotation ? "rotation " + FormatFloat(settings.fAngle) + " degrees"
                            : std::string("rotation off (angle 0)")) +
        "; " +
        (analysis.bSpherical ? "sphere radius " + std::to_string(settings.nRadius) + " pixels"
                             : std::string("spherical stage off (radius 0)")) +
        "; projection distance " + std::to_string(settings.nDistance) + " pixels");
    std::string strKeystone = "keystone points from the centre, in pixels:";
    bool bSubstituted = false;
    const char* pszNames[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i)
    {
        std::string strCoordinates[2];
        for (int nAxis = 0; nAxis < 2; ++nAxis)
        {
            strCoordinates[nAxis] = std::to_string(settings.nKeystone[2 * i + nAxis]);
            // The index relies on the six keystone parameters following one another in the order
            // Ax, Ay, Bx, By, Cx, Cy, the same order as in settings.nKeystone. A coordinate that
            // was not read gets a star, and a single star is enough to add the footnote.
            if (file.Value(velmar::kKeystoneAx + 2 * i + nAxis).eState != kParamRead)
            {
                strCoordinates[nAxis] += "*";
                bSubstituted = true;
            }
        }
        strKeystone += std::string(i == 0 ? " " : ", ") + pszNames[i] + " (" + strCoordinates[0] + ", " +
                       strCoordinates[1] + ")";
    }
    vecParagraphs.push_back(strKeystone);
    if (bSubstituted)
        vecParagraphs.push_back("* not read from the file: the previous point's same coordinate "
                                "(0 for A), as the library takes it");
    vecParagraphs.push_back("grey: the image grid; red (rows) and blue (columns): the same lines "
                            "after correction; orange: the keystone points");
    if (largest.dLength >= 0.0)
        vecParagraphs.push_back("green arrow: the largest displacement, " + FormatDouble(largest.dLength, 4) +
                                (largest.dLength == 1.0 ? " pixel" : " pixels") + ", from " +
                                PointText(largest.from.x, largest.from.y) + " to " +
                                PointText(largest.to.x, largest.to.y) + " (image sampled every " +
                                std::to_string(largest.nSpacing) +
                                (largest.nSpacing == 1 ? " pixel)" : " pixels)"));
    vecParagraphs.push_back("axes: x and y in pixels of the image, along its top and left edges");
    if (bClipped)
        vecParagraphs.push_back("some corrected points lie beyond the picture (see velmar check)");
    if (file.ProblemCount() > 0)
        vecParagraphs.push_back(std::to_string(file.ProblemCount()) + " of " +
                                std::to_string(static_cast<int>(velmar::kParamCount)) +
                                " parameters missing or unreadable (see velmar check)");
    for (const std::string& strWarning : FileWarnings(file))
        vecParagraphs.push_back("warning: " + strWarning);

    // The legend's width in thousandths of the font size, at least some
    // twenty characters.
    const long long nLegendWidth =
        std::max(12000LL, static_cast<long long>(1000.0 * (dViewWidth - 2.0 * dMargin) / dFont));
    std::vector<std::string> vecLegend;
    // Wrapping comes before escaping: an entity such as "&amp;" would otherwise be measured as
    // five characters and could be split across two lines.
    for (const std::string& strParagraph : vecParagraphs)
        for (const std::string& strLine : Wrap(strParagraph, nLegendWidth))
            vecLegend.push_back(XmlEscape(strLine));

    // The legend is counted at one dLineHeight a line, the same advance the loop at the end uses.
    // The last dMargin is the space below it.
    const double dViewHeight = dContentHeight + 2.0 * dMargin + dAxisTop +
                               dLineHeight * static_cast<double>(vecLegend.size()) + dMargin;
    double dPixelWidth = kDisplayWidth;
    double dPixelHeight = kDisplayWidth * dViewHeight / dViewWidth;
    // A tall view is limited by its height instead, keeping its proportions. One twice as high as
    // wide would be 900 x 1800 and becomes 675 x 1350.
    if (dPixelHeight > kDisplayWidth * 1.5)
    {
        dPixelHeight = kDisplayWidth * 1.5;
        dPixelWidth = dPixelHeight * dViewWidth / dViewHeight;
    }

    std::string strSvg;
    strSvg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    strSvg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(dPixelWidth) +
              "\" height=\"" + Num(dPixelHeight) + "\" viewBox=\"" + Num(dViewX) + " " +
              Num(dViewY) + " " + Num(dViewWidth) + " " + Num(dViewHeight) +
              "\" data-sample-spacing=\"" + std::to_string(nSpacing) + "\">\n";
    strSvg += "<title>" + XmlEscape(vecParagraphs[0]) + "</title>\n";
    // SVG has no background of its own, so a white rectangle fills the view. Later elements are
    // painted over earlier ones, so this has to come first; likewise the grid lies under the
    // corrected lines, and those under the marks.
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

    // Axes: ticks on the top and left image edges, labels outside the content.
    const double dTick = dFont * 0.5;
    const double dTopLabelY = static_cast<double>(box.nMinY) - dMargin;
    const double dLeftLabelX = static_cast<double>(box.nMinX) - dMargin;
    strSvg += "<g class=\"axes\" font-family=\"sans-serif\" font-size=\"" + Num(dFont * 0.8) +
              "\" fill=\"" + kszMarkColour + "\" stroke=\"" + kszImageColour + "\" stroke-width=\"" +
              Num(dUnit) + "\">\n";
    std::string strTicks;
    // The far edge's label is left out where it would run into the last
    // regular one.
    const auto Labelled = [](const std::vector<int>& vecTicks, std::size_t i, int nTickStep) {
        // For a height of 1080 with ticks every 200, the last gap is 80; twice that is less than
        // 200, so 1080 gets a tick but no label. For a width of 1920 with ticks every 500, the gap
        // of 420 is enough. The test for i == 0 comes before vecTicks[i - 1] is read.
        return i + 1 < vecTicks.size() || i == 0 || (vecTicks[i] - vecTicks[i - 1]) * 2 >= nTickStep;
    };
    const int nTickX = TickStep(nWidth);
    const std::vector<int> vecTicksX = Positions(nWidth, nTickX);
    for (std::size_t i = 0; i < vecTicksX.size(); ++i)
    {
        // The tick points upward, out of the image, from its top edge at y = 0. Both axes add to
        // one path string, which is written after the labels.
        strTicks += " M " + std::to_string(vecTicksX[i]) + " 0 V " + Num(-dTick);
        if (Labelled(vecTicksX, i, nTickX))
            strSvg += Text(vecTicksX[i], dTopLabelY, std::to_string(vecTicksX[i]),
                           " stroke=\"none\" text-anchor=\"middle\"");
    }
    const int nTickY = TickStep(nHeight);
    const std::vector<int> vecTicksY = Positions(nHeight, nTickY);
    for (std::size_t i = 0; i < vecTicksY.size(); ++i)
    {
        strTicks += " M 0 " + std::to_string(vecTicksY[i]) + " H " + Num(-dTick);
        // A text's y is its baseline, so moving it down by 0.3 of the font size puts the digits
        // about level with the tick.
        if (Labelled(vecTicksY, i, nTickY))
            strSvg += Text(dLeftLabelX, vecTicksY[i] + dFont * 0.3, std::to_string(vecTicksY[i]),
                           " stroke=\"none\" text-anchor=\"end\"");
    }
    // Each piece begins with a space, and substr(1) removes the first. Positions gives at least
    // one tick, so the string cannot be empty here.
    strSvg += "<path d=\"" + strTicks.substr(1) + "\" fill=\"none\"/>\n";
    strSvg += Text(nWidth / 2.0, dTopLabelY - dLineHeight, "x (pixels)", " stroke=\"none\" text-anchor=\"middle\"");
    // The text sits at the origin and is turned there before being moved into place. Given as x
    // and y, its position would be rotated too.
    strSvg += "<text x=\"0\" y=\"0\" stroke=\"none\" text-anchor=\"middle\" transform=\"translate(" +
              Num(dViewX + dLineHeight * 0.8) + " " + Num(nHeight / 2.0) +
              ") rotate(-90)\">y (pixels)</text>\n";
    strSvg += "</g>\n";

    strSvg += "<g class=\"corrected\" fill=\"none\" stroke-width=\"" + Num(dUnit * 1.5) +
              "\" stroke-linejoin=\"round\">\n";
    // The full set of vertices is written, including those outside the view, so the data stays
    // complete for a program that reads the file.
    for (const SLine& line : vecLines)
        strSvg += std::string("<polyline ") + (line.bRow ? "data-y=\"" : "data-x=\"") +
                  std::to_string(line.nAt) + "\" stroke=\"" +
                  (line.bRow ? kszRowColour : kszColumnColour) + "\" points=\"" +
                  PointsAttribute(line.vecCorrected) + "\"/>\n";
    strSvg += "</g>\n";

    const double dMark = dSize * 0.012;
    strSvg += "<g class=\"marks\" font-family=\"sans-serif\" font-size=\"" + Num(dFont) + "\">\n";
    // A cross of two strokes at the integer centre, nWidth / 2 and nHeight / 2 rounded down, the
    // same origin the keystone points are placed from.
    strSvg += "<path class=\"centre\" d=\"M " + Num(nCentreX - dMark) + " " + Num(nCentreY) +
              " H " + Num(nCentreX + dMark) + " M " + Num(nCentreX) + " " + Num(nCentreY - dMark) +
              " V " + Num(nCentreY + dMark) + "\" stroke=\"" + kszMarkColour + "\" stroke-width=\"" +
              Num(dUnit * 2.0) + "\"/>\n";
    strSvg += Text(nCentreX + dMark, nCentreY - dMark, "centre",
                   (std::string(" fill=\"") + kszMarkColour + "\"").c_str());
    for (int i = 0; i < 3; ++i)
    {
        const double dX = static_cast<double>(nKeystone[i][0]);
        const double dY = static_cast<double>(nKeystone[i][1]);
        strSvg += "<circle class=\"keystone\" cx=\"" + Num(dX) + "\" cy=\"" + Num(dY) + "\" r=\"" +
                  Num(dMark * 0.6) + "\" fill=\"" + kszKeystoneColour + "\"/>\n";
        strSvg += Text(dX + dMark, dY - dMark, pszNames[i],
                       (std::string(" fill=\"") + kszKeystoneColour + "\"").c_str());
    }
    // When no sampled point moves, no arrow is drawn, though the legend still gives the
    // displacement as 0.
    if (largest.dLength > 0.0)
    {
        // Drawn to where the point goes, or toward it as far as the picture
        // reaches.
        const double dFromX = largest.from.x;
        const double dFromY = largest.from.y;
        const double dToX = std::min(std::max(static_cast<double>(largest.to.x), static_cast<double>(limit.nMinX)),
                                     static_cast<double>(limit.nMaxX));
        const double dToY = std::min(std::max(static_cast<double>(largest.to.y), static_cast<double>(limit.nMinY)),
                                     static_cast<double>(limit.nMaxY));
        strSvg += "<g class=\"largest\" stroke=\"" + std::string(kszLargestColour) + "\" stroke-width=\"" +
                  Num(dUnit * 2.5) + "\" fill=\"none\">\n";
        strSvg += "<circle cx=\"" + Num(dFromX) + "\" cy=\"" + Num(dFromY) + "\" r=\"" + Num(dMark * 0.5) + "\"/>\n";
        strSvg += "<line x1=\"" + Num(dFromX) + "\" y1=\"" + Num(dFromY) + "\" x2=\"" + Num(dToX) +
                  "\" y2=\"" + Num(dToY) + "\"/>\n";
        strSvg += "<circle cx=\"" + Num(dToX) + "\" cy=\"" + Num(dToY) + "\" r=\"" + Num(dMark * 0.3) +
                  "\" fill=\"" + kszLargestColour + "\"/>\n";
        strSvg += "</g>\n";
    }
    strSvg += "</g>\n";

    strSvg += "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"" + Num(dFont) +
              "\" fill=\"" + kszMarkColour + "\">\n";
    // The first baseline lies one font size below the margin, so that the letters, which rise
    // above their baseline, stay clear of the content.
    double dTextY = static_cast<double>(box.nMaxY) + dMargin + dFont;
    for (const std::string& strLine : vecLegend)
    {
        strSvg += Text(dViewX + dMargin, dTextY, strLine);
        dTextY += dLineHeight;
    }
    strSvg += "</g>\n</svg>\n";
    return strSvg;
}

// Compares the files themselves, so two spellings of a path or a link to the same file count as
// equal. If the comparison fails, for example because neither file exists yet, the answer is false
// and no exception is thrown.
bool SameFile(const std::string& strA, const std::string& strB)
{
    std::error_code error;
    return std::filesystem::equivalent(strA, strB, error) && !error;
}

// Writes the bytes to a new file at strPath; false with a message when it
// cannot.
bool WriteFile(const std::string& strPath, const std::string& strBytes)
{
    if (strPath.empty())
    {
        Message("grid", "\"\": the file name is empty");
        return false;
    }
    // Mode "wb" empties a file that already exists and writes the bytes without changing line
    // endings. RunGrid has to rule out the parameter file before it comes to this.
    std::FILE* pOut = std::fopen(strPath.c_str(), "wb");
    if (pOut == nullptr)
    {
        Message("grid", QuotedName(strPath) + ": cannot write: " + std::strerror(errno));
        return false;
    }
    bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pOut) == strBytes.size();
    // Kept before fclose, which can set errno itself.
    const int nError = errno;
    // fclose stands on the left of the && so that it runs after a failed write too; otherwise the
    // file would stay open. Its own result counts because buffered bytes may not reach the file
    // until then.
    bOk = std::fclose(pOut) == 0 && bOk;
    if (!bOk)
        Message("grid", QuotedName(strPath) + ": cannot write: " + std::strerror(nError != 0 ? nError : errno));
    return bOk;
}

} // namespace

// The checks of the options come first and need no parameters, so a conflict between the file
// names ends the command before anything is loaded or written. Conflicts, load errors and write
// errors return kExitFailure; an image or step that cannot be drawn returns kExitProblem.
int RunGrid(const SCommandLine& cmd)
{
    const std::string strPath = cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName);
    const std::string strName = QuotedName(strPath);
    // An option that was not given is a null pointer in this list and is skipped.
    for (const std::string* pOut : {cmd.bHasOut ? &cmd.strOut : nullptr, cmd.bHasPng ? &cmd.strPng : nullptr})
        if (pOut != nullptr && SameFile(*pOut, strPath))
        {
            Message("grid", QuotedName(*pOut) + ": the picture would overwrite the parameter file");
            return kExitFailure;
        }
    // The names are compared as text as well, because SameFile answers false for two outputs that
    // do not exist yet.
    if (cmd.bHasOut && cmd.bHasPng && (cmd.strOut == cmd.strPng || SameFile(cmd.strOut, cmd.strPng)))
    {
        Message("grid", QuotedName(cmd.strPng) + ": --out and --png name the same file");
        return kExitFailure;
    }
    if (cmd.bHasPng && !PngAvailable())
    {
        Message("grid", "--png is not available in this build (it renders with librsvg, which the "
                        "Linux build uses); write SVG with --out and convert it");
        return kExitFailure;
    }
    CParamFile file;
    if (!LoadForCommand("grid", strPath, file))
        return kExitFailure;

    const SSettings& settings = file.Settings();
    // Besides having nothing to show, such a size would break the divisions by the picture's size
    // in BuildSvg.
    if (settings.nWidth <= 0 || settings.nHeight <= 0)
    {
        Message("grid", strName + ": the image is " + std::to_string(settings.nWidth) + " x " +
                            std::to_string(settings.nHeight) + ", there is nothing to draw");
        return kExitProblem;
    }
    const int nShorter = std::min(settings.nWidth, settings.nHeight);
    const int nLonger = std::max(settings.nWidth, settings.nHeight);
    // A tenth of the shorter side: 108 for 1920 x 1080. The minimum of 1 is for images less than
    // 10 pixels across, where the division gives 0 and the next test would divide by it.
    const int nStep = cmd.bHasStep ? cmd.nStep : std::max(1, nShorter / 10);
    // The default step can be refused here too: an image of 5 x 30000 gets a step of 1 and would
    // need some 30000 lines along its longer side.
    if (nLonger / nStep > kMaxGridLines)
    {
        Message("grid", strName + ": a step of " + std::to_string(nStep) +
                            (nStep == 1 ? " pixel" : " pixels") + " gives more than " +
                            std::to_string(static_cast<int>(kMaxGridLines)) +
                            " grid lines across the image; choose a larger --step");
        return kExitProblem;
    }
    // 1920 / 320 gives a sample every 6 pixels. The division rounds down, so there can be nearly
    // twice as many samples as the constant says: 639 pixels give a spacing of 1 and 640 samples.
    const int nSpacing = std::max(1, nLonger / kSamplesAlongLongerSide);

    const std::string strSvg = BuildSvg(file, file.Corrector(), nStep, nSpacing);

    // Both outputs come from the same SVG text. The PNG is written first, and if that fails the
    // SVG file is not written either.
    if (cmd.bHasPng)
    {
        std::string strError;
        if (!WritePng(strSvg, cmd.strPng, strError))
        {
            Message("grid", QuotedName(cmd.strPng) + ": " + TerminalSafe(strError));
            return kExitFailure;
        }
    }
    if (cmd.bHasOut)
        return WriteFile(cmd.strOut, strSvg) ? kExitOk : kExitFailure;
    // The SVG goes to standard output when neither --out nor --png is given.
    if (!cmd.bHasPng && std::fwrite(strSvg.data(), 1, strSvg.size(), stdout) != strSvg.size())
        NoteOutputError(); // reported by main
    return kExitOk;
}

} // namespace tool
} // namespace velmar
