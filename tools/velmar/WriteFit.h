// The two commands that make parameter files, and what they share.
#ifndef VELMAR_TOOL_WRITE_FIT_H
#define VELMAR_TOOL_WRITE_FIT_H

#include "CommandLine.h"
#include "VelmarFit.h"

#include <string>

namespace velmar
{
namespace tool
{

int RunWrite(const SCommandLine& cmd);
int RunFit(const SCommandLine& cmd);

// Their help texts and their own options, for the table of commands.
extern const char kszWriteUsage[];
extern const char kszFitUsage[];
extern const SCommandOption kWriteOptions[];
extern const SCommandOption kFitOptions[];

// Loads the parameter file at strPath through the library's reader, as
// check does, into values. When it cannot be opened, says so on standard
// error ("velmar COMMAND: "FILE": reason") and returns false; when keys are
// missing or do not parse, warns, counts them in nProblems and goes on with
// the values the library then uses. With pbMissing (15 flags, read order),
// marks those keys there and leaves the warning to the caller
// (WarnMissing), which may have them from another source.
bool LoadValues(const char* pszCommand, const std::string& strPath, velmar::fit::SConfiguration& values,
                int& nProblems, bool* pbMissing = nullptr);

// The warning of LoadValues: nMissing of the file's parameters missing or
// unreadable, for which the library's values are used; bOthersGiven when
// other keys that the file lacks came from another source.
void WarnMissing(const char* pszCommand, const std::string& strPath, int nMissing, bool bOthersGiven);

// Reads the whole file at strPath into strText. False, with the reason in
// strError ("cannot be opened: ...", "cannot be read: ..."), when it cannot
// be opened or a read fails, as for a folder.
bool ReadWholeFile(const std::string& strPath, std::string& strText, std::string& strError);

// The comment line of a written file: the tool, the command and the version.
std::string WriterLine(const char* pszCommand);

} // namespace tool
} // namespace velmar

#endif
