// The module entry routine of "Velmar.dll": the library keeps no per-process
// or per-thread state, so every notification succeeds without work.
#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved)
{
    (void)hModule;
    (void)dwReason;
    (void)pReserved;
    return TRUE;
}
#endif
