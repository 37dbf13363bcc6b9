/*
 * Builds the tool's messages and settles whether standard output arrived. Message and UsageError
 * share MessagePrefix; the quoting functions return text for callers to put into a message. A
 * failed write leaves its errno in one process-wide variable through NoteOutputError, and
 * FinishStandardOutput reads it at the end of the run.
 */
#include "Messages.h"

#include "CommandLine.h"
#include "TextConvert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmar
{
namespace tool
{

namespace
{

int g_nOutputError = 0;

} // namespace

void NoteOutputError()
{
    // The first reason wins; call this straight after the failed write, before another library
    // call changes errno.
    if (g_nOutputError == 0)
        g_nOutputError = errno;
}

std::string MessagePrefix(const char* pszCommand)
{
    return pszCommand == nullptr ? std::string("velmar") : std::string("velmar ") + pszCommand;
}

std::string QuotedName(const std::string& strNative)
{
    return QuotedText(NativeToUtf8(strNative));
}

std::string QuotedText(const std::string& strUtf8)
{
    // Made terminal-safe first, so the backslashes added below reach the output untouched: a"b
    // becomes "a\"b".
    const std::string strSafe = TerminalSafe(strUtf8);
    std::string strOut = "\"";
    for (char c : strSafe)
    {
        if (c == '"')
            strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

void Message(const char* pszCommand, const std::string& strText)
{
    std::fprintf(stderr, "%s: %s\n", MessagePrefix(pszCommand).c_str(), strText.c_str());
}

int UsageError(const char* pszCommand, const std::string& strText)
{
    const std::string strPrefix = MessagePrefix(pszCommand);
    std::fprintf(stderr, "%s: %s\n%s: see \"%s --help\"\n", strPrefix.c_str(), strText.c_str(),
                 strPrefix.c_str(), strPrefix.c_str());
    return kExitFailure;
}

int FinishStandardOutput(const char* pszCommand, int nStatus)
{
    // Cleared so that a failed flush cannot report a stale errno.
    errno = 0;
    const bool bFlushed = std::fflush(stdout) == 0;
    if (!bFlushed)
        NoteOutputError();
    if (bFlushed && !std::ferror(stdout))
        return nStatus;
    Message(pszCommand, std::string("cannot write standard output") +
                            (g_nOutputError != 0 ? std::string(": ") + std::strerror(g_nOutputError)
                                                 : std::string()));
    return kExitFailure;
}

} // namespace tool
} // namespace velmar
