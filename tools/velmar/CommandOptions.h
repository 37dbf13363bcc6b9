// The values of the options of the commands that make parameter files
// (write, fit): numbers as the parameter reader reads them, and back.
#ifndef VELMAR_TOOL_COMMAND_OPTIONS_H
#define VELMAR_TOOL_COMMAND_OPTIONS_H

#include <string>

namespace velmar
{
namespace tool
{

// A decimal 32-bit signed integer and nothing else.
bool ParseIntText(const std::string& strText, int& nValue);

// A decimal number rounded to the nearest float, as the parameter reader
// rounds it: finite (no "inf", "nan" or hexadecimal), a value too small for
// a float giving a zero of its sign.
bool ParseFloatText(const std::string& strText, float& fValue);

// A finite decimal number as a double.
bool ParseDoubleText(const std::string& strText, double& dValue);


} // namespace tool
} // namespace velmar

#endif
