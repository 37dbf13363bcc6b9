// The binary interface of "Velmar.dll" as a 32-bit Windows host sees it: the
// field layout of CVelmar compiled from the public header, and the module
// entry routine, called directly and through the loader.
//
// This program links the library's sources statically (for DllMain, which
// the DLL does not export), so the DLL that it loads is not yet loaded when
// the test starts.
#include "Velmar.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved);

namespace
{

struct SField
{
    const char* pszName;
    std::ptrdiff_t nOffset;
};

std::ptrdiff_t OffsetIn(CVelmar& velmar, const void* pField)
{
    return static_cast<const char*>(pField) - reinterpret_cast<const char*>(&velmar);
}

TEST(WindowsAbiTest, FieldLayoutIsTheBinaryInterface)
{
    static_assert(sizeof(CVelmar) == 104, "CVelmar is 104 bytes on 32-bit Windows");
    static_assert(alignof(CVelmar) == 8, "CVelmar is 8-aligned on 32-bit Windows");

    CVelmar velmar;
    const SField kFields[] = {
        {"m_pParaReader", OffsetIn(velmar, &CVelmarTestAccess::Reader(velmar))},
        {"m_nSphereRadius", OffsetIn(velmar, &CVelmarTestAccess::SphereRadius(velmar))},
        {"m_nProjDistance", OffsetIn(velmar, &CVelmarTestAccess::ProjDistance(velmar))},
        {"m_nImageWidth", OffsetIn(velmar, &CVelmarTestAccess::ImageWidth(velmar))},
        {"m_nImageHeight", OffsetIn(velmar, &CVelmarTestAccess::ImageHeight(velmar))},
        {"m_fRotateAngle", OffsetIn(velmar, &CVelmarTestAccess::RotateAngle(velmar))},
        {"m_fShearX", OffsetIn(velmar, &CVelmarTestAccess::ShearX(velmar))},
        {"m_fShearY", OffsetIn(velmar, &CVelmarTestAccess::ShearY(velmar))},
        {"m_fScaleX", OffsetIn(velmar, &CVelmarTestAccess::ScaleX(velmar))},
        {"m_fScaleY", OffsetIn(velmar, &CVelmarTestAccess::ScaleY(velmar))},
        {"m_pKeystonePts", OffsetIn(velmar, &CVelmarTestAccess::KeystonePts(velmar))},
        {"m_dHalfDiagonal", OffsetIn(velmar, &CVelmarTestAccess::HalfDiagonal(velmar))},
        {"m_v3PlanePts", OffsetIn(velmar, CVelmarTestAccess::PlanePts(velmar))},
        {"m_v3PlaneNormal", OffsetIn(velmar, &CVelmarTestAccess::PlaneNormal(velmar))},
    };
    // Pointers, integers and floats are 4 bytes; 4 bytes of padding put the
    // double on 8; each vector is 12 bytes.
    const std::ptrdiff_t kExpected[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 92};
    static_assert(sizeof kFields / sizeof kFields[0] == sizeof kExpected / sizeof kExpected[0],
                  "one offset per field");
    for (size_t i = 0; i < sizeof kExpected / sizeof kExpected[0]; ++i)
        EXPECT_EQ(kFields[i].nOffset, kExpected[i]) << kFields[i].pszName;
    EXPECT_EQ(sizeof(CVector3), 12u);
}

TEST(WindowsAbiTest, EntryRoutineSucceedsForEveryNotification)
{
    struct SNotification
    {
        const char* pszName;
        DWORD dwReason;
    };
    const SNotification kNotifications[] = {
        {"DLL_PROCESS_ATTACH", DLL_PROCESS_ATTACH},
        {"DLL_THREAD_ATTACH", DLL_THREAD_ATTACH},
        {"DLL_THREAD_DETACH", DLL_THREAD_DETACH},
        {"DLL_PROCESS_DETACH", DLL_PROCESS_DETACH},
    };
    for (const SNotification& n : kNotifications)
    {
        // Static loading passes a non-null reserved pointer, dynamic loading
        // a null one; neither changes the answer.
        int nReserved = 0;
        EXPECT_EQ(DllMain(nullptr, n.dwReason, nullptr), TRUE) << n.pszName;
        EXPECT_EQ(DllMain(GetModuleHandleW(nullptr), n.dwReason, &nReserved), TRUE) << n.pszName;
    }
}

DWORD WINAPI Idle(LPVOID pParameter)
{
    (void)pParameter;
    return 0;
}

// The loader calls the entry routine of the real DLL: loading fails unless
// it accepts the process attach; threads attach and detach while it is
// loaded; it unloads and loads again.
TEST(WindowsAbiTest, LoaderLoadsAndUnloadsTheDll)
{
    ASSERT_EQ(GetModuleHandleW(L"Velmar.dll"), nullptr) << "Velmar.dll is loaded already";
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        HMODULE hModule = LoadLibraryW(L"Velmar.dll");
        ASSERT_NE(hModule, nullptr) << "round " << nRound << ": error " << GetLastError();
        EXPECT_NE(GetProcAddress(hModule, "_ZN7CVelmar12ReadInitParaEv"), nullptr);

        HANDLE hThread = CreateThread(nullptr, 0, &Idle, nullptr, 0, nullptr);
        ASSERT_NE(hThread, nullptr);
        EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
        CloseHandle(hThread);

        EXPECT_TRUE(FreeLibrary(hModule)) << "round " << nRound;
        EXPECT_EQ(GetModuleHandleW(L"Velmar.dll"), nullptr) << "round " << nRound << ": still loaded";
    }
}

} // namespace
