// Numbers as the tool prints them.
#ifndef VELMAR_TOOL_FORMAT_H
#define VELMAR_TOOL_FORMAT_H

#include <string>

namespace velmar
{
namespace tool
{

// The shortest decimal text that reads back as the same float.
std::string FormatFloat(float fValue);

// Text as a JSON string: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD (defined with check --json).
std::string JsonString(const std::string& strText);

// A double to nDigits significant digits, without trailing zeros.
std::string FormatDouble(double dValue, int nDigits);

} // namespace tool
} // namespace velmar

#endif
