#include "OrvaneText.h"

#include "OrvanePrivate.h"

#include <stdio.h>
#include <string.h>

void orvane::FoldName(const unsigned char* pName, size_t nLength, unsigned char* pOut)
{
    size_t i = 0;
    while (i < nLength)
    {
        if (GbkCharLength(pName + i, nLength - i) == 2)
        {
            pOut[i] = pName[i];
            pOut[i + 1] = pName[i + 1];
            i += 2;
            continue;
        }
        pOut[i] = FoldedByte(pName[i]);
        ++i;
    }
}

bool orvane::FoldsTo(const unsigned char* pName, const unsigned char* pFolded, size_t nLength)
{
    size_t i = 0;
    while (i < nLength)
    {
        if (GbkCharLength(pName + i, nLength - i) == 2)
        {
            if (pFolded[i] != pName[i] || pFolded[i + 1] != pName[i + 1])
                return false;
            i += 2;
            continue;
        }
        if (pFolded[i] != FoldedByte(pName[i]))
            return false;
        ++i;
    }
    return true;
}

namespace
{

// printf's text of the value, with the locale's decimal separator (if the
// host has set one) put back to '.'. The callers' formats fit: "%.*f" with at
// most 12 decimals below 1e15 takes at most 29 bytes, "%.*g" with at most 9
// digits at most 16. (sprintf, as the runtime of the MSVC-ABI build has no
// snprintf.)
size_t PrintedText(const char* pszFormat, int nPrecision, double dValue, char* pOut)
{
    const int nPrinted = sprintf(pOut, pszFormat, nPrecision, dValue);
    if (nPrinted < 0)
    {
        pOut[0] = 0;
        return 0;
    }
    for (int i = 0; i < nPrinted; ++i)
        if (pOut[i] == ',')
            pOut[i] = '.';
    return static_cast<size_t>(nPrinted);
}

bool ReadsBackAs(const char* pszText, size_t nLength, float fValue)
{
    float fBack = 0.0f;
    return nLength > 0 && orvane::ParseFloat(pszText, nLength, fBack) && fBack == fValue;
}

} // namespace

size_t orvane::FloatText(float fValue, char* pOut)
{
    const double dValue = static_cast<double>(fValue);
    const double dMagnitude = dValue < 0.0 ? -dValue : dValue;
    if (dMagnitude == 0.0 || (dMagnitude >= 1e-4 && dMagnitude < 1e15))
    {
        for (int nDecimals = 0; nDecimals <= 12; ++nDecimals)
        {
            const size_t nLength = PrintedText("%.*f", nDecimals, dValue, pOut);
            if (ReadsBackAs(pOut, nLength, fValue))
                return nLength;
        }
    }
    size_t nLength = 0;
    for (int nDigits = 1; nDigits <= 9; ++nDigits)
    {
        nLength = PrintedText("%.*g", nDigits, dValue, pOut);
        if (ReadsBackAs(pOut, nLength, fValue))
            break;
    }
    return nLength;
}
