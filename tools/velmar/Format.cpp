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

std::string FormatDouble(double dValue, int nDigits)
{
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
    return szText;
}

} // namespace tool
} // namespace velmar
