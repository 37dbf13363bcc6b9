// The per-point arithmetic of the stages and the frame conversions, as inline
// kernels that CVelmar's stages and the array path (CVelmarCore::
// CorrectArray) both call, so that the two cannot differ in a single bit.
// Each kernel works on a point of the Descartes frame and says whether it
// has a result: where it has none the point stays where it is.
//
// The kernels that saturate take a sink (VelmarPrivate.h) that hears where a
// coordinate met a limit of the 32-bit range; the forms without one pass
// SNoSaturation, so that the stages and the array path compile to the code
// they would have without the report.
//
// C headers only: the library is also built where no C++ standard library
// exists (the MSVC-ABI build).
#ifndef VELMAR_KERNELS_H
#define VELMAR_KERNELS_H

#include "VelmarPoint.h"
#include "VelmarPrivate.h"
#include "VelmarVector3.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#  include <emmintrin.h>
#  define VELMAR_KERNELS_SSE2 1
#endif

namespace velmar
{

// The frame conversions for an image of nWidth x nHeight. The guard needs
// both sizes to be 0: an image with one size 0 still converts, with a half
// of 0 on that axis. Coordinates beyond the 32-bit range saturate.
template <typename TSink>
inline POINT ScreenToDescartesOf(int nWidth, int nHeight, const POINT& pt, TSink& sink)
{
    POINT out_point = {0, 0};
    if (nWidth == 0 && nHeight == 0)
        return out_point;
    out_point.x = SaturatingDifference(pt.x, nWidth / 2, sink);
    out_point.y = SaturatingDifference(pt.y, nHeight / 2, sink);
    return out_point;
}

inline POINT ScreenToDescartesOf(int nWidth, int nHeight, const POINT& pt)
{
    SNoSaturation sink;
    return ScreenToDescartesOf(nWidth, nHeight, pt, sink);
}

template <typename TSink>
inline POINT DescartesToScreenOf(int nWidth, int nHeight, const POINT& pt, TSink& sink)
{
    POINT out_point = {0, 0};
    if (nWidth == 0 && nHeight == 0)
        return out_point;
    out_point.x = SaturatingSum(pt.x, nWidth / 2, sink);
    out_point.y = SaturatingSum(pt.y, nHeight / 2, sink);
    return out_point;
}

inline POINT DescartesToScreenOf(int nWidth, int nHeight, const POINT& pt)
{
    SNoSaturation sink;
    return DescartesToScreenOf(nWidth, nHeight, pt, sink);
}

// The rotation matrix of an angle in degrees: cos, sin, -sin, cos.
inline void RotationMatrix(float fAngle, double dRotMatrix[4])
{
    const double dAngle = AngleToRadians(fAngle);
    const double dSin = sin(dAngle);
    dRotMatrix[0] = cos(dAngle);
    dRotMatrix[1] = dSin;
    dRotMatrix[2] = 0.0 - dSin;
    dRotMatrix[3] = cos(dAngle);
}

// pp turned by the matrix into newpp. An angle that is not finite has no
// sine: false.
template <typename TSink>
inline bool RotatePoint(const double dRotMatrix[4], const POINT& pp, POINT& newpp, TSink& sink)
{
    const double dX = pp.x;
    const double dY = pp.y;
    const double dNewX = dX * dRotMatrix[0] + dY * dRotMatrix[2];
    const double dNewY = dX * dRotMatrix[1] + dY * dRotMatrix[3];
    return TruncPairToInt(dNewX, dNewY, newpp, sink);
}

inline bool RotatePoint(const double dRotMatrix[4], const POINT& pp, POINT& newpp)
{
    SNoSaturation sink;
    return RotatePoint(dRotMatrix, pp, newpp, sink);
}

// The spherical kernel in its three steps, which the array path runs as
// separate loops over a block of points.

// The distance r of pp from the centre.
inline double SphericalDistance(const POINT& pp)
{
    return sqrt(static_cast<double>(SumOfSquares(pp.x, pp.y)));
}

// The arc length d for a distance r > 0.
inline double SphericalArc(int nSphereRadius, double r)
{
    const double dRadius = nSphereRadius;
    const double dAbsRadius = fabs(dRadius);
    if (r <= dAbsRadius)
        return asin(r / dRadius) * dRadius;
    // Past the rim the arc sine has no value; the mapping goes on with
    // slope 1 from the rim's image |R| asin(1), continuous and monotone.
    return dAbsRadius * asin(1.0) + (r - dAbsRadius);
}

// pp moved from r to d along its ray, into newpp. Both quotients are finite
// (r > 0, d finite), so the pair always truncates; out of range it
// saturates.
template <typename TSink>
inline bool SphericalScale(const POINT& pp, double r, double d, POINT& newpp, TSink& sink)
{
    return TruncPairToInt((static_cast<double>(pp.x) * d) / r, (static_cast<double>(pp.y) * d) / r,
                          newpp, sink);
}

inline bool SphericalScale(const POINT& pp, double r, double d, POINT& newpp)
{
    SNoSaturation sink;
    return SphericalScale(pp, r, d, newpp, sink);
}

// pp moved along its ray from the distance r to the arc length
// R asin(r / R) into newpp; false at the centre.
template <typename TSink>
inline bool SphericalPoint(int nSphereRadius, const POINT& pp, POINT& newpp, TSink& sink)
{
    const double r = SphericalDistance(pp);
    // The centre is the limit of d / r = 1: it stays in place.
    if (r == 0.0)
        return false;
    return SphericalScale(pp, r, SphericalArc(nSphereRadius, r), newpp, sink);
}

inline bool SphericalPoint(int nSphereRadius, const POINT& pp, POINT& newpp)
{
    SNoSaturation sink;
    return SphericalPoint(nSphereRadius, pp, newpp, sink);
}

// The keystone kernel in its three steps, which the array path runs as
// separate loops over a block of points so that the points' divisions
// overlap.

// The height h over (dX, dY) of the plane through v3A with normal v3Normal,
// solved for z, in this order. v3Normal.z is not 0.
inline double KeystoneHeight(const CVector3& v3Normal, const CVector3& v3A, double dX, double dY)
{
    double t = static_cast<double>(v3Normal.z) * static_cast<double>(v3A.z);
    t = t - (dY - static_cast<double>(v3A.y)) * static_cast<double>(v3Normal.y);
    t = t - (dX - static_cast<double>(v3A.x)) * static_cast<double>(v3Normal.x);
    return t / static_cast<double>(v3Normal.z);
}

// The factor D / (D - h) in single precision; false where the depth or the
// factor has no finite value or the depth is 0 (the plane reaching the
// projection point). Depth and factor are single-precision values; the
// results depend on it. A height that is not finite gives a depth that is
// not finite either.
inline bool KeystoneFactor(double dDistance, double h, float& fFactor)
{
    // Written without branches, so that a loop of it runs in vector
    // registers: a value that fails a test is replaced by 1 before it is
    // converted or divided by, which raises no floating-point flag.
    const double dDepth = dDistance - h;
    const bool bDepthFinite = fabs(dDepth) < kdFloatOverflow;
    const float fDepth = static_cast<float>(bDepthFinite ? dDepth : 1.0);
    const bool bDepth = bDepthFinite & (fDepth != 0.0f);
    const double dFactor = dDistance / static_cast<double>(bDepth ? fDepth : 1.0f);
    const bool bFactor = bDepth & (fabs(dFactor) < kdFloatOverflow);
    fFactor = static_cast<float>(bFactor ? dFactor : 1.0);
    return bFactor;
}

// KeystoneFactor with a branch for each test instead of the selects that
// let its loop run in vector registers: the same operations on the same
// values, cheaper for one point, where the tests are all but always passed.
inline bool KeystoneFactorSingle(double dDistance, double h, float& fFactor)
{
    const double dDepth = dDistance - h;
    if (!(fabs(dDepth) < kdFloatOverflow))
        return false;
    const float fDepth = static_cast<float>(dDepth);
    if (fDepth == 0.0f)
        return false;
    const double dFactor = dDistance / static_cast<double>(fDepth);
    if (!(fabs(dFactor) < kdFloatOverflow))
        return false;
    fFactor = static_cast<float>(dFactor);
    return true;
}

#if defined(VELMAR_KERNELS_SSE2)

// KeystoneFactor for two heights at once, in SSE2's two double lanes, and
// for four as two pairs: the same operations in the same order, each
// rounding as its scalar form does (IEEE subtraction, division and the
// conversions between float and double round the same in either width).

// The pair's factors in the two low float lanes (1 where there is none), and
// in bOk the double lanes that have one; dDistance holds the distance in
// both lanes.
inline __m128 KeystoneFactorPair(__m128d dDistance, __m128d h, __m128d& bOk)
{
    const __m128d dOne = _mm_set1_pd(1.0);
    const __m128d dOverflow = _mm_set1_pd(kdFloatOverflow);
    const __m128d dSign = _mm_set1_pd(-0.0);

    __m128d dDepth = _mm_sub_pd(dDistance, h);
    bOk = _mm_cmplt_pd(_mm_andnot_pd(dSign, dDepth), dOverflow);
    dDepth = _mm_or_pd(_mm_and_pd(bOk, dDepth), _mm_andnot_pd(bOk, dOne));
    __m128d dDepthSingle = _mm_cvtps_pd(_mm_cvtpd_ps(dDepth));
    bOk = _mm_and_pd(bOk, _mm_cmpneq_pd(dDepthSingle, _mm_setzero_pd()));
    dDepthSingle = _mm_or_pd(_mm_and_pd(bOk, dDepthSingle), _mm_andnot_pd(bOk, dOne));
    __m128d dFactor = _mm_div_pd(dDistance, dDepthSingle);
    bOk = _mm_and_pd(bOk, _mm_cmplt_pd(_mm_andnot_pd(dSign, dFactor), dOverflow));
    dFactor = _mm_or_pd(_mm_and_pd(bOk, dFactor), _mm_andnot_pd(bOk, dOne));
    return _mm_cvtpd_ps(dFactor);
}

// Stores the four factors (1 where there is none) and returns the bits of
// the lanes that have one (bit 0: the first).
inline int KeystoneFactorQuad(__m128d dDistance, const double h[4], float fFactor[4])
{
    __m128d bLow;
    __m128d bHigh;
    const __m128 fLow = KeystoneFactorPair(dDistance, _mm_loadu_pd(h), bLow);
    const __m128 fHigh = KeystoneFactorPair(dDistance, _mm_loadu_pd(h + 2), bHigh);
    _mm_storeu_ps(fFactor, _mm_movelh_ps(fLow, fHigh));
    return _mm_movemask_pd(bLow) | (_mm_movemask_pd(bHigh) << 2);
}

#endif

// pp scaled by the factor as CVector3's product forms it (each coordinate as
// a float, times the factor in double, rounded to single), truncated into
// newpp; false where the scaled point is not finite.
template <typename TSink>
inline bool KeystoneScale(float fFactor, const POINT& pp, POINT& newpp, TSink& sink)
{
    const double dFactor = fFactor;
    const float fX = RoundToSingle(static_cast<double>(static_cast<float>(pp.x)) * dFactor);
    const float fY = RoundToSingle(static_cast<double>(static_cast<float>(pp.y)) * dFactor);
    return TruncPairToInt(fX, fY, newpp, sink);
}

inline bool KeystoneScale(float fFactor, const POINT& pp, POINT& newpp)
{
    SNoSaturation sink;
    return KeystoneScale(fFactor, pp, newpp, sink);
}

#if defined(VELMAR_KERNELS_SSE2)

// KeystoneScale for four points at once in SSE2 registers, the same
// operations rounding as their scalar forms do, pp and newpp as arrays of
// four (newpp may be pp). Returns the bits of the lanes done (bit 0: the
// first); a lane whose scaled point leaves the 32-bit range is not done,
// its newpp holds no result, and the caller passes it to KeystoneScale,
// which saturates or refuses it.
inline int KeystoneScaleQuad(const float fFactor[4], const POINT* pp, POINT* newpp)
{
    // x0 y0 x1 y1 and x2 y2 x3 y3 as x0 x1 x2 x3 and y0 y1 y2 y3.
    const __m128 fLow = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pp)));
    const __m128 fHigh = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + 2)));
    const __m128i nX = _mm_castps_si128(_mm_shuffle_ps(fLow, fHigh, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i nY = _mm_castps_si128(_mm_shuffle_ps(fLow, fHigh, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 fX = _mm_cvtepi32_ps(nX);
    const __m128 fY = _mm_cvtepi32_ps(nY);
    const __m128 fFactors = _mm_loadu_ps(fFactor);
    const __m128d dFactorLow = _mm_cvtps_pd(fFactors);
    const __m128d dFactorHigh = _mm_cvtps_pd(_mm_movehl_ps(fFactors, fFactors));

    const __m128d dXLow = _mm_mul_pd(_mm_cvtps_pd(fX), dFactorLow);
    const __m128d dXHigh = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(fX, fX)), dFactorHigh);
    const __m128d dYLow = _mm_mul_pd(_mm_cvtps_pd(fY), dFactorLow);
    const __m128d dYHigh = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(fY, fY)), dFactorHigh);

    // Below the float overflow threshold the conversion to single is the
    // scalar one; a product beyond it is left to the scalar kernel.
    const __m128d dSign = _mm_set1_pd(-0.0);
    const __m128d dOverflow = _mm_set1_pd(kdFloatOverflow);
    const __m128d bLow = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(dSign, dXLow), dOverflow),
                                    _mm_cmplt_pd(_mm_andnot_pd(dSign, dYLow), dOverflow));
    const __m128d bHigh = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(dSign, dXHigh), dOverflow),
                                     _mm_cmplt_pd(_mm_andnot_pd(dSign, dYHigh), dOverflow));
    const __m128 fScaledX = _mm_movelh_ps(_mm_cvtpd_ps(_mm_and_pd(bLow, dXLow)),
                                          _mm_cvtpd_ps(_mm_and_pd(bHigh, dXHigh)));
    const __m128 fScaledY = _mm_movelh_ps(_mm_cvtpd_ps(_mm_and_pd(bLow, dYLow)),
                                          _mm_cvtpd_ps(_mm_and_pd(bHigh, dYHigh)));
    const __m128 fAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 fLimit = _mm_set1_ps(kfIntLimit);
    const __m128 bInRange = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(fAbsMask, fScaledX), fLimit),
                                       _mm_cmplt_ps(_mm_and_ps(fAbsMask, fScaledY), fLimit));
    const __m128i nNewX = _mm_cvttps_epi32(_mm_and_ps(bInRange, fScaledX));
    const __m128i nNewY = _mm_cvttps_epi32(_mm_and_ps(bInRange, fScaledY));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(newpp), _mm_unpacklo_epi32(nNewX, nNewY));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(newpp + 2), _mm_unpackhi_epi32(nNewX, nNewY));
    return _mm_movemask_ps(bInRange) & (_mm_movemask_pd(bLow) | (_mm_movemask_pd(bHigh) << 2));
}

