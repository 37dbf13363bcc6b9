// The command line of the tool: its commands, their options, their usage
// texts, and the parsing of the numbers and points that it is given.
#ifndef VELMAR_TOOL_COMMAND_LINE_H
#define VELMAR_TOOL_COMMAND_LINE_H

#include "VelmarPoint.h"

#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

// Exit statuses shared by every command.
const int kExitOk = 0;
const int kExitProblem = 1; // the file or the input has a problem; the rest was done
const int kExitFailure = 2; // nothing could be done: usage, an unreadable file, an unwritable output

// The name that the library opens in the current folder.
const char kszParamFileName[] = "CorrectPara.ini";

enum ECommand
{
    kCommandNone,
    kCommandCheck,
    kCommandCorrect,
    kCommandGrid
};

// Options a command accepts, or-ed together.
enum EOption
{
    kOptionFile = 1,
    kOptionStep = 2,
    kOptionOut = 4
};

struct SCommandLine
{
    bool bHelp = false;
    bool bHasFile = false;
    std::string strFile;
    bool bHasStep = false;
    int nStep = 0;
    bool bHasOut = false;
    std::string strOut;
    std::vector<std::string> vecOperands;
};

// The command named pszName, or kCommandNone.
ECommand FindCommand(const char* pszName);

// The usage text of a command, or of the whole tool for kCommandNone; each
// line ends with a newline.
const char* UsageText(ECommand eCommand);

// Parses the arguments after the command name. Options are "--name VALUE" or
// "--name=VALUE" (only those in nOptions are accepted) and "--help" or "-h";
// "--" ends the options. An argument that starts with "-" and a digit is an
// operand, so that negative coordinates need no "--". Returns false with a
// one-line message in strError for an unknown option, a missing value or a
// step that is not a positive 32-bit integer.
bool ParseCommandLine(int nArgc, char** ppszArgv, int nFirst, unsigned nOptions,
                      SCommandLine& cmd, std::string& strError);

// Parses [pBegin, pEnd) as a decimal 32-bit signed integer: an optional "+"
// or "-" and at least one digit, nothing else. Returns false, leaving nValue
// as it was, for anything else or a value outside the range.
bool ParseInt32(const char* pBegin, const char* pEnd, int& nValue);

// Parses "X,Y": two 32-bit integers separated by one comma, nothing else.
bool ParsePointArgument(const std::string& strText, POINT& pt);

} // namespace tool
} // namespace velmar

#endif
