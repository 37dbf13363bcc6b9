// The command line of the tool: the table of its commands with their options
// and usage texts, the parsing of the arguments, and of the numbers and
// points that it is given.
#ifndef VELMAR_TOOL_COMMAND_LINE_H
#define VELMAR_TOOL_COMMAND_LINE_H

#include "VelmarPoint.h"

#include <map>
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

// Options a command accepts, or-ed together. Each may be given once.
enum EOption
{
    kOptionFile = 1,   // --file FILE
    kOptionStep = 2,   // --step N
    kOptionOut = 4,    // --out OUT.svg
    kOptionPng = 8,    // --png OUT.png
    kOptionEcho = 16,  // --echo
    kOptionStrict = 32, // --strict
    kOptionNearest = 64, // --nearest
    kOptionExact = 128, // --exact
    kOptionJson = 256,  // --json
    kOptionContinuous = 512 // --continuous
};

// An option of one command alone (write and fit have many), kept by its
// name in SCommandLine::mapOwn.
struct SCommandOption
{
    const char* pszName; // with its dashes: "--width"
    bool bTakesValue;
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
    bool bHasPng = false;
    std::string strPng;
    bool bEcho = false;
    bool bStrict = false;
    bool bNearest = false;
    bool bExact = false;
    bool bJson = false;
    bool bContinuous = false;
    std::vector<std::string> vecOperands;
    // The command's own options by name: the value, or "" for a flag.
    std::map<std::string, std::string> mapOwn;

    bool Has(const char* pszName) const { return mapOwn.count(pszName) != 0; }
    const std::string& Value(const char* pszName) const { return mapOwn.at(pszName); }
};

// A command of the tool. A new command is one more entry in the table of
// CommandLine.cpp.
struct SCommand
{
    const char* pszName;
    const char* pszSummary; // one line for the tool's help
    unsigned nOptions;      // EOption values it accepts
    int nMaxOperands;       // arguments after the options; -1 for any number
    const char* pszUsage;   // its help text, the synopsis first; lines end with a newline
    int (*pfnRun)(const SCommandLine& cmd);
    const SCommandOption* pOwnOptions; // options of its own, ended by a null name; or null
};

// The command named pszName, or null.
const SCommand* FindCommand(const char* pszName);

// The help text of the tool as a whole, listing every command.
std::string ToolUsage();

// Parses the arguments after the command name. Options are "--name VALUE" or
// "--name=VALUE" for those that take a value, "--name" for the others (only
// those in command.nOptions or command.pOwnOptions are accepted), and
// "--help" or "-h"; "--" ends the
// options. An argument that starts with "-" and a digit is an operand, so
// that negative coordinates need no "--". Returns false with a one-line
// message in strError for an unknown option, an option given twice, a missing
// or unexpected value, a step that is not a positive 32-bit integer, or more
// operands than the command takes.
bool ParseCommandLine(int nArgc, char** ppszArgv, int nFirst, const SCommand& command,
                      SCommandLine& cmd, std::string& strError);

// Parses [pBegin, pEnd) as a decimal 32-bit signed integer: an optional "+"
// or "-" and at least one digit, nothing else. Returns false, leaving nValue
// as it was, for anything else or a value outside the range.
bool ParseInt32(const char* pBegin, const char* pEnd, int& nValue);

// Parses a point: two 32-bit integers separated by a comma (with or without
// blanks around it) or by blanks (spaces or tabs), with blanks allowed before
// and after, and a CR at the end. Returns false, leaving pt as it was, for
// anything else.
bool ParsePoint(const char* pBegin, const char* pEnd, POINT& pt);

// The same for a whole argument.
bool ParsePointArgument(const std::string& strText, POINT& pt);

// Parses a point of two finite decimal numbers, separated as for ParsePoint:
// each an optional "+" or "-", digits with an optional "." and fraction, and
// an optional exponent ("1.5", "-2e3"), read to the nearest double. Returns
// false, leaving dX and dY as they were, for anything else.
bool ParseRealPoint(const char* pBegin, const char* pEnd, double& dX, double& dY);

} // namespace tool
} // namespace velmar

#endif
