// The entry point of a console program: the command line from msvcrt.dll,
// the static objects around main, and msvcrt.dll's exit, which flushes the
// standard streams.
#include "Runtime.h"

#include <stdlib.h>

namespace
{

struct SStartupInfo
{
    int nNewMode;
};

} // namespace

extern "C" int __cdecl __getmainargs(int* pnArgc, char*** pppszArgv, char*** pppszEnv, int nExpandWildcards,
                                     SStartupInfo* pStartupInfo);

// The program's main, under its C name; C++ does not let a program call main.
extern "C" int __cdecl VelmarProgramMain(int nArgc, char** ppszArgv) __asm__("_main");

extern "C" void __cdecl mainCRTStartup()
{
    int nArgc = 0;
    char** ppszArgv = nullptr;
    char** ppszEnv = nullptr;
    SStartupInfo startupInfo = {0};
    if (__getmainargs(&nArgc, &ppszArgv, &ppszEnv, 0, &startupInfo) < 0)
        exit(255);

    velmar_runtime::RunInitializers();
    const int nResult = VelmarProgramMain(nArgc, ppszArgv);
    velmar_runtime::RunExitHandlers();
    exit(nResult);
}
