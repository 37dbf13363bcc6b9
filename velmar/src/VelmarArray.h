// CVelmarCore::CorrectArray: the array path, defined where its caller
// includes it so that the per-point kernels inline into the loop.
#ifndef VELMAR_ARRAY_H
#define VELMAR_ARRAY_H

#include "VelmarCore.h"
#include "VelmarFloatEnv.h"
#include "VelmarKernels.h"

// AVX2 behind a test of the processor at run time, where the compiler
// takes a target per function: 64-bit x86 outside Windows (the Windows
// builds are 32-bit and stay with SSE2).
#if defined(VELMAR_KERNELS_SSE2) && defined(__x86_64__) && !defined(_WIN32) && \
    (defined(__GNUC__) || defined(__clang__))
#  define VELMAR_ARRAY_AVX2 1
#  include <immintrin.h>
#endif

namespace velmar
{

// Points per block of the array path: a few kilobytes on the stack.
const size_t kArrayBlock = 256;

// Whether a coordinate lies outside [-2^30, 2^30): ored over a block, bit 31
// of the result. Within that range on both sides a frame conversion, which
// adds or subtracts a half size within [-2^30, 2^30), stays inside the
// 32-bit range and its saturation never acts.
inline uint32_t OutsideHalfRange(int nValue)
{
    return static_cast<uint32_t>(nValue) + 0x40000000u;
}

// ScreenToDescartesOf and DescartesToScreenOf over a block, pIn and pOut
// apart (TIn and TOut: POINT or a struct of the same two ints). The loop is
// a plain subtraction or addition in unsigned arithmetic, which the compiler
// runs in vector registers, and tests the inputs as it goes; where one lies
// outside the range the block goes again through the conversion itself,
// point by point, from the input.
template <typename TIn>
inline void BlockToDescartes(int nWidth, int nHeight, const TIn* pIn, POINT* pOut, size_t nCount)
{
    if (nWidth != 0 || nHeight != 0)
    {
        const uint32_t nHalfWidth = static_cast<uint32_t>(nWidth / 2);
        const uint32_t nHalfHeight = static_cast<uint32_t>(nHeight / 2);
        uint32_t nOutside = 0;
        for (size_t i = 0; i < nCount; ++i)
        {
            nOutside |= OutsideHalfRange(pIn[i].x) | OutsideHalfRange(pIn[i].y);
            pOut[i].x = static_cast<int>(static_cast<uint32_t>(pIn[i].x) - nHalfWidth);
            pOut[i].y = static_cast<int>(static_cast<uint32_t>(pIn[i].y) - nHalfHeight);
        }
        if ((nOutside & 0x80000000u) == 0)
            return;
    }
    for (size_t i = 0; i < nCount; ++i)
    {
        POINT pt;
        pt.x = pIn[i].x;
        pt.y = pIn[i].y;
        pOut[i] = ScreenToDescartesOf(nWidth, nHeight, pt);
    }
}

template <typename TOut>
inline void BlockToScreen(int nWidth, int nHeight, const POINT* pIn, TOut* pOut, size_t nCount)
{
    if (nWidth != 0 || nHeight != 0)
    {
        const uint32_t nHalfWidth = static_cast<uint32_t>(nWidth / 2);
        const uint32_t nHalfHeight = static_cast<uint32_t>(nHeight / 2);
        uint32_t nOutside = 0;
        for (size_t i = 0; i < nCount; ++i)
        {
            nOutside |= OutsideHalfRange(pIn[i].x) | OutsideHalfRange(pIn[i].y);
            pOut[i].x = static_cast<int>(static_cast<uint32_t>(pIn[i].x) + nHalfWidth);
            pOut[i].y = static_cast<int>(static_cast<uint32_t>(pIn[i].y) + nHalfHeight);
        }
        if ((nOutside & 0x80000000u) == 0)
            return;
    }
    for (size_t i = 0; i < nCount; ++i)
    {
        const POINT pt = DescartesToScreenOf(nWidth, nHeight, pIn[i]);
        pOut[i].x = pt.x;
        pOut[i].y = pt.y;
    }
}

// A stage's way into the Descartes frame, from the caller's points (the
// first stage) or from the block, and its way back, into the caller's
// points (the last stage) or the block: the caller's points are read and
// written once each, without copies.
template <typename TPoint>
inline void StageToDescartes(int nWidth, int nHeight, const TPoint* pIn, const POINT* pBlock, bool bFirst,
                             POINT* pOut, size_t nCount)
{
    if (bFirst)
        BlockToDescartes(nWidth, nHeight, pIn, pOut, nCount);
    else
        BlockToDescartes(nWidth, nHeight, pBlock, pOut, nCount);
}

template <typename TPoint>
inline void StageToScreen(int nWidth, int nHeight, const POINT* pIn, TPoint* pOut, POINT* pBlock, bool bLast,
                          size_t nCount)
{
    if (bLast)
        BlockToScreen(nWidth, nHeight, pIn, pOut, nCount);
    else
        BlockToScreen(nWidth, nHeight, pIn, pBlock, nCount);
}

// Whether the keystone stage that follows a stage leaves its block where it
// is, known from the stage's Descartes points before their way back: the
// plane is flat at height 0 (bIdentity, KeystoneIsIdentity) and every point
// lies within [-2^24, 2^24). Such a point goes to the screen frame without
// saturation (half a size lies within [-2^30, 2^30)) and back to itself,
// and the flat plane then keeps it (WithinExactSingle); an image without a
// size takes every point to (0, 0) and back. So the block's screen points
// are the stage's result, as the keystone stage's would be.
inline bool BlockKeepsFlatPlane(bool bIdentity, const POINT* pDescartes, size_t nCount)
{
    if (!bIdentity)
        return false;
    uint32_t nOutside = 0;
    for (size_t i = 0; i < nCount; ++i)
        nOutside |= (static_cast<uint32_t>(pDescartes[i].x) + 0x1000000u) |
                    (static_cast<uint32_t>(pDescartes[i].y) + 0x1000000u);
    return nOutside < 0x2000000u;
}

// The keystone stage of a screen point with every guard: KeystonePoint
// between the frame conversions, as CVelmar::Keystone's guarded steps.
inline POINT KeystoneScreenGuarded(int nWidth, int nHeight, const CVector3& v3Normal, const CVector3& v3A,
                                   int nProjDistance, const POINT& pt)
{
    const POINT pp = ScreenToDescartesOf(nWidth, nHeight, pt);
    POINT newpp;
    if (!KeystonePoint(v3Normal, v3A, nProjDistance, pp, newpp))
        return DescartesToScreenOf(nWidth, nHeight, pp);
    return DescartesToScreenOf(nWidth, nHeight, newpp);
}

#if defined(VELMAR_KERNELS_SSE2)

// The depths D - h of the four Descartes points (nPx, nPy) of an ordinary
// plane as KeystoneOrdinaryQuad takes them, in single precision: x and y in
// lanes of their own, each lane's operations those of KeystoneHeight and
// KeystoneFactor in their order and precision.
inline __m128 KeystoneDepthQuad(const int* pStorage, __m128i nPx, __m128i nPy)
{
    const __m128d dAx = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneAxSlot));
    const __m128d dAy = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneAySlot));
    const __m128d dNx = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneNxSlot));
    const __m128d dNy = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneNySlot));
    const __m128d dNz = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneNzSlot));
    const __m128d dNzAz = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneNzAzSlot));
    const __m128d dDistance = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneDistanceSlot));
    const __m128d dX01 = _mm_cvtepi32_pd(nPx);
    const __m128d dX23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(nPx, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128d dY01 = _mm_cvtepi32_pd(nPy);
    const __m128d dY23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(nPy, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128d dT01 = _mm_sub_pd(_mm_sub_pd(dNzAz, _mm_mul_pd(_mm_sub_pd(dY01, dAy), dNy)),
                                    _mm_mul_pd(_mm_sub_pd(dX01, dAx), dNx));
    const __m128d dT23 = _mm_sub_pd(_mm_sub_pd(dNzAz, _mm_mul_pd(_mm_sub_pd(dY23, dAy), dNy)),
                                    _mm_mul_pd(_mm_sub_pd(dX23, dAx), dNx));
    const __m128d dDepth01 = _mm_sub_pd(dDistance, _mm_div_pd(dT01, dNz));
    const __m128d dDepth23 = _mm_sub_pd(dDistance, _mm_div_pd(dT23, dNz));
    return _mm_movelh_ps(_mm_cvtpd_ps(dDepth01), _mm_cvtpd_ps(dDepth23));
}

#if defined(VELMAR_ARRAY_AVX2)

// Whether the processor has AVX2: a test of what the compiler's runtime
// found at start-up (one load).
inline bool HasAvx2()
{
    return __builtin_cpu_supports("avx2") != 0;
}

#endif

// KeystoneLoaded for the four screen points in nLow (x0 y0 x1 y1) and nHigh
// (x2 y2 x3 y3) of a plane that the keystone array records as
// kKeystoneOrdinary, in SSE2 lanes: their results into nOutLow and nOutHigh,
// and the bits of the points done (bit 0: the first); a point not done has
// no result there, and the caller passes it to the guarded stage. Each
// point's operations are those of KeystoneOrdinaryPair, in the same order
// and precision, x and y in lanes of their own: the differences from A and
// the products with the normal, the height's two subtractions and its
// quotient, the depth, its single-precision value and test, the factor and
// its single-precision value, the products in single precision and their
// test, the truncation and the way back. A lane that fails a test has its
// depth replaced by 1 and its scaled values by 0 before the next operation,
// so that no lane divides by zero or converts a value out of range; a point
// out of the ordinary range still computes (every 32-bit point lies within
// the bound of kKeystoneOrdinary) and is not done.
//
// bSingleQuotient: |D| <= 2^24, so that D is a float. The factor D / depth,
// the quotient of two floats formed in double and rounded to single, is then
// the single-precision quotient: rounding twice, first to 53 bits, then to
// 24, gives the correctly rounded result where 53 >= 2 x 24 + 2 (Figueroa,
// "When is double rounding innocuous?", 1995), and the quotient is a normal
// float or 0: |depth| stays below 2^126 by the bound of kKeystoneOrdinary
// (|D| + 2 |h| < 2^126, each operation erring by a factor of at most
// 1 + 2^-53), so |D| / |depth| is at least 2^-126 for D other than 0, and
// below 2^126 by the least depth. One single-precision division then takes
// the four points' factors.
inline int KeystoneOrdinaryQuad(const int* pStorage, bool bSingleQuotient, __m128i nLow, __m128i nHigh,
                                __m128i& nOutLow, __m128i& nOutHigh)
{
    const __m128i nX = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(nLow), _mm_castsi128_ps(nHigh), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i nY = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(nLow), _mm_castsi128_ps(nHigh), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i nHalfX = _mm_set1_epi32(pStorage[kKeystoneHalfWidthSlot]);
    const __m128i nHalfY = _mm_set1_epi32(pStorage[kKeystoneHalfHeightSlot]);
    // The sign of x + 2^30 or y + 2^30 set outside [-2^30, 2^30).
    const __m128i nBias = _mm_set1_epi32(0x40000000);
    const __m128i nOutside = _mm_srai_epi32(_mm_or_si128(_mm_add_epi32(nX, nBias), _mm_add_epi32(nY, nBias)), 31);
    const __m128i nPx = _mm_sub_epi32(nX, nHalfX);
    const __m128i nPy = _mm_sub_epi32(nY, nHalfY);

    const __m128d dDistance = _mm_set1_pd(KeystoneDerived(pStorage, kKeystoneDistanceSlot));
    const __m128 fDepth = KeystoneDepthQuad(pStorage, nPx, nPy);

    float fMinDepth;
    memcpy(&fMinDepth, pStorage + kKeystoneMinDepthSlot, sizeof fMinDepth);
    const __m128 fAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 bDepth = _mm_cmpgt_ps(_mm_and_ps(fAbsMask, fDepth), _mm_set1_ps(fMinDepth));
    const __m128 fDepthSafe = _mm_or_ps(_mm_and_ps(bDepth, fDepth), _mm_andnot_ps(bDepth, _mm_set1_ps(1.0f)));
    __m128 fFactor;
    if (bSingleQuotient)
        fFactor = _mm_div_ps(_mm_set1_ps(static_cast<float>(KeystoneDerived(pStorage, kKeystoneDistanceSlot))),
                             fDepthSafe);
    else
    {
        const __m128d dFactor01 = _mm_div_pd(dDistance, _mm_cvtps_pd(fDepthSafe));
        const __m128d dFactor23 = _mm_div_pd(dDistance, _mm_cvtps_pd(_mm_movehl_ps(fDepthSafe, fDepthSafe)));
        fFactor = _mm_movelh_ps(_mm_cvtpd_ps(dFactor01), _mm_cvtpd_ps(dFactor23));
    }

    const __m128 fScaledX = _mm_mul_ps(_mm_cvtepi32_ps(nPx), fFactor);
    const __m128 fScaledY = _mm_mul_ps(_mm_cvtepi32_ps(nPy), fFactor);
    // |x| < 2^29 by the bits, as in KeystoneOrdinaryPair.
    const __m128i nAbs = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i nLimit = _mm_set1_epi32(0x4E000000);
    const __m128i bScaled =
        _mm_and_si128(_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(fScaledX), nAbs), nLimit),
                      _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(fScaledY), nAbs), nLimit));
    const __m128 bDone = _mm_castsi128_ps(_mm_andnot_si128(nOutside, _mm_and_si128(bScaled, _mm_castps_si128(bDepth))));
    const __m128i nNewX = _mm_add_epi32(_mm_cvttps_epi32(_mm_and_ps(bDone, fScaledX)), nHalfX);
    const __m128i nNewY = _mm_add_epi32(_mm_cvttps_epi32(_mm_and_ps(bDone, fScaledY)), nHalfY);
    nOutLow = _mm_unpacklo_epi32(nNewX, nNewY);
    nOutHigh = _mm_unpackhi_epi32(nNewX, nNewY);
    return _mm_movemask_ps(bDone);
}

