// Numbers as the tool prints them.
#ifndef VELMAR_TOOL_FORMAT_H
#define VELMAR_TOOL_FORMAT_H

#include <string>

namespace velmar
{
namespace tool
{

// The text of a float as the library shows it (velmar_format_float): the
// fewest decimals that read back as the same float, an exponent only for
// magnitudes below 1e-4 or from 1e15.
std::string FormatFloat(float fValue);

// Text as a JSON string: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD (defined with check --json).
std::string JsonString(const std::string& strText);

// A double to nDigits significant digits, without trailing zeros.
std::string FormatDouble(double dValue, int nDigits);

} // namespace tool
} // namespace velmar

#endif
