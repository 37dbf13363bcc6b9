// Allocation failure through the C interface: every allocation of each call
// that allocates is failed in turn. The call must return
// VELMAR_ERROR_OUT_OF_MEMORY (nothing thrown across the interface), leave the
// handle as it was (its corrections and its diagnostics), and leak nothing.
//
// The failures come from a replacement of the global operator new in this
// program, which reaches libvelmarc's allocations on ELF platforms only (see
// test_alloc_failure.cpp); a Windows DLL binds its operator new when it is
// linked.
#include "TestSupport.h"

#include "velmarc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#  include <xmmintrin.h>
#  define TEST_CAPI_MXCSR 1
#endif

namespace
{

std::atomic<long> g_nLive{0};
std::atomic<long> g_nCounted{0};
std::atomic<long> g_nFailAt{0};
std::atomic<bool> g_bArmed{false};

void* Allocate(std::size_t nSize, bool bThrow)
{
    if (g_bArmed.load() && ++g_nCounted == g_nFailAt.load())
    {
        if (bThrow)
            throw std::bad_alloc();
        return nullptr;
    }
    void* pBlock = std::malloc(nSize == 0 ? 1 : nSize);
    if (pBlock == nullptr && bThrow)
        throw std::bad_alloc();
    if (pBlock != nullptr)
        ++g_nLive;
    return pBlock;
}

void Release(void* pBlock)
{
    if (pBlock == nullptr)
        return;
    --g_nLive;
    std::free(pBlock);
}

} // namespace

void* operator new(std::size_t nSize) { return Allocate(nSize, true); }
void* operator new[](std::size_t nSize) { return Allocate(nSize, true); }
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize, false); }
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize, false); }
void operator delete(void* pBlock) noexcept { Release(pBlock); }
void operator delete[](void* pBlock) noexcept { Release(pBlock); }
void operator delete(void* pBlock, std::size_t) noexcept { Release(pBlock); }
void operator delete[](void* pBlock, std::size_t) noexcept { Release(pBlock); }
void operator delete(void* pBlock, const std::nothrow_t&) noexcept { Release(pBlock); }
void operator delete[](void* pBlock, const std::nothrow_t&) noexcept { Release(pBlock); }