#endif

// Whether the distance D is a float, |D| <= 2^24, so that the factor of an
// ordinary plane is one single-precision quotient (KeystoneOrdinaryQuad).
inline bool SingleQuotientDistance(int nProjDistance)
{
    return nProjDistance >= -(1 << 24) && nProjDistance <= (1 << 24);
}

// The keystone stage over a block of screen points of a plane that the
// keystone array records as kKeystoneOrdinary, pIn into pOut (the same array
// or apart; TIn and TOut: POINT or a struct of the same two ints): four
// points at a time with SSE2, every point not done there through the
// guarded stage. (Where the processor has AVX2, CorrectArray takes
// ChainBlockAvx2 instead.)
template <typename TIn, typename TOut>
inline void KeystoneBlockOrdinary(const int* pStorage, int nWidth, int nHeight, const CVector3& v3Normal,
                                  const CVector3& v3A, int nProjDistance, const TIn* pIn, TOut* pOut,
                                  size_t nCount)
{
    static_assert(sizeof(TIn) == 2 * sizeof(int) && sizeof(TOut) == 2 * sizeof(int), "points of two ints");
    size_t i = 0;
#if defined(VELMAR_KERNELS_SSE2)
    const bool bSingleQuotient = SingleQuotientDistance(nProjDistance);
    for (; i + 3 < nCount; i += 4)
    {
        const __m128i nLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        const __m128i nHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i + 2));
        __m128i nOutLow;
        __m128i nOutHigh;
        const int nDone = KeystoneOrdinaryQuad(pStorage, bSingleQuotient, nLow, nHigh, nOutLow, nOutHigh);
        if (nDone == 15)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), nOutLow);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i + 2), nOutHigh);
            continue;
        }
        POINT aIn[4];
        POINT aOut[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aIn), nLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aIn + 2), nHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut), nOutLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + 2), nOutHigh);
        for (int nLane = 0; nLane < 4; ++nLane)
        {
            if ((nDone >> nLane & 1) == 0)
                aOut[nLane] = KeystoneScreenGuarded(nWidth, nHeight, v3Normal, v3A, nProjDistance, aIn[nLane]);
            pOut[i + nLane].x = aOut[nLane].x;
            pOut[i + nLane].y = aOut[nLane].y;
        }
    }
