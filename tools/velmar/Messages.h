// The one form of the tool's messages on standard error:
// "velmar COMMAND: TEXT", or "velmar: TEXT" before a command is known. File
// names and any text that came from the user or a file are quoted and made
// terminal-safe.
#ifndef VELMAR_TOOL_MESSAGES_H
#define VELMAR_TOOL_MESSAGES_H

#include <string>

namespace velmar
{
namespace tool
{

// "velmar COMMAND", or "velmar" when pszCommand is null.
std::string MessagePrefix(const char* pszCommand);

// A file name as given (native encoding) in double quotes, as UTF-8 and
// terminal-safe; a double quote inside becomes \".
std::string QuotedName(const std::string& strNative);

// UTF-8 text in double quotes, terminal-safe, a double quote inside as \".
std::string QuotedText(const std::string& strUtf8);

// Writes "velmar COMMAND: TEXT" and a newline on standard error.
void Message(const char* pszCommand, const std::string& strText);

// A usage error: the message, then one line that says where the help is.
// Returns kExitFailure.
int UsageError(const char* pszCommand, const std::string& strText);

// Keeps errno as the reason of a failed write to standard output, for
// FinishStandardOutput: a failed fwrite leaves no reason for a later flush.
void NoteOutputError();

// Flushes standard output. When anything written to it was lost, writes
// "velmar COMMAND: cannot write standard output: REASON" and returns
// kExitFailure; otherwise returns nStatus.
int FinishStandardOutput(const char* pszCommand, int nStatus);

} // namespace tool
} // namespace velmar

#endif
