// velmar fit: a parameter file fitted to measured point pairs, with a report
// of the residuals before and after, and a picture of them.
#include "CommandLine.h"
#include "CommandOptions.h"
#include "Format.h"
#include "Geometry.h"
#include "Messages.h"
#include "Pairs.h"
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

bool ParseSize(const std::string& strText, int& nWidth, int& nHeight)
{
    const std::size_t nX = strText.find_first_of("xX");
    return nX != std::string::npos && ParseIntText(strText.substr(0, nX), nWidth) &&
           ParseIntText(strText.substr(nX + 1), nHeight);
}

bool ParseStages(const std::string& strText, unsigned& nStages)
{
    nStages = 0;
    std::string strRest = strText;
    while (true)
    {
        const std::size_t nComma = strRest.find(',');
        const std::string strName = strRest.substr(0, nComma);
        if (strName == "rotation")
            nStages |= velmar::fit::kStageRotation;
        else if (strName == "spherical")
            nStages |= velmar::fit::kStageSpherical;
        else if (strName == "keystone")
            nStages |= velmar::fit::kStageKeystone;
        else
            return false;
        if (nComma == std::string::npos)
            return true;
        strRest = strRest.substr(nComma + 1);
    }
}

std::string StagesText(unsigned nStages)
{
    std::string strText;
    const char* const pszNames[3] = {"rotation", "spherical", "keystone"};
    for (int i = 0; i < 3; ++i)
        if ((nStages & (1u << i)) != 0)
            strText += (strText.empty() ? "" : ", ") + std::string(pszNames[i]);
    return strText;
}

std::string Number(double dValue)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.3f", dValue);
    return szText;
}

// The library's corrections of the sources, from the file at strPath loaded
// through the C interface (or, with no path, a handle that never loaded: the
// identity).
bool LoadedCorrections(const std::string& strPath, const std::vector<velmar::fit::SPair>& vecPairs,
                       std::vector<double>& vecResiduals, std::vector<POINT>& vecCorrected)
{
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
    const std::unique_ptr<velmar_handle, void (*)(velmar_handle*)> identity(pIdentity, velmar_destroy);
    const CCorrector corrector = strPath.empty() ? CCorrector(pIdentity) : file.Corrector();
    vecResiduals.clear();
    vecCorrected.clear();
    for (const velmar::fit::SPair& pair : vecPairs)
    {
        POINT pt;
        pt.x = pair.nX;
        pt.y = pair.nY;
        const POINT out = corrector.CoordCorrect(pt);
        vecCorrected.push_back(out);
        vecResiduals.push_back(std::hypot(out.x - pair.dX, out.y - pair.dY));
    }
    return true;
}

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
std::vector<std::pair<std::string, std::string>> UndefinedWarnings(const velmar::fit::SConfiguration& values)
{
    SSettings settings;
    settings.nWidth = values.nImageWidth;
    settings.nHeight = values.nImageHeight;
    settings.fAngle = values.fRotateAngle;
    settings.nRadius = values.nSphereRadius;
    settings.nDistance = values.nProjDistance;
    for (int i = 0; i < 6; ++i)
        settings.nKeystone[i] = values.nKeystonePts[i];
    settings.fShearX = values.fShearX;
    settings.fShearY = values.fShearY;
    settings.fScaleX = values.fScaleX;
    settings.fScaleY = values.fScaleY;
    std::vector<std::pair<std::string, std::string>> vecWarnings;
    for (const SWarning& warning : Analyse(settings).vecWarnings)
        if (warning.nCode == VELMAR_WARNING_CORNER_BEYOND_SPHERE ||
            warning.nCode == VELMAR_WARNING_KEYSTONE_COLLINEAR ||
            warning.nCode == VELMAR_WARNING_PROJECTION_DISTANCE_ZERO ||
            warning.nCode == VELMAR_WARNING_KEYSTONE_FOLDS)
            vecWarnings.push_back(std::make_pair(warning.strName, TerminalSafe(warning.strMessage)));
    return vecWarnings;
}

