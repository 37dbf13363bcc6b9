#include "Format.h"

#include "OrvanePrivate.h"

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

std::string FormatDouble(double dValue, int nDigits)
{
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
    return szText;
}

} // namespace tool
} // namespace velmar
