// CVelmarCore::CorrectArray: the array path, defined where its caller
// includes it so that the per-point kernels inline into the loop.
#ifndef VELMAR_ARRAY_H
#define VELMAR_ARRAY_H

#include "VelmarCore.h"
#include "VelmarFloatEnv.h"
#include "VelmarKernels.h"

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
        if (bKeystone && !bSkipKeystone)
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
