// The other direction of the correction chain: from a corrected point back to
// the raw point it comes from.
//
// The library's chain truncates after every stage, so its map of integer
// points is many-to-one in places and leaves holes in others. Two inverses
// answer the two questions that follow:
//
// - the exact inverse: every integer raw point whose CoordCorrect result is a
//   given corrected point (none, one or several), each confirmed by
//   CoordCorrect itself;
// - the continuous inverse: the real raw point that the same chain without
//   truncation (the continuous chain below) maps to a given real corrected
//   point, for resampling whole images.
//
// The continuous chain is the documented formulas of the stages in double
// precision, with no truncation and no rounding to single precision, in the
// screen frame of the image (x right, y down, pixels):
//
// - rotation about the centre by the angle a = angle * 6.2831852 / 360:
//   (x cos a - y sin a, x sin a + y cos a); where the sine has no value (an
//   angle that is not finite) the stage leaves points in place, as the
//   library does;
// - the spherical stage: a point at distance r from the centre moves along
//   its ray to d = R asin(r / R) inside the sphere and to
//   d = |R| asin(1) + (r - |R|) beyond it, the library's continuation; the
//   centre stays;
// - the keystone stage: the point p is scaled about the centre by
//   D / (D - h(p)), with h the height of the library's keystone plane (its
//   single-precision points and normal, taken as they are) above p. Where the
//   library has no plane (the keystone points on one line), a projection
//   distance of 0 or a plane that is not finite, the stage leaves points in
//   place, as the library does; where D - h(p) is 0 the chain has no value.
//
// The centre is (width / 2, height / 2), halved as integers like the
// library's frames. An image of 0 x 0 with a stage on maps every point to
// (0, 0): there the continuous chain is defined but has no inverse.
//
// C headers only: this is part of the library's sources.
#ifndef VELMAR_INVERSE_H
#define VELMAR_INVERSE_H

#include "Velmar.h"

#include <stdint.h>

