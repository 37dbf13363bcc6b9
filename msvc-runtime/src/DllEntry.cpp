// The entry point of a DLL: constructs the static objects before DllMain sees
// the process attach, and destroys them after DllMain has seen the detach,
// as Microsoft's runtime does.
#include "Runtime.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved);

// A DLL without a DllMain of its own gets this one.
extern "C" BOOL WINAPI VelmarDefaultDllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#pragma comment(linker, "/alternatename:_DllMain@12=_VelmarDefaultDllMain@12")

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
    {
        velmar_runtime::RunInitializers();
        // When DllMain refuses the attach, the loader sends the detach next.
        return DllMain(hModule, dwReason, pReserved);
    }
    if (dwReason == DLL_PROCESS_DETACH)
    {
        const BOOL bResult = DllMain(hModule, dwReason, pReserved);
        velmar_runtime::RunExitHandlers();
        return bResult;
    }
    return DllMain(hModule, dwReason, pReserved);
}
