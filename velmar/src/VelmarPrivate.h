// What the library's sources share and hosts never see: the origin vector
// and the conversions that keep every stage free of undefined behaviour.
#ifndef VELMAR_PRIVATE_H
#define VELMAR_PRIVATE_H

#include "VelmarFloatEnv.h"
#include "VelmarPoint.h"
#include "VelmarVector3.h"

// C headers only: the library is also built where no C++ standard library
// exists (the MSVC-ABI build).
#include <float.h>
#include <math.h>
#include <stdint.h>

static_assert(sizeof(int) == 4, "the library's integers are 32-bit");
static_assert(FLT_RADIX == 2 && FLT_MANT_DIG == 24 && FLT_MAX_EXP == 128 && DBL_MANT_DIG == 53 &&
                  DBL_MAX_EXP == 1024,
              "the library's arithmetic is IEEE single and double precision");

// The origin of the Descartes frame, (0, 0, 0) from the library's start-up on.
extern const CVector3 g_v3Origin;

// A function kept out of line: the rare cases of a stage, so that its
// ordinary case compiles to the few registers it needs.
#if defined(_MSC_VER)
#  define VELMAR_NOINLINE __declspec(noinline)
#else
#  define VELMAR_NOINLINE __attribute__((noinline))
#endif

namespace velmar
{

// Ax, Ay, Bx, By, Cx, Cy.
const int kKeystoneSlots = 6;

// The keystone array as the library allocates it (new int[kKeystoneStorage],
// released with delete[]): the six points that hosts may read, followed by
// what the keystone stage's ordinary case needs of the loaded values,
// derived whenever the object's values are set (loading, SetParameters:
// StoreKeystoneDerived) and copied with the array. CoordCorrect reads them
// here instead of deriving them on every call. Floats and doubles are
// stored by memcpy.
//  - the case: kKeystoneGeneral, kKeystoneOrdinary or kKeystoneFlat;
//  - half the image width and height;
//  - the least depth magnitude of the ordinary case, a float (KeystoneLoaded);
//  - the plane's values widened to double, the height's first product
//    N.z * A.z, and the projection distance, as KeystoneHeight and
//    KeystoneFactor form them.
const int kKeystoneCaseSlot = 6;
const int kKeystoneHalfWidthSlot = 7;
const int kKeystoneHalfHeightSlot = 8;
const int kKeystoneMinDepthSlot = 9;
const int kKeystoneNxSlot = 10;
const int kKeystoneNySlot = 12;
const int kKeystoneNzSlot = 14;
const int kKeystoneAxSlot = 16;
const int kKeystoneAySlot = 18;
const int kKeystoneNzAzSlot = 20;
const int kKeystoneDistanceSlot = 22;
const int kKeystoneStorage = 24;

// No shortcut: every point takes the stage with all its guards.
const int kKeystoneGeneral = 0;
// An image with a size, a plane with a height whose values are finite, and
// heights bounded so that the depth of every point of the ordinary range is
// finite in single precision (StoreKeystoneDerived).
const int kKeystoneOrdinary = 1;
// KeystoneIsIdentity holds, for an image with a size.
const int kKeystoneFlat = 2;

// 2^31: a double or float of smaller magnitude truncates into the 32-bit
// signed range.
const double kdIntLimit = 2147483648.0;
const float kfIntLimit = 2147483648.0f;

// FLT_MAX plus half an ulp, 2^128 - 2^103: the smallest magnitude that rounds
// to an infinite float.
const double kdFloatOverflow = 0x1.ffffffp127;

// 2 pi cut to eight digits, and degrees per turn. The documented results
// depend on this constant, not on 2 pi to full precision: at 90 degrees the
// sine comes out as 0.9999999999999997 and truncation shows it.
const double kdTwoPi = 6.2831852;
const double kdFullTurn = 360.0;

// The rotation angle in radians, as the rotation stage and its inverse take it:
// multiplied by kdTwoPi first, then divided by the degrees of a turn.
inline double AngleToRadians(float fDegrees)
{
    return (static_cast<double>(fDegrees) * kdTwoPi) / kdFullTurn;
}
// Where the saturating conversions below report that a value met a limit of
// the 32-bit range. The ordinary paths pass SNoSaturation, whose report is
// empty and inlines to nothing, so that they compile as if there were no
// report; the traced path (CVelmarCore::CorrectTraced) passes SSaturationFlag.
// Every conversion has both forms: without a sink it reports to none.
struct SNoSaturation
{
    void Saturated() {}
};

struct SSaturationFlag
{
    bool bSaturated = false;
    void Saturated() { bSaturated = true; }
};

// A 64-bit value brought into the 32-bit signed range by saturation.
template <typename TSink>
inline int SaturateToInt(int64_t nValue, TSink& sink)
{
    if (nValue > INT32_MAX)
    {
        sink.Saturated();
        return INT32_MAX;
    }
    if (nValue < INT32_MIN)
    {
        sink.Saturated();
        return INT32_MIN;
    }
    return static_cast<int>(nValue);
}

inline int SaturateToInt(int64_t nValue)
{
    SNoSaturation sink;
    return SaturateToInt(nValue, sink);
}

// Truncation toward zero to a 32-bit signed integer. Values beyond the range
// saturate to its limits; a value that is not a number gives 0 (no limit
// met). The range test comes first and fails for a NaN, so that an ordinary
// value costs two comparisons.
template <typename TSink>
inline int TruncToInt(double dValue, TSink& sink)
{
    if (dValue > -2147483649.0 && dValue < kdIntLimit)
        return static_cast<int>(dValue);
    if (!(dValue == dValue))
        return 0;
    sink.Saturated();
    return dValue > 0.0 ? INT32_MAX : INT32_MIN;
}

inline int TruncToInt(double dValue)
{
    SNoSaturation sink;
    return TruncToInt(dValue, sink);
}

// Rounding of a double to single precision, nearest with ties to even.
// A finite double beyond the float range converts with undefined behaviour in
// C++, so the magnitudes that round to infinity (kdFloatOverflow upward) are
// mapped to it explicitly.
inline float RoundToSingle(double dValue)
{
    if (fabs(dValue) >= kdFloatOverflow)
        return dValue > 0.0 ? INFINITY : -INFINITY;
    return static_cast<float>(dValue);
}

// RoundToSingle(dValue) into fValue when that is finite; false, leaving
// fValue, when it would be infinite or is not a number. One test.
inline bool RoundToFiniteSingle(double dValue, float& fValue)
{
    if (!(fabs(dValue) < kdFloatOverflow))
        return false;
    fValue = static_cast<float>(dValue);
    return true;
}

// x * x + y * y without overflow: each square is at most 2^62, the sum at
// most 2^63, so it is formed unsigned. Within the 32-bit range of the sum it
// equals the 32-bit result exactly.
inline uint64_t SumOfSquares(int nX, int nY)
{
    const int64_t nX64 = nX;
    const int64_t nY64 = nY;
    return static_cast<uint64_t>(nX64 * nX64) + static_cast<uint64_t>(nY64 * nY64);
}

inline bool IsFinite(double dValue)
{
    return dValue - dValue == 0.0;
}

inline bool IsFinite(float fValue)
{
    return fabsf(fValue) <= FLT_MAX;
}

// Truncation of a pair toward zero into pt, as TruncToInt does it, when both
// values are finite; false, leaving pt as it was, when either is not. A pair
// in range, and so finite, costs two tests.
template <typename TSink>
inline bool TruncPairToInt(double dX, double dY, POINT& pt, TSink& sink)
{
    if (fabs(dX) < kdIntLimit && fabs(dY) < kdIntLimit)
    {
        pt.x = static_cast<int>(dX);
        pt.y = static_cast<int>(dY);
        return true;
    }
    if (!IsFinite(dX) || !IsFinite(dY))
        return false;
    pt.x = TruncToInt(dX, sink);
    pt.y = TruncToInt(dY, sink);
    return true;
}

inline bool TruncPairToInt(double dX, double dY, POINT& pt)
{
    SNoSaturation sink;
    return TruncPairToInt(dX, dY, pt, sink);
}

// The same for single-precision values, tested without widening.
template <typename TSink>
inline bool TruncPairToInt(float fX, float fY, POINT& pt, TSink& sink)
{
    if (fabsf(fX) < kfIntLimit && fabsf(fY) < kfIntLimit)
    {
        pt.x = static_cast<int>(fX);
        pt.y = static_cast<int>(fY);
        return true;
    }
    return TruncPairToInt(static_cast<double>(fX), static_cast<double>(fY), pt, sink);
}

inline bool TruncPairToInt(float fX, float fY, POINT& pt)
{
    SNoSaturation sink;
    return TruncPairToInt(fX, fY, pt, sink);
}

// nA + nB and nA - nB saturated to the 32-bit signed range. Where the compiler
// reports the overflow of the 32-bit operation the usual case costs one test;
// elsewhere the value is formed in 64 bits.
template <typename TSink>
inline int SaturatingSum(int nA, int nB, TSink& sink)
{
#if defined(__GNUC__) || defined(__clang__)
    int nSum;
    if (!__builtin_add_overflow(nA, nB, &nSum))
        return nSum;
    sink.Saturated();
    return nB > 0 ? INT32_MAX : INT32_MIN;
#else
    return SaturateToInt(static_cast<int64_t>(nA) + nB, sink);
#endif
}

inline int SaturatingSum(int nA, int nB)
{
    SNoSaturation sink;
    return SaturatingSum(nA, nB, sink);
}

template <typename TSink>
inline int SaturatingDifference(int nA, int nB, TSink& sink)
{
#if defined(__GNUC__) || defined(__clang__)
    int nDifference;
    if (!__builtin_sub_overflow(nA, nB, &nDifference))
        return nDifference;
    sink.Saturated();
    return nB < 0 ? INT32_MAX : INT32_MIN;
#else
    return SaturateToInt(static_cast<int64_t>(nA) - nB, sink);
#endif
}

inline int SaturatingDifference(int nA, int nB)
{
    SNoSaturation sink;
    return SaturatingDifference(nA, nB, sink);
}

// Half the image diagonal: height^2 + width^2 (exact in 64 bits, and equal
// to the 32-bit sum wherever that does not overflow), its square root, halved.
inline double HalfDiagonal(int nWidth, int nHeight)
{
    return sqrt(static_cast<double>(SumOfSquares(nHeight, nWidth))) / 2.0;
}

// Lifts the three keystone points (slots Ax, Ay, Bx, By, Cx, Cy) onto the
// cone with apex (0, 0, nProjDistance) over the circle of dHalfDiagonal and
// stores them in v3PlanePts[0..2], and their normal (C - A) x (B - A) in
// v3Normal. The last step of loading.
void DeriveKeystonePlane(const int* pKeystonePts, int nProjDistance, double dHalfDiagonal,
                         CVector3 v3PlanePts[3], CVector3& v3Normal);

// Stores in slots 6 to 23 of the keystone array pStorage what its ordinary
// case needs of these values (see kKeystoneStorage). Called after every
// change of the values, the plane derived.
void StoreKeystoneDerived(int* pStorage, int nWidth, int nHeight, int nProjDistance, const CVector3& v3A,
                          const CVector3& v3Normal);

} // namespace velmar

#endif
