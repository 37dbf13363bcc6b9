// velmar check: the parameter listing, what the library does with the values,
// and the warnings.
#include "Commands.h"
#include "Format.h"
#include "Geometry.h"
#include "Messages.h"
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

// A value longer than this is cut in the table (its message below shows it
// whole), so that one long value neither widens the column for everyone nor
// breaks the alignment.
const std::size_t kMaxValueColumn = 64;
const char kszCut[] = "...";
// The part of a value that does not parse that the table quotes.
const std::size_t kMaxQuotedValue = 12;

std::string Padded(const std::string& strText, std::size_t nWidth)
{
    const std::size_t nTextWidth = DisplayWidth(strText);
    return nTextWidth >= nWidth ? strText : strText + std::string(nWidth - nTextWidth, ' ');
}

// The text cut to at most nWidth columns, whole characters only, with "..."
// where it was cut.
std::string FitWidth(const std::string& strText, std::size_t nWidth)
{
    if (DisplayWidth(strText) <= nWidth)
        return strText;
    const std::size_t nRoom = nWidth - (sizeof kszCut - 1);
    std::string strOut;
    std::size_t nUsed = 0;
    std::size_t nPos = 0;
    while (nPos < strText.size())
    {
        std::size_t nNext = nPos + 1;
        while (nNext < strText.size() && (static_cast<unsigned char>(strText[nNext]) & 0xC0) == 0x80)
            ++nNext;
        const std::string strChar = strText.substr(nPos, nNext - nPos);
        const std::size_t nCharWidth = DisplayWidth(strChar);
        if (nUsed + nCharWidth > nRoom)
            break;
        strOut += strChar;
        nUsed += nCharWidth;
        nPos = nNext;
    }
    return strOut + kszCut;
}

// The value text as loading found it (UTF-8), quoted for the terminal.
std::string DisplayValueText(const std::string& strText)
{
    return QuotedText(strText);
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
    {
        // The text is cut here rather than the whole cell, so that what the
        // library uses stays in view.
        const std::string strQuoted = DisplayValueText(value.strText);
        return "does not parse: \"" + FitWidth(strQuoted.substr(1, strQuoted.size() - 2), kMaxQuotedValue) +
               "\" (the library uses " + SettingText(file.Settings(), nIndex) + ")";
    }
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
        row.strValue = FitWidth(ValueColumn(file, i), kMaxValueColumn);
        row.strUnit = name.pszUnit;
        row.strMeaning = name.pszGloss;
        nUnitWidth = std::max(nUnitWidth, DisplayWidth(row.strUnit));
        nSectionWidth = std::max(nSectionWidth, DisplayWidth(row.strSection));
        nKeyWidth = std::max(nKeyWidth, DisplayWidth(row.strKey));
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
        return "on: no plane (A, B and C lie on one line), every point stays where it is";
    if (analysis.bZeroDistance)
        return "on: the projection distance is 0, every point stays where it is";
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

// strText with each byte that starts no valid UTF-8 sequence replaced by
// U+FFFD.
std::string ValidUtf8(const std::string& strText)
{
    if (IsValidUtf8(strText))
        return strText;
    std::string strOut;
    std::size_t i = 0;
    while (i < strText.size())
    {
        std::size_t nLength = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= strText.size() && nLength == 0; ++n)
            if (IsValidUtf8(strText.substr(i, n)))
                nLength = n;
        if (nLength == 0)
        {
            strOut += "\xEF\xBF\xBD";
            ++i;
        }
        else
        {
            strOut += strText.substr(i, nLength);
            i += nLength;
        }
    }
    return strOut;
}

// Text as a JSON string: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    const std::string strValid = ValidUtf8(strText);
    for (const char c : strValid)
    {
        const unsigned char cByte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            strOut += '\\';
            strOut += c;
        }
        else if (cByte < 0x20 || cByte == 0x7F)
        {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", static_cast<unsigned>(cByte));
            strOut += szEscape;
        }
        else
        {
            strOut += c;
        }
    }
    return strOut + "\"";
}