#endif

// Whether KeystonePoint leaves every point of the Descartes frame with both
// coordinates in [-2^24, 2^24) where it is (it has no result, or its result
// is the point itself): true when the normal's x and y and the height of A
// are zeros (of either sign) and |D| <= 2^24, which a plane parallel to the
// projection plane at the height 0 gives (three keystone points on the
// circle of the half diagonal, as the image corners are). Then, exactly:
//  - if v3Normal.z is 0 there is no result;
//  - else t = N.z * A.z is 0, or not a number where N.z is not finite; each
//    subtraction takes away (d - A.x) * N.x, which is a zero for finite A.x
//    and NaN otherwise; so h is a zero, or NaN (no result);
//  - D - h is D exactly (+0 for D = 0: no result); with |D| <= 2^24, D is a
//    float, the depth is D and the factor D / D is 1;
//  - the scaled coordinate float(x) * 1 is x for |x| <= 2^24, and truncates
//    to x.
// Two tests of the loaded values; the caller tests the point with
// WithinExactSingle.
inline bool KeystoneIsIdentity(const CVector3& v3Normal, const CVector3& v3A, int nProjDistance)
{
    uint32_t nNx, nNy, nAz;
    memcpy(&nNx, &v3Normal.x, sizeof nNx);
    memcpy(&nNy, &v3Normal.y, sizeof nNy);
    memcpy(&nAz, &v3A.z, sizeof nAz);
    return ((nNx | nNy | nAz) & 0x7FFFFFFFu) == 0 &&
           static_cast<uint32_t>(nProjDistance) + 0x1000000u <= 0x2000000u;
}

