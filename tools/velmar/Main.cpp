// velmar: a command-line host of the Velmar library for integrators who
// receive a parameter file: check it, correct points with it, draw what it
// does. See docs/tool.md.
#include "CommandLine.h"
#include "Commands.h"
#include "TextConvert.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

#ifndef VELMAR_TOOL_VERSION
#  error "the build defines VELMAR_TOOL_VERSION as the project version"
#endif

using namespace velmar::tool;

namespace
{

int UsageError(ECommand eCommand, const std::string& strMessage)
{
    std::fprintf(stderr, "velmar: %s\n%s", TerminalSafe(strMessage).c_str(), UsageText(eCommand));
    return kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Keys and messages are UTF-8 text.
    SetConsoleOutputCP(CP_UTF8);
#endif
    if (argc < 2)
        return UsageError(kCommandNone, "no command given");
    const char* pszCommand = argv[1];
    if (std::strcmp(pszCommand, "--help") == 0 || std::strcmp(pszCommand, "-h") == 0)
    {
        std::fputs(UsageText(kCommandNone), stdout);
        return kExitOk;
    }
    if (std::strcmp(pszCommand, "--version") == 0)
    {
        std::printf("velmar %s\n", VELMAR_TOOL_VERSION);
        return kExitOk;
    }

    const ECommand eCommand = FindCommand(pszCommand);
    if (eCommand == kCommandNone)
        return UsageError(kCommandNone, pszCommand[0] == '-'
                                            ? std::string("unknown option ") + pszCommand
                                            : std::string("unknown command ") + pszCommand);

    const unsigned nOptions = eCommand == kCommandGrid ? kOptionFile | kOptionStep | kOptionOut
                                                       : kOptionFile;
    SCommandLine cmd;
    std::string strError;
    if (!ParseCommandLine(argc, argv, 2, nOptions, cmd, strError))
        return UsageError(eCommand, strError);
    if (cmd.bHelp)
    {
        std::fputs(UsageText(eCommand), stdout);
        return kExitOk;
    }

    switch (eCommand)
    {
    case kCommandCheck: return RunCheck(cmd);
    case kCommandCorrect: return RunCorrect(cmd);
    case kCommandGrid: return RunGrid(cmd);
    default: return kExitFailure;
    }
}
