// Loading a parameter file for a command that uses it to correct points,
// with the messages that every such command gives.
#ifndef VELMAR_TOOL_PARAM_MESSAGES_H
#define VELMAR_TOOL_PARAM_MESSAGES_H

#include "ParamFile.h"

#include <string>

namespace velmar
{
namespace tool
{

// Loads cmd's file (--file, or CorrectPara.ini) into file. When it cannot be
// opened, writes "velmar COMMAND: \"FILE\": reason" on standard error and returns
// false. When parameters are missing or unreadable it warns the same way and
// goes on: the library corrects with the values it then holds.
bool LoadForCommand(const char* pszCommand, const std::string& strPath, CParamFile& file);

} // namespace tool
} // namespace velmar

#endif