// Both coordinates in [-2^24, 2^24), where int to float is exact: one test.
inline bool WithinExactSingle(const POINT& pp)
{
    return ((static_cast<uint32_t>(pp.x) + 0x1000000u) | (static_cast<uint32_t>(pp.y) + 0x1000000u)) <
           0x2000000u;
}

// Both coordinates in [-2^30, 2^30): the frame conversions of such a point
// cannot saturate, since half an image size lies in [-2^30, 2^30] too. One
// test.
inline bool WithinOrdinaryRange(const POINT& pt)
{
    return ((static_cast<uint32_t>(pt.x) + 0x40000000u) | (static_cast<uint32_t>(pt.y) + 0x40000000u)) <
           0x80000000u;
}

// KeystoneScale where both products lie within (-2^29, 2^29): each rounds
// to a float of at most 2^29 and truncates without saturation, so that
// adding half an image size (at most 2^30) cannot overflow either. False,
// leaving newpp, for larger products, which KeystoneScale takes. One test
// for the pair, which SSE2 scales in one register as the scalar form does
// lane by lane (int to float, float to double, the product, double to float
// and the truncation round the same in either).
inline bool KeystoneScaleOrdinary(float fFactor, const POINT& pp, POINT& newpp)
{
#if defined(VELMAR_KERNELS_SSE2)
    const __m128i nPoint = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pp));
    const __m128d dProduct = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtepi32_ps(nPoint)),
                                        _mm_set1_pd(static_cast<double>(fFactor)));
    const __m128d dAbs = _mm_andnot_pd(_mm_set1_pd(-0.0), dProduct);
    if (_mm_movemask_pd(_mm_cmplt_pd(dAbs, _mm_set1_pd(536870912.0))) != 3)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&newpp), _mm_cvttps_epi32(_mm_cvtpd_ps(dProduct)));
    return true;