std::string SvgPicture(const velmar::fit::SConfiguration& values, const std::vector<velmar::fit::SPair>& vecPairs,
                       const std::vector<POINT>& vecCorrected, double dRms, double dMax)
{
    const double dWidth = values.nImageWidth;
    const double dHeight = values.nImageHeight;
    const double dShorter = std::min(dWidth, dHeight);
    // Residuals are a pixel or two on an image of hundreds: they are drawn
    // magnified, by a round factor that makes the largest about a twelfth of
    // the shorter side.
    double dScale = 1.0;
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
        const velmar::fit::SPair& pair = vecPairs[i];
        vecEndX.push_back(pair.dX + dScale * (vecCorrected[i].x - pair.dX));
        vecEndY.push_back(pair.dY + dScale * (vecCorrected[i].y - pair.dY));
        const double dXs[3] = {static_cast<double>(pair.nX), pair.dX, vecEndX.back()};
        const double dYs[3] = {static_cast<double>(pair.nY), pair.dY, vecEndY.back()};
        for (int n = 0; n < 3; ++n)
        {
            dLeft = std::min(dLeft, std::max(dXs[n], -dWidth));
            dRight = std::max(dRight, std::min(dXs[n], 2 * dWidth));
            dTop = std::min(dTop, std::max(dYs[n], -dHeight));
            dBottom = std::max(dBottom, std::min(dYs[n], 2 * dHeight));
        }
    }
    const double dMargin = 0.04 * std::max(dRight - dLeft, dBottom - dTop);
    const double dFont = (dRight - dLeft + 2 * dMargin) / 62.0;
    dLeft -= dMargin;
    dTop -= dMargin;
    dRight += dMargin;
    const double dLegendTop = dBottom + dMargin + dFont;
    dBottom = dLegendTop + 2.4 * dFont;

    const double dDot = std::max(1.0, dShorter / 200.0);
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << dLeft << " " << dTop << " " << dRight - dLeft
        << " " << dBottom - dTop << "\" data-residual-scale=\"" << dScale << "\">\n"
        << "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"2.5\" "
           "markerHeight=\"2.5\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#c0392b\"/></marker></defs>\n"
        << "<rect x=\"" << dLeft << "\" y=\"" << dTop << "\" width=\"" << dRight - dLeft << "\" height=\""
        << dBottom - dTop << "\" fill=\"white\"/>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << dWidth << "\" height=\"" << dHeight
        << "\" fill=\"#f4f4f4\" stroke=\"#888\" stroke-width=\"" << dDot / 2 << "\"/>\n";
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
    {
        const velmar::fit::SPair& pair = vecPairs[i];
        svg << "<g data-source=\"" << pair.nX << "," << pair.nY << "\">"
            << "<line x1=\"" << pair.nX << "\" y1=\"" << pair.nY << "\" x2=\"" << pair.dX << "\" y2=\"" << pair.dY
            << "\" stroke=\"#aaa\" stroke-width=\"" << dDot / 2 << "\"/>";
        if (vecCorrected[i].x != pair.dX || vecCorrected[i].y != pair.dY)
            svg << "<line x1=\"" << pair.dX << "\" y1=\"" << pair.dY << "\" x2=\"" << vecEndX[i] << "\" y2=\""
                << vecEndY[i] << "\" stroke=\"#c0392b\" stroke-width=\"" << dDot << "\" marker-end=\"url(#head)\"/>";
        svg << "<circle cx=\"" << pair.dX << "\" cy=\"" << pair.dY << "\" r=\"" << dDot << "\" fill=\"#2c3e50\"/>"
            << "</g>\n";
    }
    svg << "<text x=\"" << dLeft + dMargin << "\" y=\"" << dLegendTop << "\" font-family=\"sans-serif\" font-size=\""
        << dFont << "\">" << vecPairs.size() << " pairs; dot: target; grey: from the source; red: residual x" << dScale
        << ", toward the library's result</text>\n"
        << "<text x=\"" << dLeft + dMargin << "\" y=\"" << dLegendTop + 1.3 * dFont
        << "\" font-family=\"sans-serif\" font-size=\"" << dFont << "\">RMS " << Number(dRms) << " px, largest "
        << Number(dMax) << " px; angle " << FormatFloat(values.fRotateAngle) << ", radius "
        << values.nSphereRadius << ", keystone (" << values.nKeystonePts[0] << ", " << values.nKeystonePts[1] << ") ("
        << values.nKeystonePts[2] << ", " << values.nKeystonePts[3] << ") (" << values.nKeystonePts[4] << ", "
        << values.nKeystonePts[5] << ")</text>\n</svg>\n";
    return svg.str();
}

// A number for the JSON report; null where it is not finite.
std::string JsonNumber(double dValue)
{
    if (!std::isfinite(dValue))
        return "null";
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.10g", dValue);
    return szText;
}

