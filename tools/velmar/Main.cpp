// velmar: a command-line host of the Velmar library for integrators who
// receive a parameter file: check it, correct and invert points with it, draw
// and warp what it does; and for those who make one (write, fit). See
// docs/tool.md.
#include "CommandLine.h"
#include "Commands.h"
#include "Messages.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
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

// --help and --version of the tool as a whole, which take nothing after them.
int RunToolOption(int argc, char** argv)
{
    if (argc > 2)
        return UsageError(nullptr, "unexpected argument " + QuotedName(argv[2]));
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("velmar %s\n", VELMAR_TOOL_VERSION);
    else
        std::fputs(ToolUsage().c_str(), stdout);
    return kExitOk;
}

int Run(int argc, char** argv, const char*& pszCommand)
{
    if (argc < 2)
        return UsageError(nullptr, "no command given");
    const char* pszName = argv[1];
    if (std::strcmp(pszName, "--help") == 0 || std::strcmp(pszName, "-h") == 0 ||
        std::strcmp(pszName, "--version") == 0)
        return RunToolOption(argc, argv);

    const SCommand* pCommand = FindCommand(pszName);
    if (pCommand == nullptr)
        return UsageError(nullptr, std::string(pszName[0] == '-' ? "unknown option " : "unknown command ") +
                                       QuotedName(pszName));
    pszCommand = pCommand->pszName;

    SCommandLine cmd;
    std::string strError;
    if (!ParseCommandLine(argc, argv, 2, *pCommand, cmd, strError))
        return UsageError(pszCommand, strError);
    if (cmd.bHelp)
    {
        std::fputs(pCommand->pszUsage, stdout);
        return kExitOk;
    }
    return pCommand->pfnRun(cmd);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Keys and messages are UTF-8 text.
    SetConsoleOutputCP(CP_UTF8);
#endif
    const char* pszCommand = nullptr;
    int nStatus = kExitFailure;
    // Memory that runs out anywhere ends the command with one line; what it
    // writes goes through a temporary file that is removed on the way out,
    // so nothing is left half-written.
    try
    {
        nStatus = Run(argc, argv, pszCommand);
    }
    catch (const std::bad_alloc&)
    {
        Message(pszCommand, "out of memory");
        nStatus = kExitFailure;
    }
    catch (const std::length_error&)
    {
        Message(pszCommand, "out of memory");
        nStatus = kExitFailure;
    }
    // Every command's output, help and version included, counts only once it
    // has reached standard output.
    return FinishStandardOutput(pszCommand, nStatus);
}