#endif
    for (; i < nCount; ++i)
    {
        POINT pt;
        pt.x = pIn[i].x;
        pt.y = pIn[i].y;
        POINT result;
        if (!KeystoneLoaded(pStorage, pt, result))
            result = KeystoneScreenGuarded(nWidth, nHeight, v3Normal, v3A, nProjDistance, pt);
        pOut[i].x = result.x;
        pOut[i].y = result.y;
    }
}

#if defined(VELMAR_ARRAY_AVX2)

// The whole chain over the array in 256-bit registers, where the processor
// has AVX2 and the keystone array records an ordinary plane (or a flat one
// after the spherical stage): CorrectOrdinary for four points at a time, x
// and y in lanes of their own, each lane's operations those of the scalar
// form in its order and precision (AVX2 alone, no FMA: every product, sum
// and quotient rounds on its own, as -ffp-contract=off keeps the scalar
// form). A lane that fails a test of CorrectOrdinary (a point out of the
// chain's range, a rotated or spherical point past its bound, a depth at or
// below the least, a scaled value past 2^29) has its values replaced by 0 or
// 1 before they are divided by or converted, so that no lane raises a flag
// that the scalar form would not, and its point goes through
// CoordCorrect (its guard then finds the environment that the caller's
// holds).
//
// The spherical stage runs in three passes over a block, so that the
// platform's asin, called once per point as CorrectOrdinary calls it, runs
// in a loop of its own: the Descartes points, their distances and the
// quotients r / R first (four at a time), then asin of each quotient within
// the rim, then the arcs, the quotients (x d) / r and (y d) / r and the
// keystone stage (four at a time).
struct SChainLanes
{
    int nCase;            // kKeystoneOrdinary or kKeystoneFlat
    bool bRotate;         // the angle is not 0
    int nRadius;          // the sphere's radius, 0 for none
    bool bSingleQuotient; // |D| <= 2^24: the factor as a float quotient
    int nBias;            // 2^25, or 2^30 for the keystone stage alone
    double dRotMatrix[4];
};