std::string JsonOptionalString(const std::string& strText)
{
    return strText.empty() ? std::string("null") : JsonString(strText);
}

const char* KeyStatusName(EParamState eState)
{
    switch (eState)
    {
    case kParamRead: return "read";
    case kParamMissing: return "missing";
    case kParamUnparsable: return "unparsable";
    }
    return "missing";
}

// The whole check as one JSON object.
std::string CheckJson(const CParamFile& file)
{
    const SSettings& settings = file.Settings();
    std::string strOut = "{\n";
    strOut += "  \"file\": " + JsonString(NativeToUtf8(file.Path())) + ",\n";
    strOut += "  \"encoding\": " + JsonString(file.EncodingName()) + ",\n";
    strOut += "  \"parameters\": {\"width\": " + std::to_string(settings.nWidth) +
              ", \"height\": " + std::to_string(settings.nHeight) +
              ", \"rotation\": " + FormatFloat(settings.fAngle) +
              ", \"sphere_radius\": " + std::to_string(settings.nRadius) +
              ", \"projection_distance\": " + std::to_string(settings.nDistance) +
              ", \"keystone\": [";
    for (int i = 0; i < 3; ++i)
        strOut += std::string(i > 0 ? ", " : "") + "[" + std::to_string(settings.nKeystone[2 * i]) +
                  ", " + std::to_string(settings.nKeystone[2 * i + 1]) + "]";
    strOut += "], \"shear\": [" + FormatFloat(settings.fShearX) + ", " + FormatFloat(settings.fShearY) +
              "], \"scale\": [" + FormatFloat(settings.fScaleX) + ", " + FormatFloat(settings.fScaleY) +
              "]},\n";

    strOut += "  \"keys\": [";
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        const SParamValue& value = file.Value(i);
        strOut += std::string(i > 0 ? ",\n" : "\n") + "    {\"section\": " +
                  JsonString(GbkToUtf8(name.pszSection)) + ", \"key\": " +
                  JsonString(GbkToUtf8(name.pszKey)) + ", \"status\": \"" + KeyStatusName(value.eState) +
                  "\"";
        if (value.eState != kParamMissing)
            strOut += ", \"text\": " + JsonString(value.strText) + ", \"line\": " +
                      std::to_string(value.nLine);
        strOut += "}";
    }
    strOut += "\n  ],\n";

    strOut += "  \"duplicates\": [";
    bool bFirst = true;
    for (const SDuplicate& duplicate : file.Duplicates())
    {
        strOut += std::string(bFirst ? "\n" : ",\n") + "    {\"section\": " +
                  JsonString(duplicate.strSection) + ", \"key\": " +
                  JsonOptionalString(duplicate.strKey) + ", \"lines\": [" +
                  std::to_string(duplicate.nFirstLine) + ", " + std::to_string(duplicate.nRepeatLine) +
                  "], \"count\": " + std::to_string(duplicate.nCount) + "}";
        bFirst = false;
    }
    strOut += bFirst ? "],\n" : "\n  ],\n";

    strOut += "  \"unknown_keys\": [";
    bFirst = true;
    for (const SUnknownKey& unknown : file.UnknownKeys())
    {
        strOut += std::string(bFirst ? "\n" : ",\n") + "    {\"section\": " +
                  JsonString(unknown.strSection) + ", \"key\": " + JsonString(unknown.strKey) +
                  ", \"line\": " + std::to_string(unknown.nLine) +
                  ", \"suggestion\": " + JsonOptionalString(unknown.strSuggestion) + "}";
        bFirst = false;
    }
    strOut += bFirst ? "],\n" : "\n  ],\n";

    const uint32_t nStages = file.Derived().stages;
    strOut += std::string("  \"stages\": {\"rotation\": ") +
              ((nStages & VELMAR_STAGE_ROTATION) != 0 ? "true" : "false") + ", \"spherical\": " +
              ((nStages & VELMAR_STAGE_SPHERICAL) != 0 ? "true" : "false") + ", \"keystone\": " +
              ((nStages & VELMAR_STAGE_KEYSTONE) != 0 ? "true" : "false") + "},\n";

    strOut += "  \"warnings\": [";
    bFirst = true;
    for (const SWarning& warning : file.Warnings())
    {
        strOut += std::string(bFirst ? "\n" : ",\n") + "    {\"code\": " + JsonString(warning.strName) +
                  ", \"message\": " + JsonString(warning.strMessage) + "}";
        bFirst = false;
    }
    strOut += bFirst ? "]\n" : "\n  ]\n";
    return strOut + "}\n";
}

} // namespace