#else
    const double dFactor = fFactor;
    const double dX = static_cast<double>(static_cast<float>(pp.x)) * dFactor;
    const double dY = static_cast<double>(static_cast<float>(pp.y)) * dFactor;
    if (!(fabs(dX) < 536870912.0 && fabs(dY) < 536870912.0))
        return false;
    newpp.x = static_cast<int>(static_cast<float>(dX));
    newpp.y = static_cast<int>(static_cast<float>(dY));
    return true;
#endif
}

// A double of the keystone array's derived values (kKeystoneStorage).
inline double KeystoneDerived(const int* pStorage, int nSlot)
{
    double dValue;
    memcpy(&dValue, pStorage + nSlot, sizeof dValue);
    return dValue;
}

#if defined(VELMAR_KERNELS_SSE2)

// The keystone stage of kKeystoneOrdinary (kKeystoneStorage) for the
// Descartes point in the two low lanes of nPp, from the values derived in
// the keystone array: true with the moved point in nNewPp's low lanes,
// within (-2^29, 2^29), so that adding half an image size cannot overflow;
// false where the point needs the stage with its guards. Any 32-bit point
// lies within the bound of kKeystoneOrdinary, so the depth is finite. The
// steps are those of KeystonePoint on the same values: the pair's
// conversions, its differences from A and its products with the normal in
// one register each, lane by lane as the scalar form (int to double is
// exact; subtraction and product round the same in either width), the
// height's two subtractions and its quotient in the scalar order. A depth of
// at most kKeystoneMinDepthSlot's magnitude (0 among them) is left to the
// guarded stage; above it the factor |D| / |depth| is below 2^126, finite in
// single precision. The scaled pair is tested as in KeystoneScaleOrdinary,
// its products formed in single precision: the product of two floats is
// exact in double (24 + 24 significant bits, exponents well inside double's
// range), so its rounding to single is the single-precision product.
inline bool KeystoneOrdinaryPair(const int* pStorage, __m128i nPp, __m128i& nNewPp)
{
    const double dDistance = KeystoneDerived(pStorage, kKeystoneDistanceSlot);
    const __m128d dNormal = _mm_loadu_pd(reinterpret_cast<const double*>(pStorage + kKeystoneNxSlot));
    const __m128d dA = _mm_loadu_pd(reinterpret_cast<const double*>(pStorage + kKeystoneAxSlot));
    // (x - A.x) N.x and (y - A.y) N.y.
    const __m128d dTerms = _mm_mul_pd(_mm_sub_pd(_mm_cvtepi32_pd(nPp), dA), dNormal);
    double t = KeystoneDerived(pStorage, kKeystoneNzAzSlot);
    t = t - _mm_cvtsd_f64(_mm_unpackhi_pd(dTerms, dTerms));
    t = t - _mm_cvtsd_f64(dTerms);
    const double h = t / KeystoneDerived(pStorage, kKeystoneNzSlot);
    const float fDepth = static_cast<float>(dDistance - h);
    float fMinDepth;
    memcpy(&fMinDepth, pStorage + kKeystoneMinDepthSlot, sizeof fMinDepth);
    if (!(fabsf(fDepth) > fMinDepth))
        return false;
    const float fFactor = static_cast<float>(dDistance / static_cast<double>(fDepth));
    // The upper lanes are 0 and pass the test.
    const __m128 fScaled = _mm_mul_ps(_mm_cvtepi32_ps(_mm_move_epi64(nPp)), _mm_set1_ps(fFactor));
    // |x| < 2^29 compared by the bits: the magnitudes of floats order as
    // their bits do as integers, a NaN's above every number's, and 2^29 is
    // 0x4E000000.
    const __m128i nAbs = _mm_and_si128(_mm_castps_si128(fScaled), _mm_set1_epi32(0x7FFFFFFF));
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(nAbs, _mm_set1_epi32(0x4E000000)))) != 15)
        return false;
    nNewPp = _mm_cvttps_epi32(fScaled);
    return true;
}