// What the chain's lanes take from the loaded values, broadcast once per
// block and kept in locals (the caller's points could otherwise alias the
// keystone array, and the compiler would load them again for each four).
struct SChainConstants
{
    __m128i nHalfX, nHalfY, nBias, nBiasMask;
    __m256d dM0, dM1, dM2, dM3;
    __m256d dAx, dAy, dNx, dNy, dNz, dNzAz, dDistance;
    __m128 fDistance, fMinDepth;
};

__attribute__((target("avx2"))) inline void ChainConstantsOf(const int* pStorage, const SChainLanes& lanes,
                                                             SChainConstants& k)
{
    k.nHalfX = _mm_set1_epi32(pStorage[kKeystoneHalfWidthSlot]);
    k.nHalfY = _mm_set1_epi32(pStorage[kKeystoneHalfHeightSlot]);
    k.nBias = _mm_set1_epi32(lanes.nBias);
    k.nBiasMask = _mm_set1_epi32(static_cast<int>(0u - 2u * static_cast<uint32_t>(lanes.nBias)));
    k.dM0 = _mm256_set1_pd(lanes.dRotMatrix[0]);
    k.dM1 = _mm256_set1_pd(lanes.dRotMatrix[1]);
    k.dM2 = _mm256_set1_pd(lanes.dRotMatrix[2]);
    k.dM3 = _mm256_set1_pd(lanes.dRotMatrix[3]);
    k.dAx = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneAxSlot));
    k.dAy = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneAySlot));
    k.dNx = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNxSlot));
    k.dNy = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNySlot));
    k.dNz = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNzSlot));
    k.dNzAz = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNzAzSlot));
    const double dDistance = KeystoneDerived(pStorage, kKeystoneDistanceSlot);
    k.dDistance = _mm256_set1_pd(dDistance);
    // Used only where |D| <= 2^24, where D is a float.
    k.fDistance = _mm_set1_ps(lanes.bSingleQuotient ? static_cast<float>(dDistance) : 1.0f);
    float fMinDepth;
    memcpy(&fMinDepth, pStorage + kKeystoneMinDepthSlot, sizeof fMinDepth);
    k.fMinDepth = _mm_set1_ps(fMinDepth);
}

// Whether each of the four double lanes lies within (-dLimit, dLimit); a NaN
// does not (quiet comparison: no flag).
__attribute__((target("avx2"))) inline __m256d ChainWithin(__m256d dValue, double dLimit)
{
    const __m256d dAbs = _mm256_andnot_pd(_mm256_set1_pd(-0.0), dValue);
    return _mm256_cmp_pd(dAbs, _mm256_set1_pd(dLimit), _CMP_LT_OQ);
}

// The four int lanes of a mask of double lanes.
__attribute__((target("avx2"))) inline __m128i ChainIntMask(__m256d bMask)
{
    const __m256i nMask = _mm256_castpd_si256(bMask);
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm256_castsi256_si128(nMask)),
                                           _mm_castsi128_ps(_mm256_extracti128_si256(nMask, 1)),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
}

// The keystone stage of the four Descartes points (nPx, nPy) as
// KeystoneOrdinaryPair takes them, in two steps, so that a loop of each
// keeps the divider busy with independent points: the depths D - h in
// single precision, then the rest; or, for a flat plane, its test alone
// (WithinExactSingle). Their screen points into nOutX, nOutY, the lanes
// without a result cleared in bOk.
__attribute__((target("avx2"))) inline __m128 ChainDepthQuad(const SChainConstants& k, __m128i nPx, __m128i nPy)
{
    const __m256d dX = _mm256_cvtepi32_pd(nPx);
    const __m256d dY = _mm256_cvtepi32_pd(nPy);
    const __m256d dTermX = _mm256_mul_pd(_mm256_sub_pd(dX, k.dAx), k.dNx);
    const __m256d dTermY = _mm256_mul_pd(_mm256_sub_pd(dY, k.dAy), k.dNy);
    __m256d t = k.dNzAz;
    t = _mm256_sub_pd(t, dTermY);
    t = _mm256_sub_pd(t, dTermX);
    const __m256d h = _mm256_div_pd(t, k.dNz);
    return _mm256_cvtpd_ps(_mm256_sub_pd(k.dDistance, h));
}

template <int nCase, bool bSingleQuotient>
__attribute__((target("avx2"))) inline void ChainFinishQuad(const SChainConstants& k, __m128 fDepth, __m128i nPx,
                                                            __m128i nPy, __m128i& bOk, __m128i& nOutX,
                                                            __m128i& nOutY)
{
    if (nCase == kKeystoneFlat)
    {
        const __m128i nBias = _mm_set1_epi32(0x1000000);
        const __m128i nOr = _mm_or_si128(_mm_add_epi32(nPx, nBias), _mm_add_epi32(nPy, nBias));
        const __m128i bFlat = _mm_cmpeq_epi32(_mm_and_si128(nOr, _mm_set1_epi32(static_cast<int>(0xFE000000u))),
                                              _mm_setzero_si128());
        bOk = _mm_and_si128(bOk, bFlat);
        nOutX = _mm_add_epi32(nPx, k.nHalfX);
        nOutY = _mm_add_epi32(nPy, k.nHalfY);
        return;
    }
    const __m128 fAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 bDepth = _mm_cmp_ps(_mm_and_ps(fAbsMask, fDepth), k.fMinDepth, _CMP_GT_OQ);
    const __m128 fDepthSafe = _mm_blendv_ps(_mm_set1_ps(1.0f), fDepth, bDepth);
    __m128 fFactor;
    if (bSingleQuotient)
        fFactor = _mm_div_ps(k.fDistance, fDepthSafe);
    else
        fFactor = _mm256_cvtpd_ps(_mm256_div_pd(k.dDistance, _mm256_cvtps_pd(fDepthSafe)));
    const __m128 fScaledX = _mm_mul_ps(_mm_cvtepi32_ps(nPx), fFactor);
    const __m128 fScaledY = _mm_mul_ps(_mm_cvtepi32_ps(nPy), fFactor);
    // |x| < 2^29 by the bits, as in KeystoneOrdinaryPair.
    const __m128i nAbs = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i nLimit = _mm_set1_epi32(0x4E000000);
    const __m128i bScaled =
        _mm_and_si128(_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(fScaledX), nAbs), nLimit),
                      _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(fScaledY), nAbs), nLimit));
    bOk = _mm_and_si128(bOk, _mm_and_si128(bScaled, _mm_castps_si128(bDepth)));
    const __m128 bDone = _mm_castsi128_ps(bOk);
    nOutX = _mm_add_epi32(_mm_cvttps_epi32(_mm_and_ps(bDone, fScaledX)), k.nHalfX);
    nOutY = _mm_add_epi32(_mm_cvttps_epi32(_mm_and_ps(bDone, fScaledY)), k.nHalfY);
}

