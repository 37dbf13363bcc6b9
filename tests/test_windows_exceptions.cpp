// Exceptions that cross the DLLs into the host: an allocation that fails in
// "Orvane.dll" while the reader is being constructed throws std::bad_alloc
// there, and it must unwind through "Velmar.dll" into this program; the same
// for allocations of "Velmar.dll" itself.
//
// Each DLL links its own C++ library, so a replacement operator new in this
// program never sees the DLLs' allocations. Their allocations end in the C
// runtime's malloc, which each DLL calls through its own import table; the
// test points one DLL's entry for malloc at a function that always fails,
// so that the DLL's own operator new throws, exactly as when memory runs out.
#include "Velmar.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <new>

namespace
{

typedef void* (__cdecl *PMalloc)(size_t);

// The import table entry of pszFunction, imported by hModule from pszDll;
// null when there is none.
void** FindImport(HMODULE hModule, const char* pszDll, const char* pszFunction)
{
    BYTE* pBase = reinterpret_cast<BYTE*>(hModule);
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* pImport =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + directory.VirtualAddress);
         pImport->Name != 0; ++pImport)
    {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), pszDll) != 0)
            continue;
        const IMAGE_THUNK_DATA* pName =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        IMAGE_THUNK_DATA* pAddress = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData != 0; ++pName, ++pAddress)
        {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* pByName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(pByName->Name), pszFunction) == 0)
                return reinterpret_cast<void**>(&pAddress->u1.Function);
        }
    }
    return nullptr;
}

void WriteImport(void** ppEntry, void* pValue)
{
    DWORD dwOld = 0;
    ASSERT_TRUE(VirtualProtect(ppEntry, sizeof *ppEntry, PAGE_READWRITE, &dwOld));
    *ppEntry = pValue;
    VirtualProtect(ppEntry, sizeof *ppEntry, dwOld, &dwOld);
}

PMalloc g_pRealMalloc = nullptr;
int g_nRefused = 0;

void* __cdecl RefusingMalloc(size_t nSize)
{
    (void)nSize;
    ++g_nRefused;
    return nullptr;
}

// While it lives, every malloc that the named DLL calls fails.
class CStarvedModule
{
public:
    explicit CStarvedModule(const char* pszModule) : m_ppEntry(nullptr)
    {
        HMODULE hModule = GetModuleHandleA(pszModule);
        EXPECT_NE(hModule, nullptr) << pszModule << " is not loaded";
        if (hModule == nullptr)
            return;
        m_ppEntry = FindImport(hModule, "msvcrt.dll", "malloc");
        EXPECT_NE(m_ppEntry, nullptr) << pszModule << " does not import malloc from msvcrt.dll";
        if (m_ppEntry == nullptr)
            return;
        g_pRealMalloc = reinterpret_cast<PMalloc>(*m_ppEntry);
        g_nRefused = 0;
        WriteImport(m_ppEntry, reinterpret_cast<void*>(&RefusingMalloc));
    }
    ~CStarvedModule()
    {
        if (m_ppEntry != nullptr)
            WriteImport(m_ppEntry, reinterpret_cast<void*>(g_pRealMalloc));
    }
    CStarvedModule(const CStarvedModule&) = delete;
    CStarvedModule& operator=(const CStarvedModule&) = delete;

    bool Armed() const { return m_ppEntry != nullptr; }

private:
    void** m_ppEntry;
};

// The worked example with a tilted keystone plane: rotation by 90 degrees,
// then the keystone stage.
SConfig TiltedConfig()
{
    SConfig config;
    config.fAngle = 90.0f;
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    return config;
}

const POINT kInput = {420, 240};
const POINT kCorrected = {320, 427};

enum EOperation
{
    kLoad,
    kCopy,
    kAssign
};

struct SCase
{
    const char* pszName;
    const char* pszStarved; // the DLL whose allocations fail
    EOperation eOperation;
};

const SCase kCases[] = {
    {"reader construction in Orvane.dll, through Velmar.dll", "Orvane.dll", kLoad},
    {"reader allocation in Velmar.dll", "Velmar.dll", kLoad},
    {"keystone points of a copy", "Velmar.dll", kCopy},
    {"keystone points of an assignment", "Velmar.dll", kAssign},
};

class CrossModuleExceptionTest : public ::testing::TestWithParam<SCase>
{
};

TEST_P(CrossModuleExceptionTest, BadAllocReachesTheHost)
{
    const SCase& c = GetParam();
    CScratchFolder folder;
    // The target of an assignment corrects differently from its source, so
    // that a partial assignment shows.
    folder.WriteParams(ParamFileText(SConfig()));
    CVelmar target;
    ASSERT_TRUE(target.ReadInitPara());
    ASSERT_EQ(target.CoordCorrect(kInput), kInput);
    folder.WriteParams(ParamFileText(TiltedConfig()));
    CVelmar loaded;
    ASSERT_TRUE(loaded.ReadInitPara());

    bool bCaught = false;
    CVelmar* pCopy = nullptr;
    {
        CStarvedModule starved(c.pszStarved);
        ASSERT_TRUE(starved.Armed());
        try
        {
            switch (c.eOperation)
            {
            case kLoad:
                loaded.ReadInitPara();
                break;
            case kCopy:
                pCopy = new CVelmar(loaded);
                break;
            case kAssign:
                target = loaded;
                break;
            }
        }
        catch (const std::bad_alloc&)
        {
            bCaught = true;
        }
    }
    delete pCopy;
    EXPECT_TRUE(bCaught) << c.pszName << ": no std::bad_alloc reached the host";
    EXPECT_GT(g_nRefused, 0) << c.pszName << ": " << c.pszStarved << " allocated nothing";

    // Every object is still whole: it loads again and corrects as before.
    ASSERT_TRUE(loaded.ReadInitPara()) << c.pszName;
    EXPECT_EQ(loaded.CoordCorrect(kInput), kCorrected) << c.pszName;
    EXPECT_EQ(target.CoordCorrect(kInput), kInput) << c.pszName << ": the target changed";
}

INSTANTIATE_TEST_SUITE_P(Dlls, CrossModuleExceptionTest, ::testing::ValuesIn(kCases));

} // namespace
