// The hash of the reader's name table: SipHash-2-4 under a key of each
// reader's own, so that a file cannot be written to make names collide.
#include "OrvanePrivate.h"

#include <string.h>

namespace orvane
{
namespace
{

uint64_t RotateLeft(uint64_t nValue, int nBits)
{
    return (nValue << nBits) | (nValue >> (64 - nBits));
}

void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
}

uint64_t LoadLittleEndian(const unsigned char* pBytes, size_t nCount)
{
    uint64_t nValue = 0;
    for (size_t i = 0; i < nCount; ++i)
        nValue |= static_cast<uint64_t>(pBytes[i]) << (8 * i);
    return nValue;
}

// A cycle or tick counter where the processor has one that any program may
// read; 0 elsewhere. No library call, so nothing that can fail.
uint64_t CycleCount()
{
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    return __builtin_ia32_rdtsc();
#elif defined(__aarch64__)
    uint64_t nTicks;
    __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(nTicks));
    return nTicks;
#else
    return 0;
#endif
}

bool g_bFixedKey = false;
SHashKey g_fixedKey;

} // namespace

uint64_t SipHash24(const SHashKey& key, const unsigned char* pData, size_t nLength)
{
    uint64_t v0 = key.n0 ^ 0x736f6d6570736575ull;
    uint64_t v1 = key.n1 ^ 0x646f72616e646f6dull;
    uint64_t v2 = key.n0 ^ 0x6c7967656e657261ull;
    uint64_t v3 = key.n1 ^ 0x7465646279746573ull;
    const size_t nWhole = nLength - nLength % 8;
    for (size_t i = 0; i < nWhole; i += 8)
    {
        const uint64_t m = LoadLittleEndian(pData + i, 8);
        v3 ^= m;
        SipRound(v0, v1, v2, v3);
        SipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    const uint64_t nLast =
        (static_cast<uint64_t>(nLength & 0xFF) << 56) | LoadLittleEndian(pData + nWhole, nLength - nWhole);
    v3 ^= nLast;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= nLast;
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

SHashKey MakeHashKey(const void* pReader)
{
    if (g_bFixedKey)
        return g_fixedKey;
    // The addresses of the reader, of this stack frame and of this code
    // differ from process to process (address space layout randomisation)
    // and from reader to reader, and the cycle count from call to call. The
    // key needs to be unknown to whoever wrote the file, not secret in the
    // cryptographic sense: the bound on each chain keeps the worst case
    // linear even for a file that hits it.
    const unsigned char cLocal = 0;
    const uint64_t nMaterial[4] = {
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pReader)),
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&cLocal)),
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&MakeHashKey)),
        CycleCount(),
    };
    unsigned char szMaterial[sizeof nMaterial];
    memcpy(szMaterial, nMaterial, sizeof szMaterial);
    const SHashKey first = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    const SHashKey second = {0x1716151413121110ull, 0x1F1E1D1C1B1A1918ull};
    SHashKey key;
    key.n0 = SipHash24(first, szMaterial, sizeof szMaterial);
    key.n1 = SipHash24(second, szMaterial, sizeof szMaterial);
    return key;
}

void SetFixedHashKey(const SHashKey* pKey)
{
    g_bFixedKey = pKey != nullptr;
    if (pKey != nullptr)
        g_fixedKey = *pKey;
}

} // namespace orvane