// A standard deviation as the text report gives it.
std::string StdText(double dValue)
{
    if (std::isnan(dValue))
        return "-";
    if (!std::isfinite(dValue))
        return "undetermined";
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.3g", dValue);
    return szText;
}

struct SFitWarning
{
    std::string strCode;
    std::string strMessage;
};

std::string FitJson(const velmar::fit::SFitResult& result, const SPairsInput& input, unsigned nStages,
                    double dRms, double dMax, double dRmsBefore, double dMaxBefore,
                    const std::vector<SFitWarning>& vecWarnings, bool bWritten)
{
    const velmar::fit::SConfiguration& c = result.configuration;
    const velmar::fit::SDeterminacy& d = result.determinacy;
    std::string strOut = "{\n";
    strOut += "  \"rms\": " + JsonNumber(dRms) + ",\n  \"max\": " + JsonNumber(dMax) +
              ",\n  \"rms_before\": " + JsonNumber(dRmsBefore) + ",\n  \"max_before\": " + JsonNumber(dMaxBefore) +
              ",\n";
    strOut += "  \"parameters\": {\"width\": " + std::to_string(c.nImageWidth) +
              ", \"height\": " + std::to_string(c.nImageHeight) + ", \"rotation\": " + FormatFloat(c.fRotateAngle) +
              ", \"sphere_radius\": " + std::to_string(c.nSphereRadius) +
              ", \"projection_distance\": " + std::to_string(c.nProjDistance) + ", \"keystone\": [";
    for (int i = 0; i < 3; ++i)
        strOut += std::string(i > 0 ? ", " : "") + "[" + std::to_string(c.nKeystonePts[2 * i]) + ", " +
                  std::to_string(c.nKeystonePts[2 * i + 1]) + "]";
    strOut += "], \"shear\": [" + FormatFloat(c.fShearX) + ", " + FormatFloat(c.fShearY) + "], \"scale\": [" +
              FormatFloat(c.fScaleX) + ", " + FormatFloat(c.fScaleY) + "]},\n";
    // The fitted values only; null for one the pairs do not determine.
    std::string strStd;
    if ((nStages & velmar::fit::kStageRotation) != 0)
        strStd += "\"rotation\": " + JsonNumber(d.dStdAngle);
    if ((nStages & velmar::fit::kStageSpherical) != 0)
        strStd += std::string(strStd.empty() ? "" : ", ") + "\"sphere_radius\": " + JsonNumber(d.dStdRadius);
    if ((nStages & velmar::fit::kStageKeystone) != 0)
    {
        strStd += std::string(strStd.empty() ? "" : ", ") + "\"keystone\": [";
        for (int i = 0; i < 3; ++i)
            strStd += std::string(i > 0 ? ", " : "") + "[" + JsonNumber(d.dStdKeystone[2 * i]) + ", " +
                      JsonNumber(d.dStdKeystone[2 * i + 1]) + "]";
        strStd += "]";
    }
    strOut += "  \"std\": {" + strStd + "},\n";
    strOut += "  \"position_uncertainty_max\": " + JsonNumber(d.dPositionMax) + ",\n";
    strOut += "  \"outliers\": [";
    for (std::size_t n = 0; n < result.vecOutliers.size(); ++n)
    {
        const std::size_t i = result.vecOutliers[n];
        strOut += std::string(n > 0 ? ", " : "") + "{\"line\": " + std::to_string(input.vecLines[i]) +
                  ", \"residual\": " + JsonNumber(result.vecResiduals[i]) + "}";
    }
    strOut += "],\n  \"coverage\": " + JsonNumber(result.dCoverage) + ",\n  \"warnings\": [";
    for (std::size_t n = 0; n < vecWarnings.size(); ++n)
        strOut += std::string(n > 0 ? ",\n    " : "\n    ") + "{\"code\": " + JsonString(vecWarnings[n].strCode) +
                  ", \"message\": " + JsonString(vecWarnings[n].strMessage) + "}";
    strOut += std::string(vecWarnings.empty() ? "" : "\n  ") + "],\n  \"written\": " +
              (bWritten ? "true" : "false") + "\n}\n";
    return strOut;
}

} // namespace

