// The floors: the correction chain written as plainly as the arithmetic
// allows. The same operations in the same order and precision as the library,
// the same maths functions (sin and cos once each per rotated point, sqrt and
// asin per spherical point), but no guards, no saturation, no calls between
// stages and no frame conversions beyond the two subtractions and additions.
// Each floor tests the three switches of the chain, as every call must, and
// holds the arithmetic of the stages of its configuration only; none is
// inlined into the loop that times it. Each pays what results independent of
// the host need: one read of MXCSR and a comparison per call (a host whose
// environment differs would have it written, which no benchmark does).
#include "BenchSupport.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64) || defined(_M_IX86)
#  include <xmmintrin.h>
#  define VELMAR_BENCH_MXCSR 1
#endif

#if defined(_MSC_VER)
#  define VELMAR_BENCH_NOINLINE __declspec(noinline)
#  define VELMAR_BENCH_INLINE __forceinline
#else
#  define VELMAR_BENCH_NOINLINE __attribute__((noinline))
#  define VELMAR_BENCH_INLINE inline __attribute__((always_inline))
#endif

namespace
{

const double kdTwoPi = 6.2831852;
const double kdFullTurn = 360.0;

// A floor runs on its own configuration only: a switch that its
// configuration keeps off is a mistake of the caller.
[[noreturn]] void WrongConfig()
{
    std::abort();
}

// A host whose environment is not the defined one: never in the benchmarks.
[[noreturn]] VELMAR_BENCH_NOINLINE void OtherEnvironment()
{
    std::abort();
}

template <bool bRotate, bool bSpherical, bool bKeystone>
VELMAR_BENCH_INLINE POINT PlainChain(const SPlainParams& params, POINT pt)
{
#if defined(VELMAR_BENCH_MXCSR)
    if ((_mm_getcsr() & 0xFFC0u) != 0x1F80u)
        OtherEnvironment();
#endif
    const bool bSized = params.nWidth != 0 || params.nHeight != 0;
    const int nHalfWidth = params.nWidth / 2;
    const int nHalfHeight = params.nHeight / 2;

    if (static_cast<double>(params.fAngle) != 0.0)
    {
        if (!bRotate)
            WrongConfig();
        const int x = bSized ? pt.x - nHalfWidth : 0;
        const int y = bSized ? pt.y - nHalfHeight : 0;
        const double dAngle = (static_cast<double>(params.fAngle) * kdTwoPi) / kdFullTurn;
        const double dCos = std::cos(dAngle);
        const double dSin = std::sin(dAngle);
        const int nX = static_cast<int>(x * dCos + y * (0.0 - dSin));
        const int nY = static_cast<int>(x * dSin + y * dCos);
        pt.x = bSized ? nX + nHalfWidth : 0;
        pt.y = bSized ? nY + nHalfHeight : 0;
    }

    if (params.nRadius != 0)
    {
        if (!bSpherical)
            WrongConfig();
        const int x = bSized ? pt.x - nHalfWidth : 0;
        const int y = bSized ? pt.y - nHalfHeight : 0;
        const double r = std::sqrt(static_cast<double>(x * x + y * y));
        const double dRadius = params.nRadius;
        const double d = std::asin(r / dRadius) * dRadius;
        const int nX = static_cast<int>((x * d) / r);
        const int nY = static_cast<int>((y * d) / r);
        pt.x = bSized ? nX + nHalfWidth : 0;
        pt.y = bSized ? nY + nHalfHeight : 0;
    }

    if (params.bKeystone)
    {
        if (!bKeystone)
            WrongConfig();
        const int x = bSized ? pt.x - nHalfWidth : 0;
        const int y = bSized ? pt.y - nHalfHeight : 0;
        const double dDistance = params.nDistance;
        const double dNz = params.fNz;
        double t = dNz * static_cast<double>(params.fAz);
        t = t - (static_cast<double>(y) - static_cast<double>(params.fAy)) * static_cast<double>(params.fNy);
        t = t - (static_cast<double>(x) - static_cast<double>(params.fAx)) * static_cast<double>(params.fNx);
        const double h = t / dNz;
        const float fDepth = static_cast<float>(dDistance - h);
        const double dFactor = static_cast<float>(dDistance / static_cast<double>(fDepth));
        const float fX = static_cast<float>(static_cast<double>(static_cast<float>(x)) * dFactor);
        const float fY = static_cast<float>(static_cast<double>(static_cast<float>(y)) * dFactor);
        pt.x = bSized ? static_cast<int>(fX) + nHalfWidth : 0;
        pt.y = bSized ? static_cast<int>(fY) + nHalfHeight : 0;
    }
    return pt;
}

} // namespace

VELMAR_BENCH_NOINLINE POINT FloorPassThrough(const SPlainParams& params, POINT pt)
{
    return PlainChain<false, false, true>(params, pt);
}

VELMAR_BENCH_NOINLINE POINT FloorRotation(const SPlainParams& params, POINT pt)
{
    return PlainChain<true, false, true>(params, pt);
}

VELMAR_BENCH_NOINLINE POINT FloorSpherical(const SPlainParams& params, POINT pt)
{
    return PlainChain<false, true, true>(params, pt);
}

VELMAR_BENCH_NOINLINE POINT FloorKeystone(const SPlainParams& params, POINT pt)
{
    return PlainChain<false, false, true>(params, pt);
}

VELMAR_BENCH_NOINLINE POINT FloorChain(const SPlainParams& params, POINT pt)
{
    return PlainChain<true, true, true>(params, pt);
}