namespace velmar
{

// The continuous chain of one configuration, with everything that does not
// depend on the point worked out once.
struct SContinuousChain
{
    bool bEmptyImage;     // 0 x 0 with a stage on: everything maps to (0, 0)
    double dCentreX;      // width / 2, height / 2, halved as integers
    double dCentreY;
    bool bRotation;       // the rotation moves points (angle not 0, finite)
    double dCos;
    double dSin;
    bool bSpherical;      // radius not 0
    double dRadius;       // R as the library has it, sign included
    double dAbsRadius;
    double dRimImage;     // |R| asin(1): where the rim r = |R| lands
    double dInvRadius;    // 1 / R and 1 / |R| (0 where R is 0)
    double dInvAbsRadius;
    bool bKeystone;       // the keystone stage scales points
    double dDistance;     // D
    double dPlaneNx, dPlaneNy, dPlaneNz; // the library's plane normal
    double dPlaneAx, dPlaneAy, dPlaneAz; // and its point A
    double dPlaneInvNz;                  // 1 / Nz (0 where Nz is 0)
    // The depth D - h(p) = dDepthCentre + dDepthDx x + dDepthDy y over the
    // centred point (x, y); the inverse solves the scaling with it.
    double dDepthCentre;
    double dDepthDx;
    double dDepthDy;
    // Magnitudes for the bound on the closed form's roundings: |cx| + |cy|,
    // |a| + |b|, 1 / |c|, 1 / |D| (0 where c or D is 0) and the size of the
    // plane's terms, (|Nz Az| + |Ny Ay| + |Nx Ax|) / |Nz|.
    double dCentreSize;
    double dDepthSlope;
    double dInvAbsDepthCentre;
    double dInvAbsDistance;
    double dPlaneSize;
};

// The continuous chain of velmar as it stands (the stages that its
// CoordCorrect runs, with its values).
void PrepareContinuous(const CVelmar& velmar, SContinuousChain& chain);

// The continuous chain at the screen point (dX, dY), into (dOutX, dOutY).
// Returns false where it has no value: the keystone depth is 0 there, the
// point is not finite or the result is not finite.
bool ForwardContinuous(const SContinuousChain& chain, double dX, double dY, double& dOutX,
                       double& dOutY);

enum EInverseResult
{
    kInverseOk,        // the raw point maps to the target within kInverseTolerance
    kInverseUndefined, // no raw point maps to the target (see InverseContinuous)
    kInverseImprecise  // a raw point was found, but no double-precision point
                       // maps within kInverseTolerance (the chain is too steep
                       // there: at the sphere's rim, near the keystone horizon)
};

// The distance in pixels within which the continuous inverse meets its target.
const double kInverseTolerance = 1e-6;

// The raw screen point (dRawX, dRawY) that the continuous chain maps to the
// corrected screen point (dX, dY). Each stage is inverted in closed form
// (the rotation by the opposite angle, r = R sin(d / R) inside the sphere
// and its continuation beyond, the keystone scaling solved along the ray
// from the centre), and the result is then refined by Newton steps against
// ForwardContinuous until it meets the target within kInverseTolerance. The
// closed form is taken without a check where its bound on its own roundings
// (InverseClosedForm) already shows it within kInverseTolerance.
//
// kInverseUndefined, leaving the outputs as they were: the target is not
// finite; the image is 0 x 0 with a stage on; the keystone plane reaches the
// projection point at the centre (every point then maps onto one line); or
// the target lies on the keystone horizon, the line that the points far from
// the centre approach, which no point reaches. kInverseImprecise writes the
// best point found.
EInverseResult InverseContinuous(const SContinuousChain& chain, double dX, double dY,
                                 double& dRawX, double& dRawY);

// The first step of InverseContinuous alone: each stage inverted in closed
// form, for the corrected screen point (dX, dY), into (dRawX, dRawY). dBound
// receives a bound on the distance from ForwardContinuous(dRawX, dRawY) to
// the target that follows from the roundings of both directions (infinite
// or not a number where nothing is known); where it is at most
// kInverseTolerance the point needs no check. False, leaving the outputs as
// they were, where InverseContinuous would give kInverseUndefined before
// any Newton step.
bool InverseClosedForm(const SContinuousChain& chain, double dX, double dY, double& dRawX,
                       double& dRawY, double& dBound);

// The maps of an image of nWidth x nHeight pixels for resampling the raw
// image into the corrected one (cv2.remap's map1 and map2): pMapX[i] and
// pMapY[i], i = y * nWidth + x, receive the raw point that InverseContinuous
// finds for the corrected pixel (x, y), rounded to single precision, or -1
// and -1 where it finds none (kInverseUndefined) or one beyond the float
// range. Both arrays hold nWidth * nHeight floats; sizes of 0 or less leave
// them untouched.
void InverseMaps(const SContinuousChain& chain, int nWidth, int nHeight, float* pMapX,
                 float* pMapY);

// The rows nRowBegin to nRowEnd - 1 of those maps, each pixel exactly as
// InverseMaps computes it: the pixels depend on nothing but the chain and
// their own coordinates, so that bands of rows computed apart (by several
// threads) make the same maps. Returns how many of the rows' pixels
// InverseContinuous found only imprecisely (kInverseImprecise).
uint64_t InverseMapRows(const SContinuousChain& chain, int nWidth, int nRowBegin, int nRowEnd,
                    float* pMapX, float* pMapY);

// Whether both coordinates are finite, and the distance r whose image under
// the spherical stage is d (d >= 0): helpers of the continuous chain that the
// exact search (InverseExact.cpp) also bounds its boxes with.
bool IsFinitePair(double dX, double dY);
double SphereSource(const SContinuousChain& chain, double d);

enum EExactResult
{
    kExactDone,    // every raw point that maps to the target was found
    kExactTooLarge // the raw points that could map to the target are too many
                   // to try (more than kExactMaxCandidates): nothing was found
};

// The most raw points that one exact search tries with CoordCorrect.
const long long kExactMaxCandidates = 1LL << 22;

// Every integer raw point whose velmar.CoordCorrect is ptTarget. The search
// goes back through the stages that run, from the last: at each, the integer
// points whose result can truncate to the points wanted form small boxes,
// found with the continuous inverse of the stage with a margin for the
// library's roundings, together with the wanted points themselves (a stage
// leaves some points in place); the boxes of the first stage are then tried
// one by one with CoordCorrect, so that only confirmed points are returned.
//
// nCount receives the number of points found; the first nMax of them go to
// pPoints (row by row within each box). kExactTooLarge sets nCount to 0.
EExactResult InverseExact(CVelmar& velmar, POINT ptTarget, POINT* pPoints, int nMax, int& nCount);

} // namespace velmar

#endif
