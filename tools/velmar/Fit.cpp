// velmar fit: a parameter file fitted to measured point pairs, with a report
// of the residuals before and after, and a picture of them.
#include "CommandLine.h"
#include "CommandOptions.h"
#include "Format.h"
#include "Geometry.h"
#include "Messages.h"
#include "Pairs.h"
#include "ParamJson.h"
#include "ParamWriter.h"
#include "Progress.h"
#include "TextConvert.h"
#include "WriteFit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace velmar
{
namespace tool
{

// The limits named here are repeated elsewhere: the 5 residual scales also stand in RunFit's
// outlier warning, and the requirement of --out and PAIRS is enforced by RunFit, not by the
// parser. A change to one has to reach the others.
const char kszFitUsage[] =
    "usage: velmar fit --out OUT [--size WxH] [--stages LIST] [--from FILE]\n"
    "                  [--robust] [--allow-uncertain] [--json]\n"
    "                  [--svg PICTURE] [--force] [--utf8] PAIRS\n"
    "\n"
    "Fits a parameter file to the point pairs of PAIRS (\"-\": standard input), one\n"
    "a line: \"X Y X' Y'\", where the point X Y (32-bit integers) is in the image and\n"
    "where X' Y' (decimals) it should be after correction; blanks or commas between\n"
    "the numbers, \"#\" starts a comment. The image size is --size WxH or that of\n"
    "FILE. LIST is a comma-separated subset of rotation,spherical,keystone (default\n"
    "all three); a stage left out is off in the result. The fit starts from FILE\n"
    "when given (and keeps its projection distance, shear and scale) and from starts\n"
    "of its own. OUT is written as velmar write writes it (never replaced without\n"
    "--force); PICTURE shows the pairs and each residual as an arrow. Every point\n"
    "must lie in the image. A fit the pairs determine poorly (a corrected position\n"
    "uncertain by more than 2 px anywhere in the image) is refused unless\n"
    "--allow-uncertain; --robust leaves out pairs beyond 5 residual scales and\n"
    "fits again; --json writes the report as one JSON object.\n"
    "Exit status: 0 fitted, 1 a problem in the pairs or a fit they determine\n"
    "poorly (nothing written), or the result leaves points of the image without\n"
    "a defined result (written), 2 nothing done (usage, a file that cannot be\n"
    "read or written), or OUT written, but not the report on standard output.\n";

// The command table gives fit no shared options, so even --out and --json are parsed through this
// table and read with Has and Value; strOut and bJson of SCommandLine stay at their defaults. The
// null name at the end stops ParseOwnOption's search.
const SCommandOption kFitOptions[] = {
    {"--out", true}, {"--size", true},   {"--stages", true}, {"--from", true},
    {"--svg", true}, {"--force", false}, {"--utf8", false},  {"--robust", false},
    {"--allow-uncertain", false}, {"--json", false}, {nullptr, false},
};

namespace
{

// How many of the largest residuals the report lists.
const std::size_t kListedResiduals = 5;

int UsageFailure(const std::string& strMessage)
{
    return UsageError("fit", strMessage);
}

// Splits at the first "x" or "X": "640x480" gives 640 and 480, while "640x480x3" leaves "480x3",
// which is no integer. nWidth may already be set when the height fails, so the caller must not use
// either after false. Zero and negative numbers pass here; CheckFitInput judges the size.
bool ParseSize(const std::string& strText, int& nWidth, int& nHeight)
{
    const std::size_t nX = strText.find_first_of("xX");
    return nX != std::string::npos && ParseIntText(strText.substr(0, nX), nWidth) &&
           ParseIntText(strText.substr(nX + 1), nHeight);
}

// Each name sets its bit, so a name given twice changes nothing. An empty name is refused, which
// rules out "", "rotation," and a blank after a comma, and means that success always selects at
// least one stage. After false, nStages holds the names read so far.
bool ParseStages(const std::string& strText, unsigned& nStages)
{
    nStages = 0;
    std::string strRest = strText;
    while (true)
    {
        const std::size_t nComma = strRest.find(',');
        // Without a comma nComma is npos, and substr then takes the whole rest.
        const std::string strName = strRest.substr(0, nComma);
        if (strName == "rotation")
            nStages |= VELMAR_STAGE_ROTATION;
        else if (strName == "spherical")
            nStages |= VELMAR_STAGE_SPHERICAL;
        else if (strName == "keystone")
            nStages |= VELMAR_STAGE_KEYSTONE;
        else
            return false;
        if (nComma == std::string::npos)
            return true;
        strRest = strRest.substr(nComma + 1);
    }
}

// Takes bit i of the mask to be name i, so the array must stay in the bit order of the
// VELMAR_STAGE constants. Bits 0 and 2 give "rotation, keystone"; an empty mask gives an empty
// text.
std::string StagesText(unsigned nStages)
{
    std::string strText;
    const char* const pszNames[3] = {"rotation", "spherical", "keystone"};
    for (int i = 0; i < 3; ++i)
        if ((nStages & (1u << i)) != 0)
            strText += (strText.empty() ? "" : ", ") + std::string(pszNames[i]);
    return strText;
}

// Pixel figures of the text report and the picture, to three decimals: 1.23456 becomes "1.235".
std::string Number(double dValue)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.3f", dValue);
    return szText;
}

// The library's corrections of the sources, from the file at strPath loaded
// through the C interface (or, with no path, a handle that never loaded: the
// identity).
bool LoadedCorrections(const std::string& strPath, const std::vector<velmar_pair>& vecPairs,
                       std::vector<double>& vecResiduals, std::vector<POINT>& vecCorrected)
{
    // Declared outside the branch that loads it because the corrector made from it is used until
    // the end of the function.
    CParamFile file;
    velmar_handle* pIdentity = nullptr;
    if (strPath.empty())
    {
        if (velmar_create(&pIdentity) != VELMAR_OK)
            throw std::bad_alloc();
    }
    else
    {
        std::string strError;
        if (!file.Load(strPath, strError))
            return false;
    }
    // Owns the identity handle on every way out. With a path the pointer is null, and unique_ptr
    // does not call its deleter on null.
    const std::unique_ptr<velmar_handle, void (*)(velmar_handle*)> identity(pIdentity, velmar_destroy);
    const CCorrector corrector = strPath.empty() ? CCorrector(pIdentity) : file.Corrector();
    // Cleared because RunFit passes the same vecCorrected to two calls. Afterwards entry i of both
    // vectors belongs to pair i, which the report and the picture rely on.
    vecResiduals.clear();
    vecCorrected.clear();
    for (const velmar_pair& pair : vecPairs)
    {
        POINT pt;
        pt.x = pair.x;
        pt.y = pair.y;
        const POINT out = corrector.CoordCorrect(pt);
        vecCorrected.push_back(out);
        // The straight-line distance in pixels: a result of (103, 204) for the target (100, 200)
        // counts as 5.
        vecResiduals.push_back(std::hypot(out.x - pair.target_x, out.y - pair.target_y));
    }
    return true;
}

// Residuals 3 and 4 give a sum of 25, an RMS of sqrt(12.5), about 3.536, and a maximum of 4.
// Distances are not negative, so 0 is a sound start for the maximum, and an empty list gives 0 for
// both.
void Summary(const std::vector<double>& vecResiduals, double& dRms, double& dMax)
{
    double dSum = 0.0;
    dMax = 0.0;
    for (double d : vecResiduals)
    {
        dSum += d * d;
        dMax = std::max(dMax, d);
    }
    dRms = vecResiduals.empty() ? 0.0 : std::sqrt(dSum / static_cast<double>(vecResiduals.size()));
}

// The warnings of check, in its words (the C interface's diagnostics), that
// the fitted values give about points of the image: corners beyond the
// sphere radius, keystone points on one line, a projection distance of 0, a
// plane that reaches the projection point.
std::vector<std::pair<std::string, std::string>> UndefinedWarnings(const velmar_parameters& values)
{
    // Analyse takes the settings type that check uses, so the fitted values are copied over field
    // by field.
    SSettings settings;
    settings.nWidth = values.width;
    settings.nHeight = values.height;
    settings.fAngle = values.rotation;
    settings.nRadius = values.sphere_radius;
    settings.nDistance = values.projection_distance;
    for (int i = 0; i < 6; ++i)
        settings.nKeystone[i] = values.keystone[i];
    settings.fShearX = values.shear_x;
    settings.fShearY = values.shear_y;
    settings.fScaleX = values.scale_x;
    settings.fScaleY = values.scale_y;
    std::vector<std::pair<std::string, std::string>> vecWarnings;
    // Other warnings of Analyse are dropped. This matters to the exit status: each one returned
    // here makes RunFit end with kExitProblem. The first text of a pair becomes the code in the
    // JSON report, the second its message.
    for (const SWarning& warning : Analyse(settings).vecWarnings)
        if (warning.nCode == VELMAR_WARNING_CORNER_BEYOND_SPHERE ||
            warning.nCode == VELMAR_WARNING_KEYSTONE_COLLINEAR ||
            warning.nCode == VELMAR_WARNING_PROJECTION_DISTANCE_ZERO ||
            warning.nCode == VELMAR_WARNING_KEYSTONE_FOLDS)
            vecWarnings.push_back(std::make_pair(warning.strName, TerminalSafe(warning.strMessage)));
    return vecWarnings;
}

// Builds the picture as text and writes nothing. vecCorrected must have one entry for each pair,
// in the same order; dRms and dMax are the figures of the report, and dMax also sets the
// magnification.
std::string SvgPicture(const velmar_parameters& values, const std::vector<velmar_pair>& vecPairs,
                       const std::vector<POINT>& vecCorrected, double dRms, double dMax)
{
    const double dWidth = values.width;
    const double dHeight = values.height;
    const double dShorter = std::min(dWidth, dHeight);
    // Residuals are a pixel or two on an image of hundreds: they are drawn
    // magnified, by a round factor that makes the largest about a twelfth of
    // the shorter side.
    double dScale = 1.0;
    // With a shorter side of 480 and a largest residual of 1.5, dWanted is 40 / 1.5, about 26.7,
    // and the loop settles on 20, so that arrow is 30 units long. The steps must ascend, because
    // the last one that fits wins. Without a residual, or with dWanted below 1, the scale stays 1.
    // In a robust fit dMax covers the kept pairs, so the arrow of an outlier can be longer.
    if (dMax > 0.0)
    {
        const double dWanted = dShorter / 12.0 / dMax;
        const double dSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
        for (double dStep : dSteps)
            if (dStep <= dWanted)
                dScale = dStep;
    }
    // The view takes in the image, every pair and every arrow, within one
    // image size beyond each edge (a wild target stays in the file, off view).
    double dLeft = 0.0;
    double dTop = 0.0;
    double dRight = dWidth;
    double dBottom = dHeight;
    std::vector<double> vecEndX;
    std::vector<double> vecEndY;
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
    {
        const velmar_pair& pair = vecPairs[i];
        // The tip lies on the line from the target through the corrected point: target 100.5,
        // corrected 102 and scale 20 give 100.5 + 20 * 1.5 = 130.5.
        vecEndX.push_back(pair.target_x + dScale * (vecCorrected[i].x - pair.target_x));
        vecEndY.push_back(pair.target_y + dScale * (vecCorrected[i].y - pair.target_y));
        const double dXs[3] = {static_cast<double>(pair.x), pair.target_x, vecEndX.back()};
        const double dYs[3] = {static_cast<double>(pair.y), pair.target_y, vecEndY.back()};
        for (int n = 0; n < 3; ++n)
        {
            // Limits how far one point can stretch the view, not the point itself: on an image 640
            // wide, x = -5000 moves the left edge to -640. Since the edges start at the image's
            // own, the view never gets smaller than the image.
            dLeft = std::min(dLeft, std::max(dXs[n], -dWidth));
            dRight = std::max(dRight, std::min(dXs[n], 2 * dWidth));
            dTop = std::min(dTop, std::max(dYs[n], -dHeight));
            dBottom = std::max(dBottom, std::min(dYs[n], 2 * dHeight));
        }
    }
    // The margin and the font size come from the view before it is widened, so both are computed
    // ahead of the edge updates. The font is 1/62 of the final width, which ties the legend's size
    // to the picture and not to the pixel count.
    const double dMargin = 0.04 * std::max(dRight - dLeft, dBottom - dTop);
    const double dFont = (dRight - dLeft + 2 * dMargin) / 62.0;
    dLeft -= dMargin;
    dTop -= dMargin;
    dRight += dMargin;
    // The legend goes below the bottom margin. Its second line sits 1.3 font sizes under the
    // first, and the 2.4 added for the bottom edge leaves 1.1 font sizes beneath it.
    const double dLegendTop = dBottom + dMargin + dFont;
    dBottom = dLegendTop + 2.4 * dFont;

    // Dots and line widths grow with the image but not below 1: a shorter side of 480 gives a
    // radius of 2.4, one of 100 gives 1.
    const double dDot = std::max(1.0, dShorter / 200.0);
    std::ostringstream svg;
    // Drawing units are image pixels, with the viewBox shifted to take in negative coordinates.
    // The white rectangle covers the whole view and has to come first, or it would hide the rest.
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << dLeft << " " << dTop << " " << dRight - dLeft
        << " " << dBottom - dTop << "\" data-residual-scale=\"" << dScale << "\">\n"
        << "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"2.5\" "
           "markerHeight=\"2.5\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#c0392b\"/></marker></defs>\n"
        << "<rect x=\"" << dLeft << "\" y=\"" << dTop << "\" width=\"" << dRight - dLeft << "\" height=\""
        << dBottom - dTop << "\" fill=\"white\"/>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << dWidth << "\" height=\"" << dHeight
        << "\" fill=\"#f4f4f4\" stroke=\"#888\" stroke-width=\"" << dDot / 2 << "\"/>\n";
    // Within a group the grey line comes first and the dot last, so the dot stays visible on top
    // of both lines.
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
    {
        const velmar_pair& pair = vecPairs[i];
        svg << "<g data-source=\"" << pair.x << "," << pair.y << "\">"
            << "<line x1=\"" << pair.x << "\" y1=\"" << pair.y << "\" x2=\"" << pair.target_x << "\" y2=\""
            << pair.target_y << "\" stroke=\"#aaa\" stroke-width=\"" << dDot / 2 << "\"/>";
        // A pair that is met exactly gets no arrow: a line of zero length has no direction for the
        // marker's automatic orientation to follow.
        if (vecCorrected[i].x != pair.target_x || vecCorrected[i].y != pair.target_y)
            svg << "<line x1=\"" << pair.target_x << "\" y1=\"" << pair.target_y << "\" x2=\"" << vecEndX[i] << "\" y2=\""
                << vecEndY[i] << "\" stroke=\"#c0392b\" stroke-width=\"" << dDot << "\" marker-end=\"url(#head)\"/>";
        svg << "<circle cx=\"" << pair.target_x << "\" cy=\"" << pair.target_y << "\" r=\"" << dDot << "\" fill=\"#2c3e50\"/>"
            << "</g>\n";
    }
    // The legend is made of fixed words and numbers, with no file names, so nothing in it needs
    // XML escaping.
    svg << "<text x=\"" << dLeft + dMargin << "\" y=\"" << dLegendTop << "\" font-family=\"sans-serif\" font-size=\""
        << dFont << "\">" << vecPairs.size() << " pairs; dot: target; grey: from the source; red: residual x" << dScale
        << ", toward the library's result</text>\n"
        << "<text x=\"" << dLeft + dMargin << "\" y=\"" << dLegendTop + 1.3 * dFont
        << "\" font-family=\"sans-serif\" font-size=\"" << dFont << "\">RMS " << Number(dRms) << " px, largest "
        << Number(dMax) << " px; angle " << FormatFloat(values.rotation) << ", radius "
        << values.sphere_radius << ", keystone (" << values.keystone[0] << ", " << values.keystone[1] << ") ("
        << values.keystone[2] << ", " << values.keystone[3] << ") (" << values.keystone[4] << ", "
        << values.keystone[5] << ")</text>\n</svg>\n";
    return svg.str();
}

// A number for the JSON report; null where it is not finite.
std::string JsonNumber(double dValue)
{
    // JSON has no notation for infinity or NaN, and printf's "inf" or "nan" would make the whole
    // report unreadable to a parser.
    if (!std::isfinite(dValue))
        return "null";
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.10g", dValue);
    return szText;
}

// A standard deviation as the text report gives it.
std::string StdText(double dValue)
{
    // NaN has to be tested first, because isfinite is false for it as well and it would come out
    // as "undetermined".
    if (std::isnan(dValue))
        return "-";
    if (!std::isfinite(dValue))
        return "undetermined";
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.3g", dValue);
    return szText;
}

// strCode is the stable name in the JSON report, and RunFit also compares it with "uncertain" to
// avoid giving that warning twice.
struct SFitWarning
{
    std::string strCode;
    std::string strMessage;
};

// What the C interface's fit gives: the fitted values, its result, the
// outliers (pair indices, the largest residual first) and every pair's
// residual under the fitted values.
struct SFitOutcome
{
    velmar_parameters configuration = StartingValues();
    velmar_fit_result result = {};
    // Indices into the list of pairs, not line numbers; SPairsInput::vecLines turns them into
    // lines for messages.
    std::vector<std::size_t> vecOutliers;
    std::vector<double> vecResiduals;
    // Selects the wording of the outlier warning and restricts the reported RMS and maximum to the
    // pairs kept.
    bool bOutliersRejected = false; // a robust fit: the outliers were left out
    // RunFit lets the library finish uncertain fits, so this bit, not the call's status, tells
    // them apart.
    bool Uncertain() const { return (result.warnings & VELMAR_FIT_WARNING_UNCERTAIN) != 0; }
};

// The fit's check of the pairs (with none: of the image size and stages).
velmar_fit_input CheckFitInput(int nWidth, int nHeight, const std::vector<velmar_pair>& vecPairs, unsigned nStages)
{
    // Not initialised apart from struct_size, which must be set before the call; the other fields
    // are read after the call has succeeded.
    velmar_fit_input check;
    check.struct_size = sizeof check;
    // The arguments are sound here, so a failure is the memory's.
    if (velmar_fit_check(nWidth, nHeight, vecPairs.data(), vecPairs.size(), nStages, &check) != VELMAR_OK)
        throw std::bad_alloc();
    return check;
}

// The four residual figures are passed in because their source differs: a refused fit reports the
// library's own, a written one those measured through the loaded files. bWritten tells a reader of
// the report which case it is.
std::string FitJson(const SFitOutcome& outcome, const SPairsInput& input, unsigned nStages,
                    double dRms, double dMax, double dRmsBefore, double dMaxBefore,
                    const std::vector<SFitWarning>& vecWarnings, bool bWritten)
{
    const velmar_parameters& c = outcome.configuration;
    const velmar_fit_result& d = outcome.result;
    std::string strOut = "{\n";
    strOut += "  \"rms\": " + JsonNumber(dRms) + ",\n  \"max\": " + JsonNumber(dMax) +
              ",\n  \"rms_before\": " + JsonNumber(dRmsBefore) + ",\n  \"max_before\": " + JsonNumber(dMaxBefore) +
              ",\n";
    strOut += "  \"parameters\": {\"width\": " + std::to_string(c.width) +
              ", \"height\": " + std::to_string(c.height) + ", \"rotation\": " + FormatFloat(c.rotation) +
              ", \"sphere_radius\": " + std::to_string(c.sphere_radius) +
              ", \"projection_distance\": " + std::to_string(c.projection_distance) + ", \"keystone\": [";
    // The six keystone values are stored as x, y of three points, so point i is at 2i and 2i + 1;
    // the output nests them as three pairs.
    for (int i = 0; i < 3; ++i)
        strOut += std::string(i > 0 ? ", " : "") + "[" + std::to_string(c.keystone[2 * i]) + ", " +
                  std::to_string(c.keystone[2 * i + 1]) + "]";
    strOut += "], \"shear\": [" + FormatFloat(c.shear_x) + ", " + FormatFloat(c.shear_y) + "], \"scale\": [" +
              FormatFloat(c.scale_x) + ", " + FormatFloat(c.scale_y) + "]},\n";
    // The fitted values only; null for one the pairs do not determine.
    std::string strStd;
    // A stage that was not fitted has no key at all, unlike a fitted value without a finite
    // deviation, which is null. The comma goes in when something is already there, so whichever
    // stage comes first needs no special case.
    if ((nStages & VELMAR_STAGE_ROTATION) != 0)
        strStd += "\"rotation\": " + JsonNumber(d.std_angle);
    if ((nStages & VELMAR_STAGE_SPHERICAL) != 0)
        strStd += std::string(strStd.empty() ? "" : ", ") + "\"sphere_radius\": " + JsonNumber(d.std_radius);
    if ((nStages & VELMAR_STAGE_KEYSTONE) != 0)
    {
        strStd += std::string(strStd.empty() ? "" : ", ") + "\"keystone\": [";
        for (int i = 0; i < 3; ++i)
            strStd += std::string(i > 0 ? ", " : "") + "[" + JsonNumber(d.std_keystone[2 * i]) + ", " +
                      JsonNumber(d.std_keystone[2 * i + 1]) + "]";
        strStd += "]";
    }
    strOut += "  \"std\": {" + strStd + "},\n";
    strOut += "  \"position_uncertainty_max\": " + JsonNumber(d.position_uncertainty_max) + ",\n";
    strOut += "  \"outliers\": [";
    // The residual is the one reported by the fit, while the figures at the top of a written
    // report come from the loaded file.
    for (std::size_t n = 0; n < outcome.vecOutliers.size(); ++n)
    {
        const std::size_t i = outcome.vecOutliers[n];
        strOut += std::string(n > 0 ? ", " : "") + "{\"line\": " + std::to_string(input.vecLines[i]) +
                  ", \"residual\": " + JsonNumber(outcome.vecResiduals[i]) + "}";
    }
    strOut += "],\n  \"coverage\": " + JsonNumber(d.coverage) + ",\n  \"warnings\": [";
    for (std::size_t n = 0; n < vecWarnings.size(); ++n)
        strOut += std::string(n > 0 ? ",\n    " : "\n    ") + "{\"code\": " + JsonString(vecWarnings[n].strCode) +
                  ", \"message\": " + JsonString(vecWarnings[n].strMessage) + "}";
    // The closing bracket gets a line of its own after at least one warning; an empty list is
    // written as "[]".
    strOut += std::string(vecWarnings.empty() ? "" : "\n  ") + "],\n  \"written\": " +
              (bWritten ? "true" : "false") + "\n}\n";
    return strOut;
}

} // namespace

// The order keeps failures cheap: usage and image size first, then the pairs, the fit, the write
// of OUT, the report and last the picture. A return before WriteParamFile leaves OUT as it was.
// Failures after it return kExitFailure although OUT has been written. Running out of memory is
// thrown as std::bad_alloc and not caught here.
int RunFit(const SCommandLine& options)
{
    std::string strError;
    // The command table caps the operands at one but sets no minimum, so a call without PAIRS gets
    // this far.
    if (options.vecOperands.empty())
        return UsageFailure("PAIRS is needed");
    if (!options.Has("--out"))
        return UsageFailure("option --out OUT is needed");

    // The image, the stages and the start of the fit.
    int nWidth = 0;
    int nHeight = 0;
    unsigned nStages = VELMAR_STAGE_ROTATION | VELMAR_STAGE_SPHERICAL | VELMAR_STAGE_KEYSTONE;
    velmar_parameters start = StartingValues();
    bool bHasStart = false;
    std::string strFrom;
    // Read before --size, which then overrides the size taken from FILE while the other starting
    // values are kept.
    if (options.Has("--from"))
    {
        strFrom = options.Value("--from");
        int nProblems = 0;
        if (!LoadValues("fit", strFrom, start, nProblems))
            return kExitFailure;
        bHasStart = true;
        nWidth = start.width;
        nHeight = start.height;
    }
    if (options.Has("--size") && !ParseSize(options.Value("--size"), nWidth, nHeight))
        return UsageFailure("option --size needs WxH, two 32-bit integers, not " + QuotedName(options.Value("--size")));
    if (!options.Has("--size") && !options.Has("--from"))
        return UsageFailure("the image size is needed: --size WxH or --from FILE");
    if (options.Has("--stages") && !ParseStages(options.Value("--stages"), nStages))
        return UsageFailure("option --stages takes a comma-separated subset of rotation,spherical,keystone, not " +
                            QuotedName(options.Value("--stages")));

    // An image that no parameter file can describe is a usage error, like a
    // --size that does not parse, whether --size or FILE gave it.
    const velmar_fit_input sizeCheck = CheckFitInput(nWidth, nHeight, {}, nStages);
    if (sizeCheck.problem == VELMAR_FIT_INPUT_BAD_SIZE)
    {
        const std::string strSize =
            "image " + std::to_string(nWidth) + " x " + std::to_string(nHeight) + ": " + sizeCheck.message;
        // The message names what gave the size: the option if there is one, even with --from
        // present, and otherwise FILE.
        if (options.Has("--size"))
            return UsageFailure(strSize);
        Message("fit", QuotedName(strFrom) + ": " + strSize);
        return kExitFailure;
    }

    // ParseCommandLine keeps a lone "-" as an operand, so it arrives here unchanged.
    const std::string& strPairsPath = options.vecOperands[0];
    const std::string strPairsName = strPairsPath == "-" ? "standard input" : QuotedName(strPairsPath);
    std::string strText;
    if (!(strPairsPath == "-" ? ReadWholeInput(kMaxPairsBytes, strText, strError)
                              : ReadWholeFile(strPairsPath, kMaxPairsBytes, strText, strError)))
    {
        Message("fit", strPairsName + ": " + strError);
        return kExitFailure;
    }
    SPairsInput input;
    if (!ParsePairs(strText, strPairsName, input))
        return kExitProblem;

    // The same check again, now with the pairs. It answers with pair indices, and vecLines
    // translates them, because blank and comment lines make index and line number drift apart.
    const velmar_fit_input check = CheckFitInput(nWidth, nHeight, input.vecPairs, nStages);
    if (check.problem != VELMAR_FIT_INPUT_OK)
    {
        std::string strWhere = strPairsName + ": ";
        // A conflict involves two pairs, so both lines are named. The next branch blames a single
        // pair, and the last one concerns the set as a whole, where check.pair is not used.
        if (check.problem == VELMAR_FIT_INPUT_CONFLICT)
            strWhere += "line " + std::to_string(input.vecLines[check.pair]) + ": " + check.message + " (line " +
                        std::to_string(input.vecLines[check.other]) + ")";
        else if (check.problem == VELMAR_FIT_INPUT_NOT_FINITE || check.problem == VELMAR_FIT_INPUT_OUTSIDE_IMAGE)
            strWhere += "line " + std::to_string(input.vecLines[check.pair]) + ": " + check.message;
        else
            strWhere += check.message;
        Message("fit", strWhere);
        return kExitProblem;
    }

    const bool bJson = options.Has("--json");
    SFitOutcome outcome;
    {
        // The fit starts from FILE's values with the image size of the fit,
        // or, without FILE, from its own starts alone. It always configures
        // the handle, so that a fit refused below as uncertain can still be
        // reported with its values.
        velmar_parameters begin = start;
        // The size of the fit replaces FILE's here, in a copy: start keeps FILE's values, which
        // the report compares with this size later.
        begin.width = nWidth;
        begin.height = nHeight;
        velmar_handle* pHandle = nullptr;
        if (velmar_create_from_parameters(&begin, &pHandle) != VELMAR_OK)
            throw std::bad_alloc();
        // The handle lives to the end of this block. What is needed later is copied into outcome
        // before that.
        const std::unique_ptr<velmar_handle, void (*)(velmar_handle*)> handle(pHandle, velmar_destroy);
        const std::size_t nPairs = input.vecPairs.size();
        // Sized for the case that each pair is an outlier. The options below hold pointers into
        // both vectors, so neither may be resized until the fit has returned.
        outcome.vecOutliers.resize(nPairs);
        outcome.vecResiduals.resize(nPairs);
        outcome.bOutliersRejected = options.Has("--robust");
        CProgress progress("fit");
        velmar_fit_options fitOptions;
        // Options not set below stay zero.
        std::memset(&fitOptions, 0, sizeof fitOptions);
        fitOptions.struct_size = sizeof fitOptions;
        fitOptions.stages = nStages;
        fitOptions.flags = VELMAR_FIT_ALLOW_UNCERTAIN | (outcome.bOutliersRejected ? VELMAR_FIT_ROBUST : 0u) |
                           (bHasStart ? 0u : VELMAR_FIT_NO_START);
        // The fit paces its calls itself.
        fitOptions.progress = CProgress::PacedCallback;
        // The callback gets this object back through the pointer, so progress has to outlive the
        // call.
        fitOptions.progress_context = &progress;
        fitOptions.outliers = outcome.vecOutliers.data();
        fitOptions.outlier_capacity = nPairs;
        fitOptions.residuals = outcome.vecResiduals.data();
        outcome.result.struct_size = sizeof outcome.result;
        const int32_t nStatus = velmar_fit_with(pHandle, input.vecPairs.data(), nPairs, &fitOptions, &outcome.result);
        // Cleared before the status is looked at, so that on each path the messages come after the
        // progress display is gone.
        progress.Clear();
        if (nStatus == VELMAR_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (nStatus != VELMAR_OK)
        {
            Message("fit", velmar_status_message(nStatus));
            return kExitProblem;
        }
        // Cuts the buffer down to the entries in use; the minimum keeps the count within the
        // capacity that was handed over.
        outcome.vecOutliers.resize(std::min<std::size_t>(outcome.result.outlier_count, nPairs));
        if (velmar_get_parameters(pHandle, &outcome.configuration) != VELMAR_OK)
            throw std::bad_alloc();
    }
    const velmar_fit_result& result = outcome.result;
    const std::string strUncertain = result.message;

    // The warnings of the fit itself, in the order the report gives them.
    std::vector<SFitWarning> vecWarnings;
    if (outcome.Uncertain())
        vecWarnings.push_back({"uncertain", strUncertain});
    if ((result.warnings & VELMAR_FIT_WARNING_COVERAGE) != 0)
    {
        char szText[200];
        // Coverage is a fraction of the image: 0.42 is shown as 42%.
        std::snprintf(szText, sizeof szText,
                      "the pairs cover %.0f%% of the image (their convex hull); beyond them the result is "
                      "extrapolated",
                      100.0 * result.coverage);
        vecWarnings.push_back({"coverage", szText});
    }
    const std::vector<std::size_t>& vecOutliers = outcome.vecOutliers;
    if (!vecOutliers.empty())
    {
        std::string strLines;
        // Names up to 20 lines, largest residual first, and marks the rest with "..."; the JSON
        // report lists them all.
        for (std::size_t n = 0; n < vecOutliers.size() && n < 20; ++n)
            strLines += (n > 0 ? ", " : "") + std::to_string(input.vecLines[vecOutliers[n]]);
        if (vecOutliers.size() > 20)
            strLines += ", ...";
        char szScale[64];
        std::snprintf(szScale, sizeof szScale, "%.3f px", result.residual_scale);
        vecWarnings.push_back(
            {"outliers", std::to_string(vecOutliers.size()) +
                             (outcome.bOutliersRejected
                                  ? (vecOutliers.size() == 1 ? " pair" : " pairs") +
                                        std::string(" left out as outliers (beyond 5 residual scales of ")
                                  : (vecOutliers.size() == 1 ? " possible outlier" : " possible outliers") +
                                        std::string(" (beyond 4 residual scales of ")) +
                             szScale + "): line" + (vecOutliers.size() == 1 ? " " : "s ") + strLines});
    }

    const std::string strOut = options.Value("--out");
    // The refusal comes ahead of the write, so an existing OUT is untouched even with --force. As
    // no file exists to measure, the JSON report takes the library's own figures, and the other
    // warnings appear there alone.
    if (outcome.Uncertain() && !options.Has("--allow-uncertain"))
    {
        Message("fit", QuotedName(strOut) + " not written: " + strUncertain + " (--allow-uncertain writes it anyway)");
        if (bJson)
            std::fputs(FitJson(outcome, input, nStages, result.rms, result.max, result.rms_before, result.max_before,
                               vecWarnings, false)
                           .c_str(),
                       stdout);
        return kExitProblem;
    }
    if (outcome.Uncertain())
        Message("fit", QuotedName(strOut) + ": warning: " + strUncertain);
    // The uncertainty was reported just above together with OUT's name, so it is skipped here.
    for (const SFitWarning& warning : vecWarnings)
        if (warning.strCode != "uncertain")
            Message("fit", "warning: " + warning.strMessage);

    const velmar_parameters& fitted = outcome.configuration;
    const std::string strBytes = ParamFileBytes(fitted, options.Has("--utf8"), WriterLine("fit"));
    if (!WriteParamFile(strOut, strBytes, fitted, options.Has("--force"), strError))
    {
        Message("fit", QuotedName(strOut) + ": " + strError);
        return kExitFailure;
    }

    // The report, from the files as the library loads them.
    std::vector<double> vecBefore;
    std::vector<double> vecAfter;
    std::vector<POINT> vecCorrected;
    // The order of the two calls matters: both fill vecCorrected, and the report and the picture
    // need the corrections of OUT, which the second call leaves there.
    if (!LoadedCorrections(strFrom, input.vecPairs, vecBefore, vecCorrected) ||
        !LoadedCorrections(strOut, input.vecPairs, vecAfter, vecCorrected))
    {
        Message("fit", QuotedName(strOut) + ": the written file cannot be loaded");
        return kExitFailure;
    }
    double dRmsBefore = 0.0;
    double dMaxBefore = 0.0;
    double dRms = 0.0;
    double dMax = 0.0;
    Summary(vecBefore, dRmsBefore, dMaxBefore);
    Summary(vecAfter, dRms, dMax);
    if (outcome.bOutliersRejected)
    {
        // The RMS and largest residual of a robust fit are over the pairs kept.
        std::vector<double> vecKept;
        // vecOutliers holds indices, so the position i is looked up, not the residual. vecAfter
        // itself stays complete for the list of largest residuals below.
        for (std::size_t i = 0; i < vecAfter.size(); ++i)
            if (std::find(vecOutliers.begin(), vecOutliers.end(), i) == vecOutliers.end())
                vecKept.push_back(vecAfter[i]);
        Summary(vecKept, dRms, dMax);
    }

    std::string strReport = "pairs: " + std::to_string(input.vecPairs.size()) + ", image " + std::to_string(nWidth) +
                            " x " + std::to_string(nHeight) + ", stages " + StagesText(nStages) + "\n";
    strReport += "before (" + (strFrom.empty() ? std::string("no correction") : QuotedName(strFrom)) + "): RMS " +
                 Number(dRmsBefore) + " px, largest " + Number(dMaxBefore) + " px\n";
    // The fit starts from FILE's values with the image size of the fit and
    // the stages left out switched off; when that is not FILE itself, the
    // report measures that start too (the library evaluated on it, as no
    // file holds it): the fit never ends worse than it.
    if (bHasStart)
    {
        std::string strChanges;
        if (start.width != nWidth || start.height != nHeight)
            strChanges = "image " + std::to_string(nWidth) + " x " + std::to_string(nHeight);
        // The complement also sets the bits above the three stages, so it is masked. With rotation
        // and keystone selected, spherical remains and the text is "spherical off".
        const unsigned nLeftOut = ~nStages & (VELMAR_STAGE_ROTATION | VELMAR_STAGE_SPHERICAL | VELMAR_STAGE_KEYSTONE);
        if (nLeftOut != 0)
            strChanges += (strChanges.empty() ? "" : ", ") + StagesText(nLeftOut) + " off";
        // Empty when the size is FILE's and all three stages are fitted; the start is then FILE as
        // it is, and the line would repeat the one before.
        if (!strChanges.empty())
            strReport += "start (" + QuotedName(strFrom) + " with " + strChanges + "): RMS " +
                         Number(result.rms_before) + " px, largest " + Number(result.max_before) + " px\n";
    }
    strReport += "after (" + QuotedName(strOut) + "): RMS " + Number(dRms) + " px, largest " + Number(dMax) + " px" +
                 (outcome.bOutliersRejected ? ", over the pairs kept" : "") + "\n";
    strReport += "fitted: angle " + FormatFloat(fitted.rotation) + ", sphere radius " +
                 std::to_string(fitted.sphere_radius) + ", projection distance " +
                 std::to_string(fitted.projection_distance) + ", keystone A (" + std::to_string(fitted.keystone[0]) +
                 ", " + std::to_string(fitted.keystone[1]) + ") B (" + std::to_string(fitted.keystone[2]) + ", " +
                 std::to_string(fitted.keystone[3]) + ") C (" + std::to_string(fitted.keystone[4]) + ", " +
                 std::to_string(fitted.keystone[5]) + ")\n";
    {
        const velmar_fit_result& d = result;
        // The colon at the end doubles as the sign that nothing has been appended yet, which
        // decides whether the next stage needs a comma.
        std::string strStd = "standard deviations:";
        if ((nStages & VELMAR_STAGE_ROTATION) != 0)
            strStd += " angle " + StdText(d.std_angle) + " deg";
        if ((nStages & VELMAR_STAGE_SPHERICAL) != 0)
            strStd += std::string(strStd.back() == ':' ? "" : ",") + " sphere radius " + StdText(d.std_radius);
        if ((nStages & VELMAR_STAGE_KEYSTONE) != 0)
            strStd += std::string(strStd.back() == ':' ? "" : ",") + " keystone A (" + StdText(d.std_keystone[0]) +
                      ", " + StdText(d.std_keystone[1]) + ") B (" + StdText(d.std_keystone[2]) + ", " +
                      StdText(d.std_keystone[3]) + ") C (" + StdText(d.std_keystone[4]) + ", " +
                      StdText(d.std_keystone[5]) + ")";
        strReport += strStd + "\n";
        char szLine[200];
        // The casts make the arguments match %d whatever integer type the structure uses.
        std::snprintf(szLine, sizeof szLine,
                      "position uncertainty: at most %s px over the image, at (%d, %d); coverage %.0f%%\n",
                      StdText(d.position_uncertainty_max).c_str(), static_cast<int>(d.uncertain_x),
                      static_cast<int>(d.uncertain_y), 100.0 * d.coverage);
        strReport += szLine;
        // These residuals are the fit's own, and the lines keep its order, largest first.
        for (std::size_t i : vecOutliers)
        {
            std::snprintf(szLine, sizeof szLine, "%s: line %zu, residual %s px\n",
                          outcome.bOutliersRejected ? "left out" : "possible outlier", input.vecLines[i],
                          Number(outcome.vecResiduals[i]).c_str());
            strReport += szLine;
        }
    }
    // Indices are sorted instead of the residuals, so pairs, lines and corrected points can still
    // be looked up together. Ties keep the input order: residuals 0.5, 2, 0.5 give 1, 0, 2.
    std::vector<std::size_t> vecOrder(input.vecPairs.size());
    for (std::size_t i = 0; i < vecOrder.size(); ++i)
        vecOrder[i] = i;
    std::stable_sort(vecOrder.begin(), vecOrder.end(),
                     [&vecAfter](std::size_t a, std::size_t b) { return vecAfter[a] > vecAfter[b]; });
    strReport += "largest residuals:\n";
    // Pairs left out by --robust are listed too, so the first line can exceed the largest residual
    // given after the fit, which covers the pairs kept.
    for (std::size_t n = 0; n < vecOrder.size() && n < kListedResiduals; ++n)
    {
        const std::size_t i = vecOrder[n];
        const velmar_pair& pair = input.vecPairs[i];
        char szLine[200];
        std::snprintf(szLine, sizeof szLine, "  line %zu: %d %d -> %d %d, target %.10g %.10g, residual %s px\n",
                      input.vecLines[i], static_cast<int>(pair.x), static_cast<int>(pair.y),
                      static_cast<int>(vecCorrected[i].x), static_cast<int>(vecCorrected[i].y), pair.target_x,
                      pair.target_y, Number(vecAfter[i]).c_str());
        strReport += szLine;
    }
    // OUT is already written, so a warning here changes the status without stopping: the report
    // and the picture still follow.
    int nStatus = kExitOk;
    for (const auto& warning : UndefinedWarnings(fitted))
    {
        Message("fit", QuotedName(strOut) + ": warning: " + warning.second);
        // Appended before FitJson runs, or the JSON report would lack these warnings. The text
        // report does not carry them; Message has just given them.
        vecWarnings.push_back({warning.first, warning.second});
        nStatus = kExitProblem;
    }
    if (bJson)
        std::fputs(FitJson(outcome, input, nStages, dRms, dMax, dRmsBefore, dMaxBefore, vecWarnings, true)
                       .c_str(),
                   stdout);
    else
        std::fputs(strReport.c_str(), stdout);

    if (options.Has("--svg"))
    {
        const std::string strSvg = options.Value("--svg");
        const std::string strPicture = SvgPicture(fitted, input.vecPairs, vecCorrected, dRms, dMax);
        // Reset so that an error code left by an earlier call cannot be reported as the reason for
        // this one. An empty name is never passed to fopen and gets its own message below.
        errno = 0;
        std::FILE* pSvg = strSvg.empty() ? nullptr : std::fopen(strSvg.c_str(), "wb");
        bool bWritten = pSvg != nullptr && std::fwrite(strPicture.data(), 1, strPicture.size(), pSvg) == strPicture.size();
        // Saved at once, because fclose may change errno.
        int nError = errno;
        // Buffered data may reach the disk only at fclose, so a full disk can first show here. An
        // error from the open or the write is kept in preference to this one.
        if (pSvg != nullptr && std::fclose(pSvg) != 0)
        {
            bWritten = false;
            nError = nError != 0 ? nError : errno;
        }
        if (!bWritten)
        {
            // The system's reason is added when there is one; a code of 0 would otherwise be
            // printed as a meaningless text.
            Message("fit", QuotedName(strSvg) + (strSvg.empty() ? ": the file name is empty"
                                                                : std::string(": cannot be written") +
                                                                      (nError != 0 ? std::string(": ") + std::strerror(nError)
                                                                                   : std::string())));
            return kExitFailure;
        }
    }
    return nStatus;
}

} // namespace tool
} // namespace velmar
