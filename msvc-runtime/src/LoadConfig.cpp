// The load configuration record of an image. The linker points the image's
// load configuration directory at the symbol _load_config_used (lld-link
// looks it up by name; the runtime's link options name it as well, since no
// code references it), and Windows takes the table of safe exception
// handlers from it: an x86 image without the record is marked as having no
// handlers at all, and Windows then refuses to run the handlers through which
// C++ exceptions are caught. Wine ignores the mark.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

// The 32-bit record up to the handler table, the part the loader reads on
// every Windows version; the addresses are pointers so that the linker fills
// them in.
struct SLoadConfig32
{
    DWORD nSize;
    DWORD nTimeDateStamp;
    WORD nMajorVersion;
    WORD nMinorVersion;
    DWORD nGlobalFlagsClear;
    DWORD nGlobalFlagsSet;
    DWORD nCriticalSectionDefaultTimeout;
    DWORD nDeCommitFreeBlockThreshold;
    DWORD nDeCommitTotalFreeThreshold;
    const void* pLockPrefixTable;
    DWORD nMaximumAllocationSize;
    DWORD nVirtualMemoryThreshold;
    DWORD nProcessHeapFlags;
    DWORD nProcessAffinityMask;
    WORD nCSDVersion;
    WORD nDependentLoadFlags;
    const void* pEditList;
    const void* pSecurityCookie;
    const void* pSEHandlerTable;
    const void* pSEHandlerCount;
};

static_assert(sizeof(SLoadConfig32) == 0x48, "the record ends with the handler count at 0x44");

} // namespace

// Defined by the linker: the table of the image's safe exception handlers,
// and their count as the address of an absolute symbol.
extern "C" const void* const __safe_se_handler_table[];
extern "C" const char __safe_se_handler_count;

extern "C" const SLoadConfig32 _load_config_used = {
    sizeof(SLoadConfig32), 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr,
    __safe_se_handler_table, &__safe_se_handler_count};