// The rotation of the four Descartes points as CorrectOrdinary forms it:
// x m0 + y m2 and x m1 + y m3, within (-2^26, 2^26), truncated.
__attribute__((target("avx2"))) inline void ChainRotateQuad(const SChainConstants& k, __m128i& nPx, __m128i& nPy,
                                                            __m128i& bOk)
{
    const __m256d dX = _mm256_cvtepi32_pd(nPx);
    const __m256d dY = _mm256_cvtepi32_pd(nPy);
    const __m256d dNewX = _mm256_add_pd(_mm256_mul_pd(dX, k.dM0), _mm256_mul_pd(dY, k.dM2));
    const __m256d dNewY = _mm256_add_pd(_mm256_mul_pd(dX, k.dM1), _mm256_mul_pd(dY, k.dM3));
    const __m256d bWithin = _mm256_and_pd(ChainWithin(dNewX, 67108864.0), ChainWithin(dNewY, 67108864.0));
    bOk = _mm_and_si128(bOk, ChainIntMask(bWithin));
    nPx = _mm256_cvttpd_epi32(_mm256_and_pd(bWithin, dNewX));
    nPy = _mm256_cvttpd_epi32(_mm256_and_pd(bWithin, dNewY));
}

// The four screen points of pIn as Descartes points within the chain's
// range (the lanes outside cleared in bOk and set to 0), rotated where the
// chain rotates.
template <bool bRotate, typename TPoint>
__attribute__((target("avx2"))) inline void ChainEnterQuad(const SChainConstants& k, const TPoint* pIn, __m128i& nPx,
                                                           __m128i& nPy, __m128i& bOk)
{
    const __m128i nLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn));
    const __m128i nHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + 2));
    const __m128i nX = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(nLow), _mm_castsi128_ps(nHigh), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i nY = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(nLow), _mm_castsi128_ps(nHigh), _MM_SHUFFLE(3, 1, 3, 1)));
    // x + bias and y + bias, unsigned, below 2 bias within [-bias, bias).
    const __m128i nOr = _mm_or_si128(_mm_add_epi32(nX, k.nBias), _mm_add_epi32(nY, k.nBias));
    bOk = _mm_cmpeq_epi32(_mm_and_si128(nOr, k.nBiasMask), _mm_setzero_si128());
    nPx = _mm_and_si128(bOk, _mm_sub_epi32(nX, k.nHalfX));
    nPy = _mm_and_si128(bOk, _mm_sub_epi32(nY, k.nHalfY));
    if (bRotate)
        ChainRotateQuad(k, nPx, nPy, bOk);
}

// The four results into pOut where every lane has one; false otherwise
// (the caller then takes the lanes one by one).
template <typename TPoint>
__attribute__((target("avx2"))) inline int ChainStoreQuad(__m128i bOk, __m128i nOutX, __m128i nOutY, TPoint* pOut)
{
    const int nDone = _mm_movemask_ps(_mm_castsi128_ps(bOk));
    if (nDone == 15)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_unpacklo_epi32(nOutX, nOutY));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2), _mm_unpackhi_epi32(nOutX, nOutY));
    }
    return nDone;
}