// Whether both double lanes lie within (-2^n, 2^n), which a NaN does not;
// nUpperBits is the upper half of 2^n's bits (0x41D00000 for 2^30). A
// magnitude is below 2^n exactly where the upper half of its bits is below
// that: compared by the bits, as in KeystoneOrdinaryPair, the lower halves
// masked to 0 and compared with 1.
inline bool WithinPairBelow(__m128d dPair, int nUpperBits)
{
    const __m128i nAbs =
        _mm_and_si128(_mm_castpd_si128(dPair), _mm_set_epi32(0x7FFFFFFF, 0, 0x7FFFFFFF, 0));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(nAbs, _mm_set_epi32(nUpperBits, 1, nUpperBits, 1)))) ==
           15;
}

// 2^26 and 2^30 for WithinPairBelow.
const int kUpperBits26 = 0x41900000;
const int kUpperBits30 = 0x41D00000;

#endif

// CVelmar::Keystone's result for pt (screen frame) where the object's
// keystone array records an ordinary or flat plane of an image with a size
// (pStorage not null) and pt lies within [-2^30, 2^30) on both axes, so that
// the conversion to the Descartes frame cannot saturate: true with it in
// ptOut; false where the point needs the stage with its guards. Where SSE2
// is missing, always false.
inline bool KeystoneLoaded(const int* pStorage, const POINT& pt, POINT& ptOut)
{
#if defined(VELMAR_KERNELS_SSE2)
    const int nCase = pStorage[kKeystoneCaseSlot];
    if (nCase == kKeystoneGeneral || !WithinOrdinaryRange(pt))
        return false;
    const __m128i nHalf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pStorage + kKeystoneHalfWidthSlot));
    const __m128i nPp = _mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pt)), nHalf);
    if (nCase == kKeystoneFlat)
    {
        POINT pp;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&pp), nPp);
        if (!WithinExactSingle(pp))
            return false;
        ptOut = pt;
        return true;
    }
    __m128i nNewPp;
    if (!KeystoneOrdinaryPair(pStorage, nPp, nNewPp))
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&ptOut), _mm_add_epi32(nNewPp, nHalf));
    return true;
