#include "Format.h"

#include "OrvanePrivate.h"
#include "OrvaneText.h"

#include <cstdio>

namespace velmar
{
namespace tool
{

std::string FormatFloat(float fValue)
{
    char szText[orvane::kFloatTextSize];
    return std::string(szText, orvane::FloatText(fValue, szText));
}

std::string JsonString(const std::string& strText)
{
    std::string strOut(orvane::kJsonTextGrowth * strText.size() + 2, '\0');
    strOut[0] = '"';
    const std::size_t nLength =
        orvane::JsonText(reinterpret_cast<const unsigned char*>(strText.data()), strText.size(), &strOut[1]);
    strOut[nLength + 1] = '"';
    strOut.resize(nLength + 2);
    return strOut;
}

std::string FormatDouble(double dValue, int nDigits)
{
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
    return szText;
}

} // namespace tool
} // namespace velmar