// The chain over pIn[0..nCount) into pOut (the same array or apart), for
// one choice of the stages and the keystone case: the results of the fours
// done in full, and in pnDone, for each four points from the first, the bits
// of those done (bit 0: the first); where a four is not done in full pOut
// holds nothing of it, and the caller passes its points, and the last
// nCount % 4, to the stages with their guards.
template <bool bRotate, bool bSpherical, int nCase, bool bSingleQuotient, typename TPoint>
__attribute__((target("avx2"))) void ChainBlockAvx2Of(const int* pStorage, const SChainLanes& lanes,
                                                      const TPoint* pIn, TPoint* pOut, size_t nCount,
                                                      unsigned char* pnDone)
{
    SChainConstants k;
    ChainConstantsOf(pStorage, lanes, k);
    const size_t nQuads = nCount / 4;
    // The Descartes points of the last stage before the keystone stage,
    // which lanes have them, and their depths.
    alignas(32) int aPx[kArrayBlock];
    alignas(32) int aPy[kArrayBlock];
    alignas(32) int aOk[kArrayBlock];
    alignas(32) float aDepth[kArrayBlock];
    if (bSpherical)
    {
        // The spherical stage in passes: the distances and the quotients
        // r / R, then the platform's asin of each quotient within the rim,
        // as SphericalArc takes it, in a loop of its own, then the arcs and
        // the moved points.
        alignas(32) double aR[kArrayBlock];
        alignas(32) double aQ[kArrayBlock];
        const double dRadius = lanes.nRadius;
        const double dAbsRadius = fabs(dRadius);
        const __m256d dRadiusLanes = _mm256_set1_pd(dRadius);
        for (size_t q = 0; q < nQuads; ++q)
        {
            __m128i nPx, nPy, bOk;
            ChainEnterQuad<bRotate>(k, pIn + 4 * q, nPx, nPy, bOk);
            const __m256d dX = _mm256_cvtepi32_pd(nPx);
            const __m256d dY = _mm256_cvtepi32_pd(nPy);
            // The squares below 2^52 and their sum below 2^53 are exact.
            const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dX, dX), _mm256_mul_pd(dY, dY)));
            _mm_store_si128(reinterpret_cast<__m128i*>(aPx + 4 * q), nPx);
            _mm_store_si128(reinterpret_cast<__m128i*>(aPy + 4 * q), nPy);
            _mm_store_si128(reinterpret_cast<__m128i*>(aOk + 4 * q), bOk);
            _mm256_store_pd(aR + 4 * q, r);
            _mm256_store_pd(aQ + 4 * q, _mm256_div_pd(r, dRadiusLanes));
        }
        for (size_t i = 0; i < 4 * nQuads; ++i)
            if (aR[i] <= dAbsRadius && aR[i] != 0.0)
                aQ[i] = asin(aQ[i]);
        const __m256d dRimArc = _mm256_set1_pd(dAbsRadius * asin(1.0));
        const __m256d dAbsRadiusLanes = _mm256_set1_pd(dAbsRadius);
        for (size_t q = 0; q < nQuads; ++q)
        {
            __m128i nPx = _mm_load_si128(reinterpret_cast<const __m128i*>(aPx + 4 * q));
            __m128i nPy = _mm_load_si128(reinterpret_cast<const __m128i*>(aPy + 4 * q));
            __m128i bOk = _mm_load_si128(reinterpret_cast<const __m128i*>(aOk + 4 * q));
            const __m256d r = _mm256_load_pd(aR + 4 * q);
            const __m256d bInside = _mm256_cmp_pd(r, dAbsRadiusLanes, _CMP_LE_OQ);
            const __m256d bCentre = _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_EQ_OQ);
            // The centre (0, 0): asin of nothing, d = 0 and r = 1, so that
            // 0 / 0 is not formed; the point stays.
            const __m256d dAsin = _mm256_andnot_pd(bCentre, _mm256_load_pd(aQ + 4 * q));
            const __m256d dInsideArc = _mm256_mul_pd(dAsin, dRadiusLanes);
            const __m256d dOutsideArc = _mm256_add_pd(dRimArc, _mm256_sub_pd(r, dAbsRadiusLanes));
            const __m256d d = _mm256_blendv_pd(dOutsideArc, dInsideArc, bInside);
            const __m256d rSafe = _mm256_blendv_pd(r, _mm256_set1_pd(1.0), bCentre);
            const __m256d dNewX = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(nPx), d), rSafe);
            const __m256d dNewY = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(nPy), d), rSafe);
            const __m256d bWithin =
                _mm256_and_pd(ChainWithin(dNewX, 1073741824.0), ChainWithin(dNewY, 1073741824.0));
            bOk = _mm_and_si128(bOk, ChainIntMask(bWithin));
            nPx = _mm256_cvttpd_epi32(_mm256_and_pd(bWithin, dNewX));
            nPy = _mm256_cvttpd_epi32(_mm256_and_pd(bWithin, dNewY));
            _mm_store_si128(reinterpret_cast<__m128i*>(aPx + 4 * q), nPx);
            _mm_store_si128(reinterpret_cast<__m128i*>(aPy + 4 * q), nPy);
            _mm_store_si128(reinterpret_cast<__m128i*>(aOk + 4 * q), bOk);
            if (nCase != kKeystoneFlat)
                _mm_store_ps(aDepth + 4 * q, ChainDepthQuad(k, nPx, nPy));
        }
    }
    else
    {
        for (size_t q = 0; q < nQuads; ++q)
        {
            __m128i nPx, nPy, bOk;
            ChainEnterQuad<bRotate>(k, pIn + 4 * q, nPx, nPy, bOk);
            _mm_store_si128(reinterpret_cast<__m128i*>(aPx + 4 * q), nPx);
            _mm_store_si128(reinterpret_cast<__m128i*>(aPy + 4 * q), nPy);
            _mm_store_si128(reinterpret_cast<__m128i*>(aOk + 4 * q), bOk);
            if (nCase != kKeystoneFlat)
                _mm_store_ps(aDepth + 4 * q, ChainDepthQuad(k, nPx, nPy));
        }
    }
    for (size_t q = 0; q < nQuads; ++q)
    {
        const __m128i nPx = _mm_load_si128(reinterpret_cast<const __m128i*>(aPx + 4 * q));
        const __m128i nPy = _mm_load_si128(reinterpret_cast<const __m128i*>(aPy + 4 * q));
        __m128i bOk = _mm_load_si128(reinterpret_cast<const __m128i*>(aOk + 4 * q));
        const __m128 fDepth = nCase != kKeystoneFlat ? _mm_load_ps(aDepth + 4 * q) : _mm_setzero_ps();
        __m128i nOutX, nOutY;
        ChainFinishQuad<nCase, bSingleQuotient>(k, fDepth, nPx, nPy, bOk, nOutX, nOutY);
        pnDone[q] = static_cast<unsigned char>(ChainStoreQuad(bOk, nOutX, nOutY, pOut + 4 * q));
    }
}

// ChainBlockAvx2Of for the stages and the case of lanes.
template <bool bRotate, bool bSpherical, typename TPoint>
inline void ChainBlockAvx2Stages(const int* pStorage, const SChainLanes& lanes, const TPoint* pIn, TPoint* pOut,
                                 size_t nCount, unsigned char* pnDone)
{
    if (lanes.nCase == kKeystoneFlat)
        ChainBlockAvx2Of<bRotate, bSpherical, kKeystoneFlat, false>(pStorage, lanes, pIn, pOut, nCount, pnDone);
    else if (lanes.bSingleQuotient)
        ChainBlockAvx2Of<bRotate, bSpherical, kKeystoneOrdinary, true>(pStorage, lanes, pIn, pOut, nCount, pnDone);
    else
        ChainBlockAvx2Of<bRotate, bSpherical, kKeystoneOrdinary, false>(pStorage, lanes, pIn, pOut, nCount, pnDone);
}

