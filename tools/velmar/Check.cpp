// velmar check: the parameter listing, what the library does with the values,
// and the warnings.
#include "Commands.h"
#include "Format.h"
#include "Geometry.h"
#include "ParamFile.h"
#include "TextConvert.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

namespace
{

// Values longer than this do not widen the value column for everyone.
const std::size_t kMaxValueColumn = 32;

std::string Padded(const std::string& strText, std::size_t nWidth)
{
    const std::size_t nTextWidth = DisplayWidth(strText);
    return nTextWidth >= nWidth ? strText : strText + std::string(nWidth - nTextWidth, ' ');
}

// The value text from the reader, for the terminal. The reader hands out GBK
// text whatever encoding the file was saved in.
std::string DisplayValueText(const std::string& strText)
{
    return TerminalSafe(GbkToUtf8(strText));
}

// What the library holds for parameter nIndex after loading.
std::string SettingText(const SSettings& settings, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return std::to_string(settings.nWidth);
    case velmar::kImageHeight: return std::to_string(settings.nHeight);
    case velmar::kRotateAngle: return FormatFloat(settings.fAngle);
    case velmar::kSphereRadius: return std::to_string(settings.nRadius);
    case velmar::kProjDistance: return std::to_string(settings.nDistance);
    case velmar::kShearX: return FormatFloat(settings.fShearX);
    case velmar::kShearY: return FormatFloat(settings.fShearY);
    case velmar::kScaleX: return FormatFloat(settings.fScaleX);
    case velmar::kScaleY: return FormatFloat(settings.fScaleY);
    default: return std::to_string(settings.nKeystone[nIndex - velmar::kKeystoneAx]);
    }
}

std::string ValueColumn(const CParamFile& file, int nIndex)
{
    const SParamValue& value = file.Value(nIndex);
    switch (value.eState)
    {
    case kParamRead:
        return velmar::kParamNames[nIndex].eType == velmar::kParamInt
                   ? std::to_string(value.nValue)
                   : FormatFloat(value.fValue);
    case kParamMissing:
        return "missing (the library uses " + SettingText(file.Settings(), nIndex) + ")";
    case kParamUnparsable:
        return "does not parse: \"" + DisplayValueText(value.strText) +
               "\" (the library uses " + SettingText(file.Settings(), nIndex) + ")";
    }
    return std::string();
}

// The gloss without its parenthesised note, for a message that puts it in
// parentheses itself.
std::string ShortGloss(const char* pszGloss)
{
    const std::string strGloss = pszGloss;
    return strGloss.substr(0, strGloss.find(" ("));
}

std::string ListParameters(const CParamFile& file)
{
    struct SRow
    {
        std::string strSection;
        std::string strKey;
        std::string strValue;
        std::string strUnit;
        std::string strMeaning;
    };
    std::vector<SRow> vecRows;
    std::size_t nSectionWidth = 7;
    std::size_t nKeyWidth = 3;
    std::size_t nValueWidth = 5;
    std::size_t nUnitWidth = 4;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        SRow row;
        row.strSection = GbkToUtf8(name.pszSection);
        row.strKey = GbkToUtf8(name.pszKey);
        row.strValue = ValueColumn(file, i);
        row.strUnit = name.pszUnit;
        row.strMeaning = name.pszGloss;
        nUnitWidth = std::max(nUnitWidth, DisplayWidth(row.strUnit));
        nSectionWidth = std::max(nSectionWidth, DisplayWidth(row.strSection));
        nKeyWidth = std::max(nKeyWidth, DisplayWidth(row.strKey));
        if (DisplayWidth(row.strValue) <= kMaxValueColumn)
            nValueWidth = std::max(nValueWidth, DisplayWidth(row.strValue));
        vecRows.push_back(row);
    }

    std::string strOut = "Parameters, in the order the library reads them:\n";
    strOut += "   #  " + Padded("section", nSectionWidth) + "  " + Padded("key", nKeyWidth) + "  " +
              Padded("value", nValueWidth) + "  " + Padded("unit", nUnitWidth) + "  meaning\n";
    for (std::size_t i = 0; i < vecRows.size(); ++i)
    {
        char szNumber[8];
        std::snprintf(szNumber, sizeof szNumber, "%4d", static_cast<int>(i + 1));
        const SRow& row = vecRows[i];
        strOut += std::string(szNumber) + "  " + Padded(row.strSection, nSectionWidth) + "  " +
                  Padded(row.strKey, nKeyWidth) + "  " + Padded(row.strValue, nValueWidth) + "  " +
                  Padded(row.strUnit, nUnitWidth) + "  " + row.strMeaning + "\n";
    }
    return strOut;
}

