// Allocation failure: every allocation that loading, copy construction and
// assignment make is failed in turn. The exception must reach the caller,
// nothing may leak (allocations and frees are counted, and so are open file
// descriptors), the object must stay destructible and usable, and a failed
// copy or assignment must leave its target as it was.
//
// The failures come from a replacement of the global operator new in this
// program. That reaches the allocations of the shared libraries only where a
// program's operator new interposes the libraries' own, as on ELF platforms;
// a Windows DLL binds operator new when it is linked, so there the program
// cannot fail the library's allocations, and this test is built elsewhere
// only.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{

std::atomic<long> g_nLive{0};      // allocations not yet freed
std::atomic<long> g_nCounted{0};   // allocations since the counter was armed
std::atomic<long> g_nFailAt{0};    // the allocation to fail (1-based), 0 for none
std::atomic<bool> g_bArmed{false};

// True when this allocation is the one to fail.
bool NextAllocationFails()
{
    if (!g_bArmed.load())
        return false;
    const long nThis = ++g_nCounted;
    return nThis == g_nFailAt.load();
}

void* Allocate(std::size_t nSize)
{
    void* pBlock = std::malloc(nSize == 0 ? 1 : nSize);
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

void* AllocateOrThrow(std::size_t nSize)
{
    if (NextAllocationFails())
        throw std::bad_alloc();
    void* pBlock = Allocate(nSize);
    if (pBlock == nullptr)
        throw std::bad_alloc();
    return pBlock;
}

void* AllocateOrNull(std::size_t nSize) noexcept
{
    if (NextAllocationFails())
        return nullptr;
    return Allocate(nSize);
}

} // namespace

void* operator new(std::size_t nSize)
{
    return AllocateOrThrow(nSize);
}
void* operator new[](std::size_t nSize)
{
    return AllocateOrThrow(nSize);
}
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(nSize);
}
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(nSize);
}
void operator delete(void* pBlock) noexcept
{
    Release(pBlock);
}
void operator delete[](void* pBlock) noexcept
{
    Release(pBlock);
}
void operator delete(void* pBlock, std::size_t) noexcept
{
    Release(pBlock);
}
void operator delete[](void* pBlock, std::size_t) noexcept
{
    Release(pBlock);
}
void operator delete(void* pBlock, const std::nothrow_t&) noexcept
{
    Release(pBlock);
}
void operator delete[](void* pBlock, const std::nothrow_t&) noexcept
{
    Release(pBlock);
}

namespace
{

using A = CVelmarTestAccess;

// Counts the allocations of one call of fnCall, failing none, or fails
// allocation nFailAt of it.
class CArmed
{
public:
    explicit CArmed(long nFailAt)
    {
        g_nCounted = 0;
        g_nFailAt = nFailAt;
        g_bArmed = true;
    }
    ~CArmed() { Disarm(); }
    long Disarm()
    {
        g_bArmed = false;
        return g_nCounted.load();
    }
};

template <class TCall>
long CountAllocations(TCall fnCall)
{
    CArmed armed(0);
    fnCall();
    return armed.Disarm();
}

// True when the call let std::bad_alloc through; any other exception fails.
template <class TCall>
bool ThrowsBadAlloc(long nFailAt, TCall fnCall)
{
    CArmed armed(nFailAt);
    try
    {
        fnCall();
    }
    catch (const std::bad_alloc&)
    {
        return true;
    }
    return false;
}

long OpenDescriptors()
{
#ifdef __linux__
    long nCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        ++nCount;
    }
    return nCount;
#else
    return 0;
#endif
}

SConfig Tilted()
{
    SConfig config;
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    return config;
}

SConfig Sphere()
{
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 300;
    return config;
}

// Points whose results tell the tilted and the sphere configuration apart.
const POINT kProbes[] = {{420, 240}, {439, 6}, {100, 50}, {600, 400}};

std::vector<POINT> Results(CVelmar& velmar)
{
    std::vector<POINT> results;
    for (const POINT& pt : kProbes)
        results.push_back(velmar.CoordCorrect(pt));
    return results;
}

// Everything that copying and assignment touch, for comparing before and
// after a failed call.
struct SSnapshot
{
    COrvane* pReader;
    int* pKeystonePts;
    std::vector<int> keystone;
    std::vector<double> values;
    std::vector<POINT> results;
};