#else
    (void)pStorage;
    (void)pt;
    (void)ptOut;
    return false;
#endif
}

// Both coordinates in [-2^25, 2^25). One test.
inline bool WithinChainRange(const POINT& pt)
{
    return ((static_cast<uint32_t>(pt.x) + 0x2000000u) | (static_cast<uint32_t>(pt.y) + 0x2000000u)) < 0x4000000u;
}

// CoordCorrect's result for pt where every intermediate value is known in
// range, computed in the Descartes frame throughout: true with it in ptOut;
// false where some step needs its stage's guards (CoordCorrect then runs
// the stages from pt). The object's keystone array records an ordinary or
// flat plane of an image with a size whose halves lie within [-2^24, 2^24]
// (pStorage not null), pt lies within [-2^25, 2^25) on both axes, so that
// its Descartes point lies within (-2^26, 2^26), and the rotated point
// within (-2^26, 2^26) and the spherical one within (-2^30, 2^30) before
// their truncation: then each conversion to the screen frame and back is
// exact and cancels (neither saturates), and the stages run on the
// Descartes point directly, with the arithmetic of CVelmar's stages: the
// rotation's matrix from RotationMatrix and its sums lane by lane as
// RotatePoint forms them, the spherical distance of SphericalDistance (the
// squares below 2^52 and their sum below 2^53 are exact in double, as the
// 64-bit sum and its conversion are), the arc of SphericalArc and the
// quotients of SphericalScale lane by lane. A stage without a result leaves
// the point in place as there. Where SSE2 is missing, always false.
inline bool CorrectOrdinary(const int* pStorage, float fRotateAngle, int nSphereRadius, const POINT& pt,
                            POINT& ptOut)
{
#if defined(VELMAR_KERNELS_SSE2)
    const int nCase = pStorage[kKeystoneCaseSlot];
    if (nCase == kKeystoneGeneral || !WithinChainRange(pt))
        return false;
    // The matrix first, so that less is kept across the calls of sin and cos.
    double dRotMatrix[4];
    const bool bRotate = static_cast<double>(fRotateAngle) != 0.0;
    if (bRotate)
        RotationMatrix(fRotateAngle, dRotMatrix);
    const __m128i nHalf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pStorage + kKeystoneHalfWidthSlot));
    __m128i nPp = _mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pt)), nHalf);
    if (bRotate)
    {
        // x m0 + y m2 and x m1 + y m3.
        const __m128d dPp = _mm_cvtepi32_pd(nPp);
        const __m128d dX = _mm_unpacklo_pd(dPp, dPp);
        const __m128d dY = _mm_unpackhi_pd(dPp, dPp);
        const __m128d dNew = _mm_add_pd(_mm_mul_pd(dX, _mm_loadu_pd(dRotMatrix)),
                                        _mm_mul_pd(dY, _mm_loadu_pd(dRotMatrix + 2)));
        // A rotation without a sine (an angle that is not finite) gives
        // NaN and is left to the stage, as a point that leaves the range.
        if (!WithinPairBelow(dNew, kUpperBits26))
            return false;
        nPp = _mm_cvttpd_epi32(dNew);
    }
    if (nSphereRadius != 0)
    {
        const __m128d dPp = _mm_cvtepi32_pd(nPp);
        const __m128d dSquares = _mm_mul_pd(dPp, dPp);
        const double r = sqrt(_mm_cvtsd_f64(dSquares) + _mm_cvtsd_f64(_mm_unpackhi_pd(dSquares, dSquares)));
        if (r != 0.0)
        {
            const double d = SphericalArc(nSphereRadius, r);
            const __m128d dNew = _mm_div_pd(_mm_mul_pd(dPp, _mm_set1_pd(d)), _mm_set1_pd(r));
            if (!WithinPairBelow(dNew, kUpperBits30))
                return false;
            nPp = _mm_cvttpd_epi32(dNew);
        }
    }
    if (nCase == kKeystoneFlat)
    {
        POINT pp;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&pp), nPp);
        if (!WithinExactSingle(pp))
            return false;
    }
    else if (!KeystoneOrdinaryPair(pStorage, nPp, nPp))
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&ptOut), _mm_add_epi32(nPp, nHalf));
    return true;
