// The two commands that make parameter files, and what they share.
#ifndef VELMAR_TOOL_WRITE_FIT_H
#define VELMAR_TOOL_WRITE_FIT_H

#include "CommandLine.h"

#include <velmarc.h>

#include <cstddef>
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
bool LoadValues(const char* pszCommand, const std::string& strPath, velmar_parameters& values,
                int& nProblems, bool* pbMissing = nullptr);

// The warning of LoadValues: nMissing of the file's parameters missing or
// unreadable, for which the library's values are used; bOthersGiven when
// other keys that the file lacks came from another source.
void WarnMissing(const char* pszCommand, const std::string& strPath, int nMissing, bool bOthersGiven);

// The most bytes read from a file of point pairs (some million pairs).
const std::size_t kMaxPairsBytes = 64u * 1024u * 1024u;

// Reads the whole file at strPath into strText. False, with the reason in
// strError ("cannot be opened: ...", "cannot be read: ..."), for an empty
// name, when it cannot be opened, when a read fails (as for a folder), or
// when it holds more than nMaxBytes: a regular file is refused by its size,
// a pipe or a device once it has given that many bytes without ending.
bool ReadWholeFile(const std::string& strPath, std::size_t nMaxBytes, std::string& strText, std::string& strError);

// The same for standard input.
bool ReadWholeInput(std::size_t nMaxBytes, std::string& strText, std::string& strError);

// The comment line of a written file: the tool, the command and the version.
std::string WriterLine(const char* pszCommand);

} // namespace tool
} // namespace velmar

#endif
