// The exact inverse: every integer raw point whose CoordCorrect is a given
// point, found by bounding the candidates stage by stage with the continuous
// chain (Inverse.cpp) and confirming each with CoordCorrect.
#include "Inverse.h"
#include "VelmarCore.h"
#include "VelmarPrivate.h"

#include <math.h>
#include <stdint.h>

using velmar::IsFinitePair;
using velmar::SphereSource;

namespace
{

// An inclusive box of integer points, in 64 bits so that its bounds and area
// stay defined at the edges of the 32-bit range.
struct SBox
{
    int64_t nX0, nY0, nX1, nY1;
};

// A box of reals.
struct SRealBox
{
    double dX0, dY0, dX1, dY1;
};

const int64_t knIntMin = INT32_MIN;
const int64_t knIntMax = INT32_MAX;

// The library rounds the keystone depth, factor and point to single
// precision (relative error 2^-24 each) and the other stages round in
// double: a relative margin of 1e-6 and an absolute one of 1e-6 pixels hold
// every such error with room to spare.
const double kdRelativeMargin = 1e-6;
const double kdAbsoluteMargin = 1e-6;

int64_t Clip(int64_t nValue)
{
    return nValue < knIntMin ? knIntMin : (nValue > knIntMax ? knIntMax : nValue);
}

// A real bound brought into the integer range, rounded outward with one
// pixel to spare.
int64_t FloorBound(double dValue)
{
    if (!(dValue > -3e9))
        return knIntMin;
    if (dValue > 3e9)
        return knIntMax;
    return Clip(static_cast<int64_t>(floor(dValue)) - 1);
}

int64_t CeilBound(double dValue)
{
    if (!(dValue < 3e9))
        return knIntMax;
    if (dValue < -3e9)
        return knIntMin;
    return Clip(static_cast<int64_t>(ceil(dValue)) + 1);
}

// The integers v of one axis of the stage's Descartes result whose screen
// value SaturatingSum(v, nHalf) lies in [nLo, nHi].
void DescartesFromScreen(int64_t nLo, int64_t nHi, int nHalf, int64_t& nOutLo, int64_t& nOutHi)
{
    nOutLo = nLo == knIntMin ? knIntMin : Clip(nLo - nHalf);
    nOutHi = nHi == knIntMax ? knIntMax : Clip(nHi - nHalf);
}

// The screen inputs p of one axis whose SaturatingDifference(p, nHalf) lies
// in [nLo, nHi].
void ScreenFromDescartes(int64_t nLo, int64_t nHi, int nHalf, int64_t& nOutLo, int64_t& nOutHi)
{
    nOutLo = nLo == knIntMin ? knIntMin : Clip(nLo + nHalf);
    nOutHi = nHi == knIntMax ? knIntMax : Clip(nHi + nHalf);
}

// The reals that truncate toward zero (with saturation) into [nLo, nHi],
// closed, with the margin for rounding.
void TruncationCell(int64_t nLo, int64_t nHi, double& dLo, double& dHi)
{
    const double dLoValue = static_cast<double>(nLo);
    const double dHiValue = static_cast<double>(nHi);
    dLo = nLo == knIntMin ? -INFINITY : (nLo > 0 ? dLoValue : dLoValue - 1.0);
    dHi = nHi == knIntMax ? INFINITY : (nHi < 0 ? dHiValue : dHiValue + 1.0);
    const double dMagnitude = fmax(fabs(dLo), fabs(dHi));
    const double dMargin = kdAbsoluteMargin + kdRelativeMargin * dMagnitude;
    dLo -= dMargin;
    dHi += dMargin;
}

void Include(SRealBox& box, double dX, double dY)
{
    box.dX0 = fmin(box.dX0, dX);
    box.dX1 = fmax(box.dX1, dX);
    box.dY0 = fmin(box.dY0, dY);
    box.dY1 = fmax(box.dY1, dY);
}

const SRealBox kEverything = {-INFINITY, -INFINITY, INFINITY, INFINITY};

// The box of the stage inputs (centred) whose continuous image can lie in
// the box of results. Unbounded where the preimage is.
SRealBox RotationPreimage(const velmar::SContinuousChain& chain, const SRealBox& out)
{
    if (!IsFinitePair(out.dX0, out.dY0) || !IsFinitePair(out.dX1, out.dY1))
        return kEverything;
    SRealBox in = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    const double dXs[2] = {out.dX0, out.dX1};
    const double dYs[2] = {out.dY0, out.dY1};
    for (double dX : dXs)
        for (double dY : dYs)
            Include(in, dX * chain.dCos + dY * chain.dSin, dY * chain.dCos - dX * chain.dSin);
    return in;
}

// The spherical stage scales each point by s = r / d <= 1, which falls
// toward the rim and rises beyond it: over the distances of the box its
// range lies between the values at the ends and at the rim.
SRealBox SphericalPreimage(const velmar::SContinuousChain& chain, const SRealBox& out)
{
    if (!IsFinitePair(out.dX0, out.dY0) || !IsFinitePair(out.dX1, out.dY1))
        return kEverything;
    const double dNearX = out.dX0 > 0.0 ? out.dX0 : (out.dX1 < 0.0 ? out.dX1 : 0.0);
    const double dNearY = out.dY0 > 0.0 ? out.dY0 : (out.dY1 < 0.0 ? out.dY1 : 0.0);
    const double dMin = hypot(dNearX, dNearY);
    const double dMax = hypot(fmax(fabs(out.dX0), fabs(out.dX1)), fmax(fabs(out.dY0), fabs(out.dY1)));
    const double dEnds[2] = {dMin, dMax};
    double dScaleLo = INFINITY;
    double dScaleHi = -INFINITY;
    for (double d : dEnds)
    {
        const double dScale = d == 0.0 ? 1.0 : SphereSource(chain, d) / d;
        dScaleLo = fmin(dScaleLo, dScale);
        dScaleHi = fmax(dScaleHi, dScale);
    }
    if (dMin < chain.dRimImage && chain.dRimImage < dMax)
        dScaleLo = fmin(dScaleLo, chain.dAbsRadius / chain.dRimImage);
    SRealBox in = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    const double dScales[2] = {dScaleLo, dScaleHi};
    for (double dScale : dScales)
    {
        Include(in, dScale * out.dX0, dScale * out.dY0);
        Include(in, dScale * out.dX1, dScale * out.dY1);
    }
    return in;
}

// The keystone scaling is a projective map: a box that does not reach the
// horizon comes from the convex quadrilateral of its corners' preimages.
SRealBox KeystonePreimage(const velmar::SContinuousChain& chain, const SRealBox& out)
{
    if (!IsFinitePair(out.dX0, out.dY0) || !IsFinitePair(out.dX1, out.dY1) ||
        chain.dDepthCentre == 0.0)
        return kEverything;
    SRealBox in = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    const double dXs[2] = {out.dX0, out.dX1};
    const double dYs[2] = {out.dY0, out.dY1};
    int nSigns = 0;
    for (double dX : dXs)
        for (double dY : dYs)
        {
            const double dDenominator = chain.dDistance - chain.dDepthDx * dX - chain.dDepthDy * dY;
            if (!(dDenominator != 0.0) || !velmar::IsFinite(dDenominator))
                return kEverything;
            nSigns |= dDenominator > 0.0 ? 1 : 2;
            const double dScale = chain.dDepthCentre / dDenominator;
            Include(in, dX * dScale, dY * dScale);
        }
    if (nSigns == 3)
        return kEverything;
    return in;
}

enum EStage
{
    kStageFrames, // a stage that leaves points in place: only the frames act
    kStageRotation,
    kStageSpherical,
    kStageKeystone
};

// The integer stage inputs (screen) that can give a result in the box out
// (screen).
SBox StagePreimage(const velmar::SContinuousChain& chain, EStage eStage, int nHalfX, int nHalfY,
                   const SBox& out)
{
    int64_t nLoX, nHiX, nLoY, nHiY;
    DescartesFromScreen(out.nX0, out.nX1, nHalfX, nLoX, nHiX);
    DescartesFromScreen(out.nY0, out.nY1, nHalfY, nLoY, nHiY);
    SBox box;
    if (eStage == kStageFrames)
    {
        // Saturation at the limits of the range is all that happens.
        ScreenFromDescartes(nLoX, nHiX, nHalfX, box.nX0, box.nX1);
        ScreenFromDescartes(nLoY, nHiY, nHalfY, box.nY0, box.nY1);
        return box;
    }
    SRealBox cell;
    TruncationCell(nLoX, nHiX, cell.dX0, cell.dX1);
    TruncationCell(nLoY, nHiY, cell.dY0, cell.dY1);

    SRealBox in;
    switch (eStage)
    {
    case kStageRotation: in = RotationPreimage(chain, cell); break;
    case kStageSpherical: in = SphericalPreimage(chain, cell); break;
    default: in = KeystonePreimage(chain, cell); break;
    }

    ScreenFromDescartes(FloorBound(in.dX0), CeilBound(in.dX1), nHalfX, box.nX0, box.nX1);
    ScreenFromDescartes(FloorBound(in.dY0), CeilBound(in.dY1), nHalfY, box.nY0, box.nY1);
    return box;
}

double Area(const SBox& box)
{
    if (box.nX1 < box.nX0 || box.nY1 < box.nY0)
        return 0.0;
    return static_cast<double>(box.nX1 - box.nX0 + 1) * static_cast<double>(box.nY1 - box.nY0 + 1);
}

bool Contains(const SBox& box, int64_t nX, int64_t nY)
{
    return nX >= box.nX0 && nX <= box.nX1 && nY >= box.nY0 && nY <= box.nY1;
}

} // namespace