namespace
{

// What a handle does and says: a few corrections and its diagnostics.
std::string StateOf(const velmar_handle* pHandle)
{
    std::string strState;
    const int32_t nPoints[][2] = {{0, 0}, {100, 0}, {639, 479}, {-5000, 7000}};
    for (const auto& pt : nPoints)
    {
        velmar_point out;
        velmar_correct(pHandle, pt[0], pt[1], &out);
        strState += std::to_string(out.x) + "," + std::to_string(out.y) + ";";
    }
    velmar_load_info info;
    info.struct_size = sizeof info;
    velmar_get_load_info(pHandle, &info);
    strState += std::to_string(info.encoding) + "/" + std::to_string(info.key_count) + "/" +
                std::to_string(info.duplicate_count) + "/" + std::to_string(info.unknown_key_count) + "/" +
                std::to_string(info.warning_count);
    for (uint32_t i = 0; i < info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        velmar_get_warning(pHandle, i, &warning);
        strState += std::string("|") + warning.message;
    }
    return strState;
}

#if defined(TEST_CAPI_MXCSR)
// A host's MXCSR other than the library's: toward zero, flush to zero and
// denormals are zero, exceptions masked.
const unsigned kHostMxcsr = 0x1F80u | 0x6000u | 0x8000u | 0x0040u;
#endif

// Runs fnCall with allocation 1, 2, ... failed until it succeeds; each
// failure must return the status and leave the handle's state, and the
// host's MXCSR, set before the call, must be back after it, the exception
// having left the library's floating-point guard. Returns the number of
// allocations that were failed.
long FailEachAllocation(const char* pszWhat, velmar_handle* pHandle,
                        const std::function<int32_t()>& fnCall)
{
    const std::string strBefore = pHandle != nullptr ? StateOf(pHandle) : std::string();
    for (long nFailAt = 1;; ++nFailAt)
    {
        if (nFailAt >= 10000)
        {
            ADD_FAILURE() << pszWhat << " still fails";
            return nFailAt;
        }
        const long nLiveBefore = g_nLive.load();
        g_nCounted = 0;
        g_nFailAt = nFailAt;
        g_bArmed = true;
#if defined(TEST_CAPI_MXCSR)
        const unsigned nStart = _mm_getcsr();
        _mm_setcsr(kHostMxcsr);
#endif
        const int32_t nStatus = fnCall();
#if defined(TEST_CAPI_MXCSR)
        const unsigned nAfter = _mm_getcsr() & 0xFFC0u;
        _mm_setcsr(nStart);
        EXPECT_EQ(nAfter, kHostMxcsr) << pszWhat << ", allocation " << nFailAt;
#endif
        g_bArmed = false;
        if (nStatus == VELMAR_OK)
            return nFailAt - 1;
        EXPECT_EQ(nStatus, VELMAR_ERROR_OUT_OF_MEMORY) << pszWhat << ", allocation " << nFailAt;
        EXPECT_EQ(g_nLive.load(), nLiveBefore) << pszWhat << ", allocation " << nFailAt;
        if (pHandle != nullptr)
            EXPECT_EQ(StateOf(pHandle), strBefore) << pszWhat << ", allocation " << nFailAt;
    }
}

TEST(CapiAllocFailure, EveryCallReportsItAndLeavesTheHandle)
{
    CScratchFolder folder;
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 900;
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    folder.WriteParams(ParamFileText(config) + "Gain=1\r\n");

    velmar_handle* pCreated = nullptr;
    EXPECT_GE(FailEachAllocation("velmar_create", nullptr, [&]() { return velmar_create(&pCreated); }), 2);
    ASSERT_NE(pCreated, nullptr);

    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = 320;
    params.height = 200;
    params.rotation = -3.0f;
    velmar_handle* pFromValues = nullptr;
    FailEachAllocation("velmar_create_from_parameters", nullptr,
                       [&]() { return velmar_create_from_parameters(&params, &pFromValues); });
    ASSERT_NE(pFromValues, nullptr);

    // A load over a handle that holds values, and values over one that
    // holds a load.
    // The reader, the object, the report and each of its texts.
    EXPECT_GT(FailEachAllocation("velmar_load", pFromValues,
                                 [&]() { return velmar_load(pFromValues, "CorrectPara.ini", 0); }),
              10);
    // The check report: its text, piece by piece, and the cells of its table.
    std::vector<char> vecReport(1 << 16);
    size_t nLength = 0;
    for (const uint32_t nFlags : {0u, static_cast<uint32_t>(VELMAR_REPORT_JSON)})
        EXPECT_GT(FailEachAllocation("velmar_check_report", pFromValues, [&]() {
                      return velmar_check_report(pFromValues, "CorrectPara.ini", nFlags, vecReport.data(),
                                                 vecReport.size(), &nLength);
                  }),
                  5);
    FailEachAllocation("velmar_load, strict", pCreated, [&]() {
        const int32_t nStatus = velmar_load(pCreated, "CorrectPara.ini", VELMAR_LOAD_STRICT);
        return nStatus == VELMAR_ERROR_STRICT ? VELMAR_OK : nStatus;
    });
    FailEachAllocation("velmar_set_parameters", pFromValues,
                       [&]() { return velmar_set_parameters(pFromValues, &params); });
    velmar_destroy(pCreated);
    velmar_destroy(pFromValues);
}

// The calls past loading that allocate: the exact inverse when more than the
// 64 points it keeps at hand are wanted, and the fit.
TEST(CapiAllocFailure, TheInverseAndTheFitReportItAndLeaveTheHandle)
{
    // A 64 x 200 image whose keystone points lie on one line: the stage
    // leaves points in place but passes them through the frames, which
    // saturate. The screen y = INT32_MIN + k (k <= 100) becomes INT32_MIN in
    // the centred frame and INT32_MIN + 100 back on the screen, so
    // (INT32_MAX, INT32_MIN + 100) has 101 raw points, x = INT32_MAX each.
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = 64;
    params.height = 200;
    params.projection_distance = 1000;
    const int32_t nLine[6] = {-32, -24, 0, 0, 32, 24};
    std::copy(nLine, nLine + 6, params.keystone);
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    velmar_handle* pHandle = nullptr;
    ASSERT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    velmar_point found[128];
    uint32_t nCount = 0;
    EXPECT_GE(FailEachAllocation("velmar_invert_exact", pHandle,
                                 [&]() {
                                     return velmar_invert_exact(pHandle, INT32_MAX, INT32_MIN + 100, found,
                                                                128, &nCount);
                                 }),
              1);
    ASSERT_EQ(nCount, 101u);
    for (uint32_t i = 0; i < nCount; ++i)
        EXPECT_TRUE(found[i].x == INT32_MAX && found[i].y == INT32_MIN + static_cast<int32_t>(i)) << i;

    // The exact maps' scratch (a distance a pixel and a row): a failure
    // leaves the maps as they were.
    std::vector<float> vecMapX(64 * 200), vecMapY(64 * 200);
    EXPECT_EQ(FailEachAllocation("velmar_remap_maps_exact", pHandle,
                                 [&]() {
                                     std::fill(vecMapX.begin(), vecMapX.end(), 7.0f);
                                     std::fill(vecMapY.begin(), vecMapY.end(), 7.0f);
                                     const int32_t nStatus = velmar_remap_maps_exact(
                                         pHandle, vecMapX.data(), vecMapY.data(), vecMapX.size());
                                     if (nStatus != VELMAR_OK)
                                         EXPECT_TRUE(std::count(vecMapX.begin(), vecMapX.end(), 7.0f) ==
                                                         static_cast<long>(vecMapX.size()) &&
                                                     std::count(vecMapY.begin(), vecMapY.end(), 7.0f) ==
                                                         static_cast<long>(vecMapY.size()));
                                     return nStatus;
                                 }),
              2);
    // The collinear points leave every pixel in place.
    EXPECT_EQ(vecMapX[64 * 3 + 5], 5.0f);
    EXPECT_EQ(vecMapY[64 * 3 + 5], 3.0f);

    // A rotation of 2 degrees found again from nine pairs on a 640 x 480
    // image, from a start without it.
    params.width = 640;
    params.height = 480;
    params.rotation = 2.0f;
    const int32_t nCorners[6] = {-320, -240, 320, -240, -320, 240};
    std::copy(nCorners, nCorners + 6, params.keystone);
    velmar_handle* pTruth = nullptr;
    ASSERT_EQ(velmar_create_from_parameters(&params, &pTruth), VELMAR_OK);
    velmar_pair pairs[9];
    for (int i = 0; i < 9; ++i)
    {
        velmar_point corrected;
        pairs[i].x = 80 + 240 * (i % 3);
        pairs[i].y = 60 + 180 * (i / 3);
        ASSERT_EQ(velmar_correct(pTruth, pairs[i].x, pairs[i].y, &corrected), VELMAR_OK);
        pairs[i].target_x = corrected.x;
        pairs[i].target_y = corrected.y;
    }
    velmar_destroy(pTruth);
    params.rotation = 0.0f;
    ASSERT_EQ(velmar_set_parameters(pHandle, &params), VELMAR_OK);
    velmar_fit_result result;
    result.struct_size = sizeof result;
    // Some thousands of allocations, each failed in turn.
    EXPECT_GE(FailEachAllocation("velmar_fit", pHandle,
                                 [&]() { return velmar_fit(pHandle, pairs, 9, VELMAR_STAGE_ROTATION, &result); }),
              1000);
    velmar_parameters fitted;
    fitted.struct_size = sizeof fitted;
    ASSERT_EQ(velmar_get_parameters(pHandle, &fitted), VELMAR_OK);
    EXPECT_NEAR(fitted.rotation, 2.0f, 0.05f);
    velmar_destroy(pHandle);
}

} // namespace