std::string LiftsText(const SAnalysis& analysis, const SSettings& settings)
{
    return "A, B and C at heights " + FormatDouble(analysis.dLift[0], 4) + ", " +
           FormatDouble(analysis.dLift[1], 4) + " and " + FormatDouble(analysis.dLift[2], 4) +
           " (projection distance " + std::to_string(settings.nDistance) + ")";
}

std::string KeystoneText(const SAnalysis& analysis, const SSettings& settings)
{
    if (analysis.bEmptyImage)
        return "on: no effect on a 0 x 0 image";
    if (analysis.bCollinear)
        return "on: no plane, A, B and C lie on one line";
    if (analysis.bZeroDistance)
        return "on: no defined result, the projection distance is 0";
    if (analysis.bFlat)
        return "on: A, B and C at height 0, every point stays where it is";
    std::string strText = "on: " + LiftsText(analysis, settings);
    if (analysis.bFolds)
        return strText + ";\n                the plane reaches the projection point inside the image";
    if (analysis.bFactorsKnown)
        return strText + ";\n                it scales points about the centre by " +
               FormatDouble(analysis.dMinFactor, 4) + " to " + FormatDouble(analysis.dMaxFactor, 4) +
               " over the image";
    return strText;
}

std::string DescribeStages(const CParamFile& file, const SAnalysis& analysis)
{
    const SSettings& settings = file.Settings();
    std::string strOut = "What the library does with them:\n";
    strOut += "  image         " + std::to_string(settings.nWidth) + " x " +
              std::to_string(settings.nHeight) + ", centre (" + std::to_string(analysis.nCentreX) +
              ", " + std::to_string(analysis.nCentreY) + "), half diagonal " +
              FormatDouble(analysis.dHalfDiagonal, 10) + "\n";

    strOut += "  rotation      ";
    if (analysis.bRotation)
        strOut += "on: " + FormatFloat(settings.fAngle) + " degrees about the centre, " +
                  (settings.fAngle > 0.0f ? "clockwise" : "counterclockwise") + " on the image\n";
    else
        strOut += "off (angle 0)\n";

    strOut += "  spherical     ";
    if (analysis.bSpherical)
        strOut += "on: sphere radius " + std::to_string(settings.nRadius) +
                  (settings.nRadius < 0 ? ", which acts as its magnitude" : "") + "\n";
    else
        strOut += "off (radius 0)\n";

    strOut += "  keystone      " + KeystoneText(analysis, settings) + "\n";
    strOut += "  shear, scale  read and kept; no stage uses them\n";
    if (file.ProblemCount() > 0)
        strOut += "  (a parameter the file does not give keeps the value the library uses)\n";
    return strOut;
}