SSnapshot Snapshot(CVelmar& velmar)
{
    SSnapshot snapshot;
    snapshot.pReader = A::Reader(velmar);
    snapshot.pKeystonePts = A::KeystonePts(velmar);
    if (snapshot.pKeystonePts != nullptr)
        snapshot.keystone.assign(snapshot.pKeystonePts, snapshot.pKeystonePts + 6);
    snapshot.values = {static_cast<double>(A::SphereRadius(velmar)),
                       static_cast<double>(A::ProjDistance(velmar)),
                       static_cast<double>(A::ImageWidth(velmar)),
                       static_cast<double>(A::ImageHeight(velmar)),
                       A::RotateAngle(velmar),
                       A::ShearX(velmar),
                       A::ShearY(velmar),
                       A::ScaleX(velmar),
                       A::ScaleY(velmar),
                       A::HalfDiagonal(velmar)};
    for (int i = 0; i < 3; ++i)
    {
        const CVector3& v3Point = A::PlanePts(velmar)[i];
        snapshot.values.insert(snapshot.values.end(), {v3Point.x, v3Point.y, v3Point.z});
    }
    const CVector3& v3Normal = A::PlaneNormal(velmar);
    snapshot.values.insert(snapshot.values.end(), {v3Normal.x, v3Normal.y, v3Normal.z});
    snapshot.results = Results(velmar);
    return snapshot;
}

void ExpectSame(const SSnapshot& before, const SSnapshot& after, long nFailAt)
{
    EXPECT_EQ(after.pReader, before.pReader) << "allocation " << nFailAt;
    EXPECT_EQ(after.pKeystonePts, before.pKeystonePts) << "allocation " << nFailAt;
    EXPECT_EQ(after.keystone, before.keystone) << "allocation " << nFailAt;
    EXPECT_EQ(after.values, before.values) << "allocation " << nFailAt;
    EXPECT_EQ(after.results, before.results) << "allocation " << nFailAt;
}

TEST(AllocFailureTest, ConstructionAllocatesNothing)
{
    const long nLive = g_nLive;
    EXPECT_EQ(CountAllocations([] {
                  CVelmar velmar;
                  CVelmar copy(velmar);
                  CVelmar assigned;
                  assigned = velmar;
              }),
              0);
    EXPECT_EQ(g_nLive, nLive);
}

// Loading fails at every one of its allocations in turn, on a fresh object
// and on one that holds an earlier load.
TEST(AllocFailureTest, EveryAllocationOfLoadingCanFail)
{
    for (const bool bLoadedBefore : {false, true})
    {
        CScratchFolder folder;
        std::vector<POINT> expected;
        long nCount = 0;
        {
            folder.WriteParams(ParamFileText(Tilted()));
            CVelmar velmar;
            bool bLoaded = false;
            nCount = CountAllocations([&] { bLoaded = velmar.ReadInitPara(); });
            ASSERT_TRUE(bLoaded);
            expected = Results(velmar);
        }
        // At least the reader and the keystone point array.
        ASSERT_GE(nCount, 2);

        for (long nFailAt = 1; nFailAt <= nCount; ++nFailAt)
        {
            const long nLive = g_nLive;
            const long nDescriptors = OpenDescriptors();
            {
                CVelmar velmar;
                if (bLoadedBefore)
                {
                    folder.WriteParams(ParamFileText(Sphere()));
                    ASSERT_TRUE(velmar.ReadInitPara());
                    folder.WriteParams(ParamFileText(Tilted()));
                }
                EXPECT_TRUE(ThrowsBadAlloc(nFailAt, [&] { velmar.ReadInitPara(); }))
                    << "allocation " << nFailAt << " of " << nCount
                    << (bLoadedBefore ? ", reload" : ", first load");
                if (nFailAt == 1)
                    EXPECT_EQ(A::Reader(velmar), nullptr) << "the reader's own storage failed";

                // Still usable: it corrects points, and loads again.
                Results(velmar);
                EXPECT_TRUE(velmar.ReadInitPara()) << "allocation " << nFailAt;
                EXPECT_EQ(Results(velmar), expected) << "allocation " << nFailAt;
            }
            EXPECT_EQ(g_nLive, nLive) << "leak after failing allocation " << nFailAt;
            EXPECT_EQ(OpenDescriptors(), nDescriptors)
                << "file left open after failing allocation " << nFailAt;
        }
    }
}

