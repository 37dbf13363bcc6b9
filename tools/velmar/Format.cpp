/*
 * Builds the tool's output text, leaving floats and JSON escaping to the library and doubles to
 * snprintf.
 */
#include "Format.h"

#include <velmarc.h>

#include <cstdio>

namespace velmar
{
namespace tool
{

std::string FormatFloat(float fValue)
{
    char szText[VELMAR_FLOAT_TEXT_SIZE];
    return std::string(szText, velmar_format_float(fValue, szText));
}

std::string JsonString(const std::string& strText)
{
    std::string strOut(6 * strText.size() + 2, '\0');
    strOut[0] = '"';
    const std::size_t nLength = velmar_escape_text(strText.data(), strText.size(), VELMAR_ESCAPE_JSON, &strOut[1]);
    strOut[nLength + 1] = '"';
    strOut.resize(nLength + 2);
    return strOut;
}

std::string FormatDouble(double dValue, int nDigits)
{
    // Holds up to 32 digits plus sign, point and e-308; snprintf truncates anything longer.
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
    return szText;
}

} // namespace tool
} // namespace velmar