std::vector<std::string> Warnings(const CParamFile& file, const SAnalysis& analysis)
{
    const SSettings& settings = file.Settings();
    std::vector<std::string> vecWarnings;
    if (file.Encoding() != kEncodingGbk)
        vecWarnings.push_back(std::string("saved as ") + EncodingName(file.Encoding()) +
                              ", not GBK: other readers of this file may not accept it; "
                              "save it as GBK (code page 936)");
    const std::string strSize = std::to_string(settings.nWidth) + " x " + std::to_string(settings.nHeight);
    if (analysis.bEmptyImage)
        vecWarnings.push_back("the image is 0 x 0: every point is corrected to (0, 0)");
    if (analysis.bNoPixels)
        vecWarnings.push_back("the image is " + strSize + " and has no pixels");
    if (analysis.bSizeBeyondRange)
        vecWarnings.push_back("the image " + strSize +
                              " is beyond the supported range (width^2 + height^2 above 2147483647)");
    if (analysis.bCornerBeyondSphere)
    {
        const std::string strRadius = std::to_string(settings.nRadius < 0
                                                         ? -static_cast<long long>(settings.nRadius)
                                                         : static_cast<long long>(settings.nRadius));
        vecWarnings.push_back("image corners lie up to " + FormatDouble(analysis.dCornerDistance, 6) +
                              " pixels from the centre, farther than the sphere radius " + strRadius +
                              ": points farther out than " + strRadius +
                              " have no defined spherical correction");
    }
    if (!analysis.bEmptyImage && analysis.bCollinear)
        vecWarnings.push_back("the keystone points A, B and C lie on one line: there is no keystone "
                              "plane and no point has a defined keystone correction");
    if (!analysis.bEmptyImage && analysis.bZeroDistance)
        vecWarnings.push_back("the projection distance is 0: the keystone depth is 0 at every point "
                              "and no point has a defined keystone correction");
    if (analysis.bFolds)
        vecWarnings.push_back(
            "the keystone plane reaches the projection point inside the image (its height comes to " +
            FormatDouble(analysis.dMaxHeightRatio, 4) + " x the projection distance at (" +
            std::to_string(analysis.nFoldCornerX) + ", " + std::to_string(analysis.nFoldCornerY) +
            ")): points where it equals the distance have no defined result, and those beyond "
            "fold through the centre");
    return vecWarnings;
}

} // namespace

int RunCheck(const SCommandLine& cmd)
{
    std::string strPath = kszParamFileName;
    if (cmd.bHasFile)
        strPath = cmd.strFile;
    if (cmd.vecOperands.size() + (cmd.bHasFile ? 1 : 0) > 1)
    {
        std::fprintf(stderr, "velmar check: one parameter file at a time\n%s", UsageText(kCommandCheck));
        return kExitFailure;
    }
    if (!cmd.vecOperands.empty())
        strPath = cmd.vecOperands[0];
    const std::string strName = DisplayName(strPath);

    CParamFile file;
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        std::fprintf(stderr, "velmar check: %s: %s\n", strName.c_str(), strError.c_str());
        return kExitFailure;
    }
    const SAnalysis analysis = Analyse(file.Settings());

    std::string strOut = "File: " + strName + "\nEncoding: " + EncodingName(file.Encoding()) + "\n\n";
    strOut += ListParameters(file) + "\n";
    strOut += DescribeStages(file, analysis) + "\n";

    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const SParamValue& value = file.Value(i);
        if (value.eState == kParamRead)
            continue;
        const velmar::SParamName& name = velmar::kParamNames[i];
        strOut += strName + ": error: [" + GbkToUtf8(name.pszSection) + "] " + GbkToUtf8(name.pszKey) +
                  " (" + ShortGloss(name.pszGloss) + ") " +
                  (value.eState == kParamMissing
                       ? std::string("is missing")
                       : "does not parse: \"" + DisplayValueText(value.strText) + "\"") +
                  "\n";
    }
    const std::vector<std::string> vecWarnings = Warnings(file, analysis);
    for (const std::string& strWarning : vecWarnings)
        strOut += strName + ": warning: " + strWarning + "\n";

    const int nProblems = file.ProblemCount();
    strOut += strName + ": ";
    if (nProblems == 0)
        strOut += "all " + std::to_string(velmar::kParamCount) + " parameters read";
    else
        strOut += std::to_string(nProblems) + " of " + std::to_string(velmar::kParamCount) +
                  " parameters missing or unreadable";
    strOut += vecWarnings.empty() ? ", no warnings\n"
                                  : ", " + std::to_string(vecWarnings.size()) +
                                        (vecWarnings.size() == 1 ? " warning\n" : " warnings\n");

    std::fputs(strOut.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return kExitFailure;
    return nProblems == 0 ? kExitOk : kExitProblem;
}

} // namespace tool
} // namespace velmar
