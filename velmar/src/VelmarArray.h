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

// KeystoneDepthQuad with the four points' doubles in one 256-bit register
// each: the same operations lane by lane (AVX2 alone, no FMA: each product
// and difference rounds on its own, as -ffp-contract=off keeps the scalar
// form). Called where the processor has AVX2 (KeystoneBlockOrdinary).
__attribute__((target("avx2"))) inline __m128 KeystoneDepthQuadAvx2(const int* pStorage, __m128i nPx,
                                                                    __m128i nPy)
{
    const __m256d dAx = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneAxSlot));
    const __m256d dAy = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneAySlot));
    const __m256d dNx = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNxSlot));
    const __m256d dNy = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNySlot));
    const __m256d dNz = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNzSlot));
    const __m256d dNzAz = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneNzAzSlot));
    const __m256d dDistance = _mm256_set1_pd(KeystoneDerived(pStorage, kKeystoneDistanceSlot));
    const __m256d dX = _mm256_cvtepi32_pd(nPx);
    const __m256d dY = _mm256_cvtepi32_pd(nPy);
    const __m256d dT = _mm256_sub_pd(_mm256_sub_pd(dNzAz, _mm256_mul_pd(_mm256_sub_pd(dY, dAy), dNy)),
                                     _mm256_mul_pd(_mm256_sub_pd(dX, dAx), dNx));
    return _mm256_cvtpd_ps(_mm256_sub_pd(dDistance, _mm256_div_pd(dT, dNz)));
}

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
//
// bWide: the depths through KeystoneDepthQuadAvx2 (the processor has AVX2).
inline int KeystoneOrdinaryQuad(const int* pStorage, bool bWide, bool bSingleQuotient, __m128i nLow, __m128i nHigh,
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
#if defined(VELMAR_ARRAY_AVX2)
    const __m128 fDepth = bWide ? KeystoneDepthQuadAvx2(pStorage, nPx, nPy) : KeystoneDepthQuad(pStorage, nPx, nPy);
#else
    (void)bWide;
    const __m128 fDepth = KeystoneDepthQuad(pStorage, nPx, nPy);
#endif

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

// The keystone stage over a block of screen points of a plane that the
// keystone array records as kKeystoneOrdinary, pIn into pOut (the same array
// or apart; TIn and TOut: POINT or a struct of the same two ints): four
// points at a time with SSE2, their depths in 256-bit registers where the
// processor has AVX2 and bAllowWide is set (the tests clear it to hold the
// SSE2 form too), every point not done there through the guarded stage.
template <typename TIn, typename TOut>
inline void KeystoneBlockOrdinary(const int* pStorage, int nWidth, int nHeight, const CVector3& v3Normal,
                                  const CVector3& v3A, int nProjDistance, const TIn* pIn, TOut* pOut,
                                  size_t nCount, bool bAllowWide = true)
{
    static_assert(sizeof(TIn) == 2 * sizeof(int) && sizeof(TOut) == 2 * sizeof(int), "points of two ints");
    size_t i = 0;
#if defined(VELMAR_KERNELS_SSE2)
    const bool bSingleQuotient = nProjDistance >= -(1 << 24) && nProjDistance <= (1 << 24);
#if defined(VELMAR_ARRAY_AVX2)
    const bool bWide = bAllowWide && HasAvx2();
#else
    (void)bAllowWide;
    const bool bWide = false;
#endif
    for (; i + 3 < nCount; i += 4)
    {
        const __m128i nLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        const __m128i nHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i + 2));
        __m128i nOutLow;
        __m128i nOutHigh;
        const int nDone = KeystoneOrdinaryQuad(pStorage, bWide, bSingleQuotient, nLow, nHigh, nOutLow, nOutHigh);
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

} // namespace velmar

template <typename TPoint>
void CVelmarCore::CorrectArray(const CVelmar& velmar, const TPoint* pIn, TPoint* pOut, size_t nCount)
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
            // ordinary range where it is (KeystoneIsIdentity).
            bool bIdentity = bKeystoneIdentity;
            if (bIdentity)
                for (size_t i = 0; i < nBlock; ++i)
                    bIdentity &= velmar::WithinExactSingle(aDescartes[i]);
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
