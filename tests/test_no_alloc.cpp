// CoordCorrect allocates nothing, in every configuration and on every path:
// the ordinary arithmetic, the guards of the stages (the centre, past the rim,
// a plane that has no height, an angle that is not finite) and saturation at
// the 32-bit limits.
//
// The allocations are counted by a replacement of the global operator new in
// this program. That sees the allocations of the shared library only where a
// program's operator new interposes the library's own, as on ELF platforms; a
// Windows DLL binds operator new when it is linked, so there the count would
// stay 0 whatever the library did, and this test is built elsewhere only. A
// load, which allocates, shows that the count reaches the library.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{

long g_nAllocations = 0;

void* CountedAllocation(std::size_t nSize)
{
    ++g_nAllocations;
    return std::malloc(nSize == 0 ? 1 : nSize);
}

void* CountedAllocationOrThrow(std::size_t nSize)
{
    void* pBlock = CountedAllocation(nSize);
    if (pBlock == nullptr)
        throw std::bad_alloc();
    return pBlock;
}

void* CountedAlignedAllocation(std::size_t nSize, std::align_val_t nAlignment)
{
    ++g_nAllocations;
    const std::size_t nAlign = static_cast<std::size_t>(nAlignment);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t nRounded = (nSize + nAlign - 1) / nAlign * nAlign;
    return std::aligned_alloc(nAlign, nRounded == 0 ? nAlign : nRounded);
}

} // namespace

void* operator new(std::size_t nSize)
{
    return CountedAllocationOrThrow(nSize);
}
void* operator new[](std::size_t nSize)
{
    return CountedAllocationOrThrow(nSize);
}
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept
{
    return CountedAllocation(nSize);
}
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept
{
    return CountedAllocation(nSize);
}
void* operator new(std::size_t nSize, std::align_val_t nAlignment)
{
    void* pBlock = CountedAlignedAllocation(nSize, nAlignment);
    if (pBlock == nullptr)
        throw std::bad_alloc();
    return pBlock;
}
void* operator new[](std::size_t nSize, std::align_val_t nAlignment)
{
    return operator new(nSize, nAlignment);
}
void operator delete(void* pBlock) noexcept
{
    std::free(pBlock);
}
void operator delete[](void* pBlock) noexcept
{
    std::free(pBlock);
}
void operator delete(void* pBlock, std::size_t) noexcept
{
    std::free(pBlock);
}
void operator delete[](void* pBlock, std::size_t) noexcept
{
    std::free(pBlock);
}
void operator delete(void* pBlock, std::align_val_t) noexcept
{
    std::free(pBlock);
}
void operator delete[](void* pBlock, std::align_val_t) noexcept
{
    std::free(pBlock);
}
void operator delete(void* pBlock, std::size_t, std::align_val_t) noexcept
{
    std::free(pBlock);
}
void operator delete[](void* pBlock, std::size_t, std::align_val_t) noexcept
{
    std::free(pBlock);
}

namespace
{

struct SCase
{
    const char* pszName;
    SConfig config;
    // Released after loading, so that the keystone stage is off.
    bool bDropKeystone;
    // Set after loading: an angle that no file can give.
    float fAngleOverride;
};

SConfig ConfigOf(float fAngle, int nRadius, int nDistance, std::initializer_list<int> keystone,
                 int nWidth = 640, int nHeight = 480)
{
    SConfig config;
    config.nWidth = nWidth;
    config.nHeight = nHeight;
    config.fAngle = fAngle;
    config.nRadius = nRadius;
    config.nDistance = nDistance;
    int i = 0;
    for (int nValue : keystone)
        config.nKeystone[i++] = nValue;
    return config;
}

const std::initializer_list<int> kCorners = {-320, -240, 320, -240, -320, 240};
const std::initializer_list<int> kTilted = {-320, -240, 320, -240, -160, 120};

std::vector<SCase> Cases()
{
    return {
        {"all stages off", ConfigOf(0.0f, 0, 1000, kCorners), true, 0.0f},
        {"rotation alone", ConfigOf(1.5f, 0, 1000, kCorners), true, 0.0f},
        {"spherical alone", ConfigOf(0.0f, 300, 1000, kCorners), true, 0.0f},
        {"keystone alone, tilted plane", ConfigOf(0.0f, 0, 1000, kTilted), false, 0.0f},
        {"whole chain", ConfigOf(1.5f, 900, 1000, {-320, -240, 320, -240, -300, 230}), false, 0.0f},
        {"whole chain, negative radius", ConfigOf(-30.0f, -300, 1000, kTilted), false, 0.0f},
        {"keystone points on one line", ConfigOf(0.0f, 0, 1000, {-100, 0, 0, 0, 100, 0}), false, 0.0f},
        {"projection distance 0", ConfigOf(0.0f, 0, 0, kTilted), false, 0.0f},
        {"plane reaching the projection point", ConfigOf(0.0f, 0, 1000, {-320, -240, 320, -240, 0, 0}),
         false, 0.0f},
        {"image 0 x 0", ConfigOf(90.0f, 300, 1000, kTilted, 0, 0), false, 0.0f},
        {"angle not finite", ConfigOf(1.5f, 0, 1000, kCorners), true, INFINITY},
    };
}

// Ordinary points, the centre, the rim of a 300 sphere and past it, and the
// 32-bit limits, where the frames and the truncations saturate.
const POINT kPoints[] = {
    {420, 240}, {320, 240}, {0, 0},        {639, 479},   {620, 240},       {20000, -20000},
    {INT_MAX, INT_MAX},     {INT_MIN, INT_MIN},          {INT_MIN, INT_MAX}, {321, 240},
};

TEST(NoAllocation, CoordCorrectAllocatesNothingInAnyConfiguration)
{
    for (const SCase& testCase : Cases())
    {
        SCOPED_TRACE(testCase.pszName);
        CVelmar velmar = LoadedFrom(testCase.config);
        if (testCase.bDropKeystone)
        {
            delete[] CVelmarTestAccess::KeystonePts(velmar);
            CVelmarTestAccess::KeystonePts(velmar) = nullptr;
        }
        if (testCase.fAngleOverride != 0.0f)
            CVelmarTestAccess::RotateAngle(velmar) = testCase.fAngleOverride;

        for (const POINT& pt : kPoints)
        {
            g_nAllocations = 0;
            const POINT result = velmar.CoordCorrect(pt);
            const long nCount = g_nAllocations;
            EXPECT_EQ(nCount, 0) << "at " << pt << " (gives " << result << ")";
            if (nCount != 0)
                break;
        }
    }
}

TEST(NoAllocation, CoordCorrectOfAnObjectThatNeverLoadedAllocatesNothing)
{
    CVelmar velmar;
    for (const POINT& pt : kPoints)
    {
        g_nAllocations = 0;
        velmar.CoordCorrect(pt);
        const long nCount = g_nAllocations;
        EXPECT_EQ(nCount, 0) << "at " << pt;
    }
}

// Without this the test above could pass because the count never sees the
// library at all.
TEST(NoAllocation, TheCountSeesTheLibrarysAllocations)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(SConfig()));
    CVelmar velmar;
    g_nAllocations = 0;
    ASSERT_TRUE(velmar.ReadInitPara());
    const long nCount = g_nAllocations;
    // At least the reader and the keystone point array.
    EXPECT_GE(nCount, 2);
}

} // namespace
