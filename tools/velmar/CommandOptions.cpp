#include "CommandOptions.h"

#include "OrvanePrivate.h"

#include <charconv>
#include <cmath>

namespace velmar
{
namespace tool
{

namespace
{

// The number syntax of the parameter reader: an optional sign, digits with
// an optional '.' and fraction (at least one digit), an optional exponent.
bool IsReaderNumber(const std::string& strText)
{
    std::size_t i = 0;
    const std::size_t n = strText.size();
    if (i < n && (strText[i] == '+' || strText[i] == '-'))
        ++i;
    std::size_t nDigits = 0;
    while (i < n && strText[i] >= '0' && strText[i] <= '9')
        ++i, ++nDigits;
    if (i < n && strText[i] == '.')
    {
        ++i;
        while (i < n && strText[i] >= '0' && strText[i] <= '9')
            ++i, ++nDigits;
    }
    if (nDigits == 0)
        return false;
    if (i < n && (strText[i] == 'e' || strText[i] == 'E'))
    {
        ++i;
        if (i < n && (strText[i] == '+' || strText[i] == '-'))
            ++i;
        std::size_t nExponentDigits = 0;
        while (i < n && strText[i] >= '0' && strText[i] <= '9')
            ++i, ++nExponentDigits;
        if (nExponentDigits == 0)
            return false;
    }
    return i == n;
}

} // namespace

bool ParseIntText(const std::string& strText, int& nValue)
{
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    // One sign at most: from_chars takes a '-' after the '+' skipped here.
    if (pBegin != pEnd && *pBegin == '+')
    {
        ++pBegin;
        if (pBegin != pEnd && *pBegin == '-')
            return false;
    }
    if (pBegin == pEnd || (*pBegin == '-' && pBegin + 1 == pEnd))
        return false;
    int nParsed = 0;
    const std::from_chars_result parsed = std::from_chars(pBegin, pEnd, nParsed);
    if (parsed.ec != std::errc() || parsed.ptr != pEnd)
        return false;
    nValue = nParsed;
    return true;
}

bool ParseFloatText(const std::string& strText, float& fValue)
{
    // The reader's own conversion, so that a value given here is the float the
    // library reads back from the file; the reader alone would also take
    // blanks and a comment after the number.
    return IsReaderNumber(strText) && orvane::ParseFloat(strText.data(), strText.size(), fValue);
}

bool ParseDoubleText(const std::string& strText, double& dValue)
{
    if (!IsReaderNumber(strText))
        return false;
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    if (*pBegin == '+')
        ++pBegin;
    double dParsed = 0.0;
    const std::from_chars_result parsed = std::from_chars(pBegin, pEnd, dParsed);
    if (parsed.ec != std::errc() || parsed.ptr != pEnd || !std::isfinite(dParsed))
        return false;
    dValue = dParsed;
    return true;
}

std::string ShortestFloatText(float fValue)
{
    char szText[64];
    const std::to_chars_result result = std::to_chars(szText, szText + sizeof szText, fValue);
    return std::string(szText, result.ptr);
}

} // namespace tool
} // namespace velmar