template <typename TPoint>
inline void ChainBlockAvx2(const int* pStorage, const SChainLanes& lanes, const TPoint* pIn, TPoint* pOut,
                           size_t nCount, unsigned char* pnDone)
{
    if (lanes.bRotate)
    {
        if (lanes.nRadius != 0)
            ChainBlockAvx2Stages<true, true>(pStorage, lanes, pIn, pOut, nCount, pnDone);
        else
            ChainBlockAvx2Stages<true, false>(pStorage, lanes, pIn, pOut, nCount, pnDone);
    }
    else if (lanes.nRadius != 0)
        ChainBlockAvx2Stages<false, true>(pStorage, lanes, pIn, pOut, nCount, pnDone);
    else
        ChainBlockAvx2Stages<false, false>(pStorage, lanes, pIn, pOut, nCount, pnDone);
}

#endif

} // namespace velmar

template <typename TPoint>
void CVelmarCore::CorrectArray(const CVelmar& velmar, const TPoint* pIn, TPoint* pOut, size_t nCount)
{
    CorrectArray(velmar, pIn, pOut, nCount, true);
}

template <typename TPoint>
void CVelmarCore::CorrectArray(const CVelmar& velmar, const TPoint* pIn, TPoint* pOut, size_t nCount,
                               bool bAllowWide)
{
    const velmar::CFloatEnvGuard guard;
    const int nWidth = velmar.m_nImageWidth;
    const int nHeight = velmar.m_nImageHeight;
    // The same tests as CoordCorrect makes.
    const bool bRotation = static_cast<double>(velmar.m_fRotateAngle) != 0.0;
    const bool bSpherical = velmar.m_nSphereRadius != 0;
    const bool bKeystone = velmar.m_pKeystonePts != nullptr;
    double dRotMatrix[4] = {1.0, 0.0, 0.0, 1.0};
    if (bRotation)
        velmar::RotationMatrix(velmar.m_fRotateAngle, dRotMatrix);
    const int nRadius = velmar.m_nSphereRadius;
    const CVector3& v3Normal = velmar.m_v3PlaneNormal;
    const CVector3& v3A = velmar.m_v3PlanePts[0];
    const double dDistance = velmar.m_nProjDistance;
    const bool bKeystoneIdentity = velmar::KeystoneIsIdentity(v3Normal, v3A, velmar.m_nProjDistance);
    // A tilted plane of the ordinary case (kKeystoneStorage) runs from the
    // values loading derived.
    const bool bKeystoneOrdinary =
        bKeystone && velmar.m_pKeystonePts[velmar::kKeystoneCaseSlot] == velmar::kKeystoneOrdinary;
#if defined(VELMAR_KERNELS_SSE2)
    const __m128d dDistanceLanes = _mm_set1_pd(dDistance);
#endif
#if defined(VELMAR_ARRAY_AVX2)
    // The whole chain in 256-bit registers (ChainBlockAvx2) where the plane
    // is ordinary, or flat after the spherical stage; the points it leaves
    // go through the stages with their guards.
    const int nCase = bKeystone ? velmar.m_pKeystonePts[velmar::kKeystoneCaseSlot] : velmar::kKeystoneGeneral;
    if (bAllowWide && (nCase == velmar::kKeystoneOrdinary || (nCase == velmar::kKeystoneFlat && bSpherical)) &&
        velmar::HasAvx2())
    {
        velmar::SChainLanes lanes;
        lanes.nCase = nCase;
        lanes.bRotate = bRotation;
        lanes.nRadius = nRadius;
        lanes.bSingleQuotient = velmar::SingleQuotientDistance(velmar.m_nProjDistance);
        // The keystone stage alone takes KeystoneLoaded's range.
        lanes.nBias = bRotation || bSpherical ? 1 << 25 : 1 << 30;
        for (int i = 0; i < 4; ++i)
            lanes.dRotMatrix[i] = dRotMatrix[i];
        unsigned char aDone[velmar::kArrayBlock / 4];
        CVelmar& velmarStages = const_cast<CVelmar&>(velmar);
        for (size_t nStart = 0; nStart < nCount; nStart += velmar::kArrayBlock)
        {
            const size_t nBlock = nCount - nStart < velmar::kArrayBlock ? nCount - nStart : velmar::kArrayBlock;
            const TPoint* pBlockIn = pIn + nStart;
            TPoint* pBlockOut = pOut + nStart;
            velmar::ChainBlockAvx2(velmar.m_pKeystonePts, lanes, pBlockIn, pBlockOut, nBlock, aDone);
            const size_t nQuadPoints = nBlock - nBlock % 4;
            for (size_t i = 0; i < nBlock; ++i)
            {
                if (i < nQuadPoints && aDone[i / 4] == 15)
                {
                    i += 3;
                    continue;
                }
                POINT pt;
                pt.x = pBlockIn[i].x;
                pt.y = pBlockIn[i].y;
                const POINT result = velmarStages.CoordCorrect(pt);
                pBlockOut[i].x = result.x;
                pBlockOut[i].y = result.y;
            }
        }
        return;
    }
#else
    (void)bAllowWide;
#endif

    // Stage by stage over blocks of points: each stage's loops have
    // independent iterations, so the processor overlaps many points (their
    // divisions above all). Each point still passes the stages in
    // CoordCorrect's order, through the same kernels, each stage from the
    // screen frame and back; the first stage reads the caller's points and
    // the last writes them, after the block's last read (in place is
    // allowed).
    POINT aBlock[velmar::kArrayBlock];
    POINT aDescartes[velmar::kArrayBlock];
    for (size_t nStart = 0; nStart < nCount; nStart += velmar::kArrayBlock)
    {
        const size_t nBlock = nCount - nStart < velmar::kArrayBlock ? nCount - nStart : velmar::kArrayBlock;
        const TPoint* pBlockIn = pIn + nStart;
        TPoint* pBlockOut = pOut + nStart;
        int nStage = 0;
        // Set where the stage before the keystone stage leaves the block to
        // a flat plane that keeps it (BlockKeepsFlatPlane).
        bool bSkipKeystone = false;
        if (bRotation)
        {
            velmar::StageToDescartes(nWidth, nHeight, pBlockIn, aBlock, nStage++ == 0, aDescartes, nBlock);
            for (size_t i = 0; i < nBlock; ++i)
            {
                POINT newpp;
                if (velmar::RotatePoint(dRotMatrix, aDescartes[i], newpp))
                    aDescartes[i] = newpp;
            }
            const bool bFlatNext = !bSpherical && velmar::BlockKeepsFlatPlane(bKeystoneIdentity, aDescartes, nBlock);
            velmar::StageToScreen(nWidth, nHeight, aDescartes, pBlockOut, aBlock,
                                  !bSpherical && (!bKeystone || bFlatNext), nBlock);
            bSkipKeystone = bFlatNext;
        }
        if (bSpherical)
        {
            // The kernel's steps as one loop each (SphericalPoint is their
            // composition).
            double aDistance[velmar::kArrayBlock];
            double aArc[velmar::kArrayBlock];
            velmar::StageToDescartes(nWidth, nHeight, pBlockIn, aBlock, nStage++ == 0, aDescartes, nBlock);
            for (size_t i = 0; i < nBlock; ++i)
                aDistance[i] = velmar::SphericalDistance(aDescartes[i]);
            for (size_t i = 0; i < nBlock; ++i)
                aArc[i] = aDistance[i] != 0.0 ? velmar::SphericalArc(nRadius, aDistance[i]) : 0.0;
            for (size_t i = 0; i < nBlock; ++i)
            {
                // The centre stays in place.
                POINT newpp;
                if (aDistance[i] != 0.0 && velmar::SphericalScale(aDescartes[i], aDistance[i], aArc[i], newpp))
                    aDescartes[i] = newpp;
            }
            const bool bFlatNext = velmar::BlockKeepsFlatPlane(bKeystoneIdentity, aDescartes, nBlock);
            velmar::StageToScreen(nWidth, nHeight, aDescartes, pBlockOut, aBlock, !bKeystone || bFlatNext, nBlock);
            bSkipKeystone = bFlatNext;
        }
        if (bKeystoneOrdinary)
        {
            // The ordinary plane from the values loading derived, on the
            // screen points: no conversions of the block.
            if (nStage++ == 0)
                velmar::KeystoneBlockOrdinary(velmar.m_pKeystonePts, nWidth, nHeight, v3Normal, v3A,
                                              velmar.m_nProjDistance, pBlockIn, pBlockOut, nBlock);
            else
                velmar::KeystoneBlockOrdinary(velmar.m_pKeystonePts, nWidth, nHeight, v3Normal, v3A,
                                              velmar.m_nProjDistance, aBlock, pBlockOut, nBlock);
        }
        else if (bKeystone && !bSkipKeystone)
        {
            // The kernel's steps as one loop each (KeystonePoint is their
            // composition), the scaled points into a buffer of their own so
            // that a lane not done still has its point.
            velmar::StageToDescartes(nWidth, nHeight, pBlockIn, aBlock, nStage++ == 0, aDescartes, nBlock);
            // A flat plane leaves a block whose points all lie in the
            // ordinary range where it is.
            const bool bIdentity = velmar::BlockKeepsFlatPlane(bKeystoneIdentity, aDescartes, nBlock);
            if (v3Normal.z != 0.0f && !bIdentity)
            {
                double aHeight[velmar::kArrayBlock];
                POINT aScaled[velmar::kArrayBlock];
                for (size_t i = 0; i < nBlock; ++i)
                    aHeight[i] = velmar::KeystoneHeight(v3Normal, v3A, static_cast<double>(aDescartes[i].x),
                                                        static_cast<double>(aDescartes[i].y));
                size_t nDone = 0;
#if defined(VELMAR_KERNELS_SSE2)
                // Four points at a time; the lanes that leave the ordinary
                // range go through the scalar kernel.
                float aFactor[velmar::kArrayBlock];
                unsigned char aFactorLanes[velmar::kArrayBlock / 4];
                for (size_t i = 0; i + 3 < nBlock; i += 4)
                    aFactorLanes[i / 4] = static_cast<unsigned char>(
                        velmar::KeystoneFactorQuad(dDistanceLanes, aHeight + i, aFactor + i));
                for (; nDone + 3 < nBlock; nDone += 4)
                {
                    const int nFactorLanes = aFactorLanes[nDone / 4];
                    const int nLanes =
                        velmar::KeystoneScaleQuad(aFactor + nDone, aDescartes + nDone, aScaled + nDone) &
                        nFactorLanes;
                    if (nLanes == 15)
                        continue;
                    for (size_t nLane = 0; nLane < 4; ++nLane)
                    {
                        const size_t i = nDone + nLane;
                        if ((nLanes >> nLane & 1) != 0)
                            continue;
                        if ((nFactorLanes >> nLane & 1) == 0 ||
                            !velmar::KeystoneScale(aFactor[i], aDescartes[i], aScaled[i]))
                            aScaled[i] = aDescartes[i];
                    }
                }
#endif
                for (; nDone < nBlock; ++nDone)
                {
                    float fFactor;
                    if (!velmar::KeystoneFactor(dDistance, aHeight[nDone], fFactor) ||
                        !velmar::KeystoneScale(fFactor, aDescartes[nDone], aScaled[nDone]))
                        aScaled[nDone] = aDescartes[nDone];
                }
                velmar::BlockToScreen(nWidth, nHeight, aScaled, pBlockOut, nBlock);
            }
            else
                velmar::BlockToScreen(nWidth, nHeight, aDescartes, pBlockOut, nBlock);
        }
        // No stage: the points as they are.
        if (nStage == 0)
            for (size_t i = 0; i < nBlock; ++i)
            {
                pBlockOut[i].x = pBlockIn[i].x;
                pBlockOut[i].y = pBlockIn[i].y;
            }
    }
}

#endif
