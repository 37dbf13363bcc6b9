// Running the built velmar tool from a test: arguments, standard input, and
// what comes back.
#ifndef VELMAR_TOOL_RUNNER_H
#define VELMAR_TOOL_RUNNER_H

#include <ostream>
#include <string>
#include <vector>

struct SToolResult
{
    int nExitCode = -1; // the exit status, or minus the signal that ended the tool
    std::string strOut;
    std::string strErr;
};

// Runs the tool in the current folder with vecArgs (no shell: each argument
// reaches it as it stands) and strInput as its standard input. With
// pszStdout, standard output goes to that file (/dev/full, say) instead of
// into the result; with pszStdin, standard input is that file (a folder, say)
// instead of strInput.
SToolResult RunTool(const std::vector<std::string>& vecArgs, const std::string& strInput = "",
                    const char* pszStdout = nullptr, const char* pszStdin = nullptr);

// The bytes of a file, or an empty string when it cannot be read.
std::string ReadFileBytes(const std::string& strPath);

std::ostream& operator<<(std::ostream& os, const SToolResult& result);

#endif