// The rounding direction of SSE arithmetic, which the library computes with
// (glibc's fegetround reads the x87 unit's).
int SseRounding()
{
#if defined(__SSE2__)
    switch (_mm_getcsr() & 0x6000u)
    {
    case 0x2000u:
        return FE_DOWNWARD;
    case 0x4000u:
        return FE_UPWARD;
    case 0x6000u:
        return FE_TOWARDZERO;
    default:
        return FE_TONEAREST;
    }
#else
    return std::fegetround();
#endif
}

// ReadInitPara switches to round to nearest for a host that rounds otherwise;
// a failure part way must hand the host its rounding back as the exception
// leaves.
TEST(AllocFailureTest, FailedLoadRestoresTheHostsRounding)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(Tilted()));
    long nCount = 0;
    {
        CVelmar velmar;
        nCount = CountAllocations([&] { velmar.ReadInitPara(); });
    }
    ASSERT_GE(nCount, 2);
    for (const int nRounding : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD})
    {
        for (long nFailAt = 1; nFailAt <= nCount; ++nFailAt)
        {
            CVelmar velmar;
            ASSERT_EQ(std::fesetround(nRounding), 0);
            const bool bThrew = ThrowsBadAlloc(nFailAt, [&] { velmar.ReadInitPara(); });
            const int nAfter = SseRounding();
            std::fesetround(FE_TONEAREST);
            EXPECT_TRUE(bThrew) << "allocation " << nFailAt;
            EXPECT_EQ(nAfter, nRounding) << "allocation " << nFailAt;
        }
    }
}

TEST(AllocFailureTest, FailedCopyConstructionLeavesTheSourceAndLeaksNothing)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(Tilted()));
    CVelmar source;
    ASSERT_TRUE(source.ReadInitPara());
    const SSnapshot before = Snapshot(source);

    const long nCount = CountAllocations([&] { CVelmar copy(source); });
    ASSERT_GE(nCount, 1);
    for (long nFailAt = 1; nFailAt <= nCount; ++nFailAt)
    {
        const long nLive = g_nLive;
        EXPECT_TRUE(ThrowsBadAlloc(nFailAt, [&] { CVelmar copy(source); })) << "allocation " << nFailAt;
        EXPECT_EQ(g_nLive, nLive) << "leak after failing allocation " << nFailAt;
        ExpectSame(before, Snapshot(source), nFailAt);
    }
    CVelmar copy(source);
    EXPECT_EQ(Results(copy), before.results);
}

TEST(AllocFailureTest, FailedAssignmentLeavesTheTargetAsItWas)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(Tilted()));
    CVelmar source;
    ASSERT_TRUE(source.ReadInitPara());
    folder.WriteParams(ParamFileText(Sphere()));

    // Targets that hold a reader and points, points only (a copy), and
    // nothing at all.
    for (int nTarget = 0; nTarget < 3; ++nTarget)
    {
        const long nLive = g_nLive;
        {
            CVelmar loaded;
            ASSERT_TRUE(loaded.ReadInitPara());
            CVelmar copied(loaded);
            CVelmar fresh;
            CVelmar* pTargets[3] = {&loaded, &copied, &fresh};
            CVelmar& target = *pTargets[nTarget];
            const SSnapshot before = Snapshot(target);

            long nCount = 0;
            {
                CVelmar scratch(target);
                nCount = CountAllocations([&] { scratch = source; });
            }
            ASSERT_GE(nCount, 1);
            for (long nFailAt = 1; nFailAt <= nCount; ++nFailAt)
            {
                EXPECT_TRUE(ThrowsBadAlloc(nFailAt, [&] { target = source; }))
                    << "target " << nTarget << ", allocation " << nFailAt;
                ExpectSame(before, Snapshot(target), nFailAt);
            }
            target = source;
            EXPECT_EQ(Results(target), Results(source)) << "target " << nTarget;
        }
        EXPECT_EQ(g_nLive, nLive) << "leak with target " << nTarget;
    }
}

} // namespace
