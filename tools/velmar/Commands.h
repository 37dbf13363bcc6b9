// The commands. Each takes its parsed command line, writes its output and
// messages, and returns the exit status. A command leaves the report of a
// failed write to standard output to main, which checks it for every command.
#ifndef VELMAR_TOOL_COMMANDS_H
#define VELMAR_TOOL_COMMANDS_H

#include "CommandLine.h"

namespace velmar
{
namespace tool
{

int RunCheck(const SCommandLine& cmd);
int RunCorrect(const SCommandLine& cmd);
int RunGrid(const SCommandLine& cmd);

} // namespace tool
} // namespace velmar

#endif
