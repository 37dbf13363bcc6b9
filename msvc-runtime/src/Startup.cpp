#include "Runtime.h"

#include <stdlib.h>

namespace
{

// The destructors of the image's static objects, as atexit registered them.
PFNINITIALIZER* g_ppfnExitHandlers = nullptr;
int g_nExitHandlers = 0;
int g_nExitCapacity = 0;

} // namespace

void velmar_runtime::RunInitializers()
{
    // The linker pads between the sections' pieces with zeros.
    for (const PFNINITIALIZER* ppfn = g_apfnInitializersBegin + 1; ppfn < g_apfnInitializersEnd; ++ppfn)
    {
        if (*ppfn != nullptr)
            (*ppfn)();
    }
}

void velmar_runtime::RunExitHandlers()
{
    while (g_nExitHandlers > 0)
    {
        const PFNINITIALIZER pfn = g_ppfnExitHandlers[--g_nExitHandlers];
        pfn();
    }
    free(g_ppfnExitHandlers);
    g_ppfnExitHandlers = nullptr;
    g_nExitCapacity = 0;
}

// Each image has its own list, so that a DLL's objects are destroyed when the
// DLL is unloaded, not when the process ends. msvcrt.dll's atexit would run
// them at process exit, after a DLL freed with FreeLibrary is gone.
extern "C" int __cdecl atexit(PFNINITIALIZER pfn)
{
    if (g_nExitHandlers == g_nExitCapacity)
    {
        const int nCapacity = g_nExitCapacity == 0 ? 32 : g_nExitCapacity * 2;
        void* pGrown = realloc(g_ppfnExitHandlers, sizeof(PFNINITIALIZER) * static_cast<size_t>(nCapacity));
        if (pGrown == nullptr)
            return -1;
        g_ppfnExitHandlers = static_cast<PFNINITIALIZER*>(pGrown);
        g_nExitCapacity = nCapacity;
    }
    g_ppfnExitHandlers[g_nExitHandlers++] = pfn;
    return 0;
}