int RunCheck(const SCommandLine& cmd)
{
    if (cmd.bHasFile && !cmd.vecOperands.empty())
        return UsageError("check", "one parameter file at a time: " + QuotedName(cmd.strFile) +
                                       " and " + QuotedName(cmd.vecOperands[0]));
    std::string strPath = kszParamFileName;
    if (cmd.bHasFile)
        strPath = cmd.strFile;
    if (!cmd.vecOperands.empty())
        strPath = cmd.vecOperands[0];
    const std::string strName = QuotedName(strPath);
    // Every line about the file starts the same way.
    const std::string strAbout = MessagePrefix("check") + ": " + strName + ": ";

    CParamFile file;
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        Message("check", strName + ": " + TerminalSafe(strError));
        return kExitFailure;
    }
    const SAnalysis analysis = Analyse(file.Settings());
    const std::vector<std::string> vecWarnings = FileWarnings(file);
    const int nProblems = file.ProblemCount();
    const int nExit = nProblems > 0 || (cmd.bStrict && !vecWarnings.empty()) ? kExitProblem : kExitOk;
    if (cmd.bJson)
    {
        // A failed write is reported by main, like that of every command.
        std::fputs(CheckJson(file).c_str(), stdout);
        return nExit;
    }

    std::string strOut = "File: " + strName + "\nEncoding: " + file.EncodingName() + "\n\n";
    strOut += ListParameters(file) + "\n";
    strOut += DescribeStages(file, analysis) + "\n";

    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const SParamValue& value = file.Value(i);
        if (value.eState == kParamRead)
            continue;
        const velmar::SParamName& name = velmar::kParamNames[i];
        strOut += strAbout + "error: [" + GbkToUtf8(name.pszSection) + "] " + GbkToUtf8(name.pszKey) +
                  " (" + ShortGloss(name.pszGloss) + ") " +
                  (value.eState == kParamMissing ? std::string("is missing")
                                                 : "does not parse: " + DisplayValueText(value.strText)) +
                  "\n";
    }
    for (const std::string& strWarning : vecWarnings)
        strOut += strAbout + "warning: " + strWarning + "\n";

    strOut += strAbout;
    if (nProblems == 0)
        strOut += "all " + std::to_string(velmar::kParamCount) + " parameters read";
    else
        strOut += std::to_string(nProblems) + " of " + std::to_string(velmar::kParamCount) +
                  " parameters missing or unreadable";
    strOut += vecWarnings.empty() ? ", no warnings\n"
                                  : ", " + std::to_string(vecWarnings.size()) +
                                        (vecWarnings.size() == 1 ? " warning\n" : " warnings\n");
    // What a strict load (VELMAR_LOAD_STRICT) would name as its reason.
    const std::string strFirst = file.FirstProblem();
    if (cmd.bStrict && !strFirst.empty())
        strOut += strAbout + "strict loading refuses it: " + TerminalSafe(strFirst) + "\n";

    // A failed write is reported by main, like that of every command.
    std::fputs(strOut.c_str(), stdout);
    return nExit;
}

} // namespace tool
} // namespace velmar
