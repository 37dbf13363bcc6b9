#include "CommandOptions.h"

#include <velmarc.h>

#include <charconv>
#include <cmath>

namespace velmar
{
namespace tool
{

namespace
{

// The whole text is a number of the parameter reader's syntax (which alone
// would also take blanks and a comment after it).
bool IsReaderNumber(const std::string& strText)
{
    return !strText.empty() && velmar_read_number(strText.data(), strText.size(), nullptr) == strText.size();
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
    // blanks and a comment after the number, and refuses a value beyond the
    // float range.
    float fRead = 0.0f;
    if (strText.empty() || velmar_read_number(strText.data(), strText.size(), &fRead) != strText.size() ||
        !std::isfinite(fRead))
        return false;
    fValue = fRead;
    return true;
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

} // namespace tool
} // namespace velmar
