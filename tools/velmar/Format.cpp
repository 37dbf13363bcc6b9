#include "Format.h"

#include <cstdio>
#include <cstdlib>

namespace velmar
{
namespace tool
{

std::string FormatFloat(float fValue)
{
    char szText[64];
    const double dValue = static_cast<double>(fValue);
    const double dMagnitude = dValue < 0.0 ? -dValue : dValue;
    // Plain decimals for the magnitudes that parameters have ("30", not the
    // equally short "3e+01"); exponents only for the rest.
    if (dMagnitude == 0.0 || (dMagnitude >= 1e-4 && dMagnitude < 1e15))
    {
        for (int nDecimals = 0; nDecimals <= 12; ++nDecimals)
        {
            std::snprintf(szText, sizeof szText, "%.*f", nDecimals, dValue);
            if (std::strtof(szText, nullptr) == fValue)
                return szText;
        }
    }
    for (int nDigits = 1; nDigits <= 9; ++nDigits)
    {
        std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
        if (std::strtof(szText, nullptr) == fValue)
            break;
    }
    return szText;
}

std::string FormatDouble(double dValue, int nDigits)
{
    char szText[40];
    std::snprintf(szText, sizeof szText, "%.*g", nDigits, dValue);
    return szText;
}

} // namespace tool
} // namespace velmar