int RunFit(const SCommandLine& options)
{
    std::string strError;
    if (options.vecOperands.empty())
        return UsageFailure("PAIRS is needed");
    if (!options.Has("--out"))
        return UsageFailure("option --out OUT is needed");

    velmar::fit::SFitOptions fitOptions;
    std::string strFrom;
    if (options.Has("--from"))
    {
        strFrom = options.Value("--from");
        int nProblems = 0;
        if (!LoadValues("fit", strFrom, fitOptions.start, nProblems))
            return kExitFailure;
        fitOptions.bHasStart = true;
        fitOptions.nImageWidth = fitOptions.start.nImageWidth;
        fitOptions.nImageHeight = fitOptions.start.nImageHeight;
    }
    if (options.Has("--size") &&
        !ParseSize(options.Value("--size"), fitOptions.nImageWidth, fitOptions.nImageHeight))
        return UsageFailure("option --size needs WxH, two 32-bit integers, not " + QuotedName(options.Value("--size")));
    if (!options.Has("--size") && !options.Has("--from"))
        return UsageFailure("the image size is needed: --size WxH or --from FILE");
    if (options.Has("--stages") && !ParseStages(options.Value("--stages"), fitOptions.nStages))
        return UsageFailure("option --stages takes a comma-separated subset of rotation,spherical,keystone, not " +
                            QuotedName(options.Value("--stages")));

    // An image that no parameter file can describe is a usage error, like a
    // --size that does not parse, whether --size or FILE gave it.
    const velmar::fit::SInputCheck sizeCheck = velmar::fit::CheckInput({}, fitOptions);
    if (sizeCheck.eProblem == velmar::fit::kInputBadSize)
    {
        const std::string strSize = "image " + std::to_string(fitOptions.nImageWidth) + " x " +
                                    std::to_string(fitOptions.nImageHeight) + ": " + sizeCheck.strMessage;
        if (options.Has("--size"))
            return UsageFailure(strSize);
        Message("fit", QuotedName(strFrom) + ": " + strSize);
        return kExitFailure;
    }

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

    const velmar::fit::SInputCheck check = velmar::fit::CheckInput(input.vecPairs, fitOptions);
    if (check.eProblem != velmar::fit::kInputOk)
    {
        std::string strWhere = strPairsName + ": ";
        if (check.eProblem == velmar::fit::kInputConflict)
            strWhere += "line " + std::to_string(input.vecLines[check.nPair]) + ": " + check.strMessage +
                        " (line " + std::to_string(input.vecLines[check.nOther]) + ")";
        else if (check.eProblem == velmar::fit::kInputNotFinite || check.eProblem == velmar::fit::kInputOutsideImage)
            strWhere += "line " + std::to_string(input.vecLines[check.nPair]) + ": " + check.strMessage;
        else
            strWhere += check.strMessage;
        Message("fit", strWhere);
        return kExitProblem;
    }

    fitOptions.bRobust = options.Has("--robust");
    const bool bJson = options.Has("--json");
    velmar::fit::SFitResult result;
    {
        CProgress progress("fit");
        fitOptions.pfnProgress = [](void* pContext, std::uint64_t nDone, std::uint64_t nTotal) {
            static_cast<CProgress*>(pContext)->Update(nDone, nTotal);
            return false;
        };
        fitOptions.pProgressContext = &progress;
        // CProgress paces the line itself.
        fitOptions.nProgressMilliseconds = 0;
        const bool bFitted = velmar::fit::Fit(input.vecPairs, fitOptions, result, strError);
        progress.Clear();
        if (!bFitted)
        {
            Message("fit", strError);
            return kExitProblem;
        }
    }

    // The warnings of the fit itself, in the order the report gives them.
    std::vector<SFitWarning> vecWarnings;
    const velmar::fit::SDeterminacy& determinacy = result.determinacy;
    if (determinacy.bUncertain)
        vecWarnings.push_back({"uncertain", determinacy.strMessage});
    if (result.dCoverage < velmar::fit::kCoverageWarning)
    {
        char szText[200];
        std::snprintf(szText, sizeof szText,
                      "the pairs cover %.0f%% of the image (their convex hull); beyond them the result is "
                      "extrapolated",
                      100.0 * result.dCoverage);
        vecWarnings.push_back({"coverage", szText});
    }
    if (!result.vecOutliers.empty())
    {
        std::string strLines;
        for (std::size_t n = 0; n < result.vecOutliers.size() && n < 20; ++n)
            strLines += (n > 0 ? ", " : "") + std::to_string(input.vecLines[result.vecOutliers[n]]);
        if (result.vecOutliers.size() > 20)
            strLines += ", ...";
        char szScale[64];
        std::snprintf(szScale, sizeof szScale, "%.3f px", result.dResidualScale);
        vecWarnings.push_back(
            {"outliers", std::to_string(result.vecOutliers.size()) +
                             (result.bOutliersRejected
                                  ? (result.vecOutliers.size() == 1 ? " pair" : " pairs") +
                                        std::string(" left out as outliers (beyond 5 residual scales of ")
                                  : (result.vecOutliers.size() == 1 ? " possible outlier" : " possible outliers") +
                                        std::string(" (beyond 4 residual scales of ")) +
                             szScale + "): line" + (result.vecOutliers.size() == 1 ? " " : "s ") + strLines});
    }

    const std::string strOut = options.Value("--out");
    if (determinacy.bUncertain && !options.Has("--allow-uncertain"))
    {
        Message("fit", QuotedName(strOut) + " not written: " + determinacy.strMessage +
                           " (--allow-uncertain writes it anyway)");
        if (bJson)
            std::fputs(FitJson(result, input, fitOptions.nStages, result.dRms, result.dMax, result.dRmsBefore,
                               result.dMaxBefore, vecWarnings, false)
                           .c_str(),
                       stdout);
        return kExitProblem;
    }
    if (determinacy.bUncertain)
        Message("fit", QuotedName(strOut) + ": warning: " + determinacy.strMessage);
    for (const SFitWarning& warning : vecWarnings)
        if (warning.strCode != "uncertain")
            Message("fit", "warning: " + warning.strMessage);

    const std::string strBytes = ParamFileBytes(result.configuration, options.Has("--utf8"), WriterLine("fit"));
    if (!WriteParamFile(strOut, strBytes, result.configuration, options.Has("--force"), strError))
    {
        Message("fit", QuotedName(strOut) + ": " + strError);
        return kExitFailure;
    }

    // The report, from the files as the library loads them.
    std::vector<double> vecBefore;
    std::vector<double> vecAfter;
    std::vector<POINT> vecCorrected;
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
    if (result.bOutliersRejected)
    {
        // The RMS and largest residual of a robust fit are over the pairs kept.
        std::vector<double> vecKept;
        for (std::size_t i = 0; i < vecAfter.size(); ++i)
            if (std::find(result.vecOutliers.begin(), result.vecOutliers.end(), i) == result.vecOutliers.end())
                vecKept.push_back(vecAfter[i]);
        Summary(vecKept, dRms, dMax);
    }

    std::string strReport = "pairs: " + std::to_string(input.vecPairs.size()) + ", image " +
                            std::to_string(fitOptions.nImageWidth) + " x " + std::to_string(fitOptions.nImageHeight) +
                            ", stages " + StagesText(fitOptions.nStages) + "\n";
    strReport += "before (" + (strFrom.empty() ? std::string("no correction") : QuotedName(strFrom)) + "): RMS " +
                 Number(dRmsBefore) + " px, largest " + Number(dMaxBefore) + " px\n";
    // The fit starts from FILE's values with the image size of the fit and
    // the stages left out switched off; when that is not FILE itself, the
    // report measures that start too (the library evaluated on it, as no
    // file holds it): the fit never ends worse than it.
    if (fitOptions.bHasStart)
    {
        std::string strChanges;
        if (fitOptions.start.nImageWidth != fitOptions.nImageWidth ||
            fitOptions.start.nImageHeight != fitOptions.nImageHeight)
            strChanges = "image " + std::to_string(fitOptions.nImageWidth) + " x " +
                         std::to_string(fitOptions.nImageHeight);
        const unsigned nLeftOut = ~fitOptions.nStages & velmar::fit::kStageAll;
        if (nLeftOut != 0)
            strChanges += (strChanges.empty() ? "" : ", ") + StagesText(nLeftOut) + " off";
        if (!strChanges.empty())
            strReport += "start (" + QuotedName(strFrom) + " with " + strChanges + "): RMS " +
                         Number(result.dRmsBefore) + " px, largest " + Number(result.dMaxBefore) + " px\n";
    }
    strReport += "after (" + QuotedName(strOut) + "): RMS " + Number(dRms) + " px, largest " + Number(dMax) + " px" +
                 (result.bOutliersRejected ? ", over the pairs kept" : "") + "\n";
    strReport += "fitted: angle " + FormatFloat(result.configuration.fRotateAngle) + ", sphere radius " +
                 std::to_string(result.configuration.nSphereRadius) + ", projection distance " +
                 std::to_string(result.configuration.nProjDistance) + ", keystone A (" +
                 std::to_string(result.configuration.nKeystonePts[0]) + ", " +
                 std::to_string(result.configuration.nKeystonePts[1]) + ") B (" +
                 std::to_string(result.configuration.nKeystonePts[2]) + ", " +
                 std::to_string(result.configuration.nKeystonePts[3]) + ") C (" +
                 std::to_string(result.configuration.nKeystonePts[4]) + ", " +
                 std::to_string(result.configuration.nKeystonePts[5]) + ")\n";
    {
        const velmar::fit::SDeterminacy& d = result.determinacy;
        std::string strStd = "standard deviations:";
        if ((fitOptions.nStages & velmar::fit::kStageRotation) != 0)
            strStd += " angle " + StdText(d.dStdAngle) + " deg";
        if ((fitOptions.nStages & velmar::fit::kStageSpherical) != 0)
            strStd += std::string(strStd.back() == ':' ? "" : ",") + " sphere radius " + StdText(d.dStdRadius);
        if ((fitOptions.nStages & velmar::fit::kStageKeystone) != 0)
            strStd += std::string(strStd.back() == ':' ? "" : ",") + " keystone A (" + StdText(d.dStdKeystone[0]) +
                      ", " + StdText(d.dStdKeystone[1]) + ") B (" + StdText(d.dStdKeystone[2]) + ", " +
                      StdText(d.dStdKeystone[3]) + ") C (" + StdText(d.dStdKeystone[4]) + ", " +
                      StdText(d.dStdKeystone[5]) + ")";
        strReport += strStd + "\n";
        char szLine[200];
        std::snprintf(szLine, sizeof szLine,
                      "position uncertainty: at most %s px over the image, at (%d, %d); coverage %.0f%%\n",
                      StdText(d.dPositionMax).c_str(), d.nWorstX, d.nWorstY, 100.0 * result.dCoverage);
        strReport += szLine;
        for (std::size_t i : result.vecOutliers)
        {
            std::snprintf(szLine, sizeof szLine, "%s: line %zu, residual %s px\n",
                          result.bOutliersRejected ? "left out" : "possible outlier", input.vecLines[i],
                          Number(result.vecResiduals[i]).c_str());
            strReport += szLine;
        }
    }
    std::vector<std::size_t> vecOrder(input.vecPairs.size());
    for (std::size_t i = 0; i < vecOrder.size(); ++i)
        vecOrder[i] = i;
    std::stable_sort(vecOrder.begin(), vecOrder.end(),
                     [&vecAfter](std::size_t a, std::size_t b) { return vecAfter[a] > vecAfter[b]; });
    strReport += "largest residuals:\n";
    for (std::size_t n = 0; n < vecOrder.size() && n < kListedResiduals; ++n)
    {
        const std::size_t i = vecOrder[n];
        const velmar::fit::SPair& pair = input.vecPairs[i];
        char szLine[200];
        std::snprintf(szLine, sizeof szLine, "  line %zu: %d %d -> %d %d, target %.10g %.10g, residual %s px\n",
                      input.vecLines[i], pair.nX, pair.nY, static_cast<int>(vecCorrected[i].x),
                      static_cast<int>(vecCorrected[i].y), pair.dX, pair.dY, Number(vecAfter[i]).c_str());
        strReport += szLine;
    }
    int nStatus = kExitOk;
    for (const auto& warning : UndefinedWarnings(result.configuration))
    {
        Message("fit", QuotedName(strOut) + ": warning: " + warning.second);
        vecWarnings.push_back({warning.first, warning.second});
        nStatus = kExitProblem;
    }
    if (bJson)
        std::fputs(FitJson(result, input, fitOptions.nStages, dRms, dMax, dRmsBefore, dMaxBefore, vecWarnings, true)
                       .c_str(),
                   stdout);
    else
        std::fputs(strReport.c_str(), stdout);

    if (options.Has("--svg"))
    {
        const std::string strSvg = options.Value("--svg");
        const std::string strPicture = SvgPicture(result.configuration, input.vecPairs, vecCorrected, dRms, dMax);
        errno = 0;
        std::FILE* pSvg = strSvg.empty() ? nullptr : std::fopen(strSvg.c_str(), "wb");
        bool bWritten = pSvg != nullptr && std::fwrite(strPicture.data(), 1, strPicture.size(), pSvg) == strPicture.size();
        int nError = errno;
        if (pSvg != nullptr && std::fclose(pSvg) != 0)
        {
            bWritten = false;
            nError = nError != 0 ? nError : errno;
        }
        if (!bWritten)
        {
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