#else
    (void)pStorage;
    (void)fRotateAngle;
    (void)nSphereRadius;
    (void)pt;
    (void)ptOut;
    return false;
#endif
}

// pp scaled about the centre by D / (D - h), h the height of the plane
// through v3A with normal v3Normal over pp, into newpp. False where the
// plane, the depth or the scaled point has no finite value (the keystone
// points on one line, the zero plane of an object that never derived one,
// the plane reaching the projection point).
template <typename TSink>
inline bool KeystonePoint(const CVector3& v3Normal, const CVector3& v3A, int nProjDistance,
                          const POINT& pp, POINT& newpp, TSink& sink)
{
    if (v3Normal.z == 0.0f)
        return false;
    const double h = KeystoneHeight(v3Normal, v3A, static_cast<double>(pp.x), static_cast<double>(pp.y));
    float fFactor;
    if (!KeystoneFactor(static_cast<double>(nProjDistance), h, fFactor))
        return false;
    return KeystoneScale(fFactor, pp, newpp, sink);
}

inline bool KeystonePoint(const CVector3& v3Normal, const CVector3& v3A, int nProjDistance,
                          const POINT& pp, POINT& newpp)
{
    SNoSaturation sink;
    return KeystonePoint(v3Normal, v3A, nProjDistance, pp, newpp, sink);
}

} // namespace velmar

#endif