velmar::EExactResult velmar::InverseExact(CVelmar& velmar, POINT ptTarget, POINT* pPoints, int nMax,
                                          int& nCount)
{
    nCount = 0;
    SParameters params;
    CVelmarCore::GetParameters(velmar, params);
    SContinuousChain chain;
    PrepareContinuous(velmar, chain);
    if (chain.bEmptyImage)
    {
        // Every point maps to (0, 0).
        if (ptTarget.x == 0 && ptTarget.y == 0)
            return kExactTooLarge;
        return kExactDone;
    }

    SDerived derived;
    CVelmarCore::GetDerived(velmar, derived);
    const int nHalfX = params.nImageWidth / 2;
    const int nHalfY = params.nImageHeight / 2;
    // Back through the stages that CoordCorrect runs, last first; one whose
    // continuous map leaves points in place still passes them through the
    // frames. The keystone stage also leaves single points in place (depth
    // 0), so its wanted points are candidates too.
    SBox boxes[2];
    int nBoxes = 1;
    boxes[0].nX0 = boxes[0].nX1 = ptTarget.x;
    boxes[0].nY0 = boxes[0].nY1 = ptTarget.y;
    if (derived.bKeystone)
    {
        const SBox target = boxes[0];
        const EStage eStage = chain.bKeystone ? kStageKeystone : kStageFrames;
        boxes[0] = StagePreimage(chain, eStage, nHalfX, nHalfY, target);
        if (chain.bKeystone)
        {
            boxes[1] = StagePreimage(chain, kStageFrames, nHalfX, nHalfY, target);
            nBoxes = 2;
        }
    }
    for (int i = 0; i < nBoxes; ++i)
    {
        if (derived.bSpherical)
            boxes[i] = StagePreimage(chain, kStageSpherical, nHalfX, nHalfY, boxes[i]);
        if (derived.bRotation)
            boxes[i] = StagePreimage(chain, chain.bRotation ? kStageRotation : kStageFrames, nHalfX, nHalfY,
                                     boxes[i]);
    }

    double dCandidates = 0.0;
    for (int i = 0; i < nBoxes; ++i)
        dCandidates += Area(boxes[i]);
    if (dCandidates > static_cast<double>(kExactMaxCandidates))
        return kExactTooLarge;

    for (int i = 0; i < nBoxes; ++i)
    {
        const SBox& box = boxes[i];
        for (int64_t nY = box.nY0; nY <= box.nY1; ++nY)
            for (int64_t nX = box.nX0; nX <= box.nX1; ++nX)
            {
                if (i == 1 && Contains(boxes[0], nX, nY))
                    continue;
                POINT pt;
                pt.x = static_cast<int>(nX);
                pt.y = static_cast<int>(nY);
                const POINT ptResult = velmar.CoordCorrect(pt);
                if (ptResult.x != ptTarget.x || ptResult.y != ptTarget.y)
                    continue;
                if (nCount < nMax)
                    pPoints[nCount] = pt;
                ++nCount;
            }
    }
    return kExactDone;
}
