// The continuous chain and its inverse, per point and as resampling maps
// (the exact inverse, which searches integer points, is InverseExact.cpp).
#include "Inverse.h"
#include "VelmarCore.h"
#include "VelmarPrivate.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>

using velmar::IsFinitePair;

// A function inlined into its callers whatever the compiler's estimate of
// its size (ClosedFormOf below).
#if defined(_MSC_VER)
#  define VELMAR_INVERSE_INLINE __forceinline
#else
#  define VELMAR_INVERSE_INLINE inline __attribute__((always_inline))
#endif

bool velmar::IsFinitePair(double dX, double dY)
{
    return IsFinite(dX) && IsFinite(dY);
}

double velmar::SphereSource(const SContinuousChain& chain, double d)
{
    if (d <= chain.dRimImage)
        return chain.dAbsRadius * sin(d * chain.dInvAbsRadius);
    return d - chain.dRimImage + chain.dAbsRadius;
}

namespace
{

// The keystone stage of the continuous chain on a centred point, in the
// library's order of operations; false where the depth is 0 or not finite.
bool ForwardKeystone(const velmar::SContinuousChain& chain, double& dX, double& dY)
{
    double t = chain.dPlaneNz * chain.dPlaneAz;
    t = t - (dY - chain.dPlaneAy) * chain.dPlaneNy;
    t = t - (dX - chain.dPlaneAx) * chain.dPlaneNx;
    const double h = t * chain.dPlaneInvNz;
    const double dDepth = chain.dDistance - h;
    if (dDepth == 0.0 || !velmar::IsFinite(dDepth))
        return false;
    const double dFactor = chain.dDistance / dDepth;
    dX = dX * dFactor;
    dY = dY * dFactor;
    return true;
}

// The distance after the spherical stage of a point at distance r.
double SphereImage(const velmar::SContinuousChain& chain, double r)
{
    if (r <= chain.dAbsRadius)
        return asin(r * chain.dInvRadius) * chain.dRadius;
    return chain.dRimImage + (r - chain.dAbsRadius);
}


// The unit roundoff of double precision, 2^-53.
const double kdRound = 1.1102230246251565e-16;

// The closed-form inverse, centred coordinates in and out; false where the
// keystone scaling has no solution.
//
// dBound receives a bound on the distance between the target and the image
// of the result under ForwardContinuous, from the roundings of both
// directions: each stage's roundings, relative to the magnitudes it works
// on, carried to the target by the forward chain's slopes after it. Those
// slopes are what make the closed form imprecise: the sphere's radial slope
// 1 / cos(d / |R|) grows without end toward its rim, and the keystone's
// (1 + |grad depth| |q| / |D|) D / depth toward its horizon. It is a
// first-order bound with every constant taken at least twice as large as
// the operations need (and libm's sin and asin allowed 4 ulp); it is
// infinite or not a number where the magnitudes are.
VELMAR_INVERSE_INLINE bool InverseStages(const velmar::SContinuousChain& chain, double& dX, double& dY,
                                         double& dBound)
{
    const double u = kdRound;
    double dTargetSize = fabs(dX) + fabs(dY); // |q|, the centred target
    double dSlopeK = 1.0;                     // the keystone's slope at the result
    double dErrorK = 0.0;                     // the forward's roundings, at the target
    double dErrorBeforeK = 0.0;               // the inverse's, at the stage's input
    if (chain.bKeystone)
    {
        // q = D p / (c + a px + b py) solved for p along the ray of q.
        const double dDenominator = chain.dDistance - chain.dDepthDx * dX - chain.dDepthDy * dY;
        if (dDenominator == 0.0 || !velmar::IsFinite(dDenominator))
            return false;
        // The denominator rounds within 4u of its terms.
        const double dDenominatorError =
            8.0 * u * (fabs(chain.dDistance) + fabs(chain.dDepthDx * dX) + fabs(chain.dDepthDy * dY));
        const double dScale = chain.dDepthCentre / dDenominator;
        dX = dX * dScale;
        dY = dY * dScale;
        // The forward factor at the result is 1 / dScale = |den| / |c|, and
        // its depth D dScale.
        const double dPointSize = fabs(dX) + fabs(dY);
        const double dInvDepth = fabs(dDenominator) * chain.dInvAbsDepthCentre * chain.dInvAbsDistance;
        dSlopeK = (1.0 + chain.dDepthSlope * dTargetSize * chain.dInvAbsDistance) * fabs(dDenominator) *
                  chain.dInvAbsDepthCentre;
        dErrorBeforeK =
            dPointSize * (dDenominatorError * fabs(dScale) * chain.dInvAbsDepthCentre + 6.0 * u);
        // The forward depth from the plane, and the inverse's own depth at
        // the centre, each within 8u of the magnitudes they are made of.
        const double dDepthError = 16.0 * u *
                                   (2.0 * (fabs(chain.dDistance) + chain.dPlaneSize) +
                                    chain.dDepthSlope * dPointSize);
        dErrorK = dTargetSize * (dDepthError * dInvDepth + 6.0 * u);
    }
    double dSlopeS = 1.0;  // the sphere's slope at the result
    double dErrorS = 0.0;  // its forward roundings, before the keystone stage
    double dErrorBeforeS = 0.0; // its inverse roundings, at its input
    if (chain.bSpherical)
    {
        const double d = sqrt(dX * dX + dY * dY);
        if (d != 0.0)
        {
            const double dScale = SphereSource(chain, d) / d;
            dX = dX * dScale;
            dY = dY * dScale;
            const double dPointSize = fabs(dX) + fabs(dY);
            if (d <= chain.dRimImage)
            {
                // cos(t) >= 1 - 2t / pi on [0, pi / 2]; sin and asin are
                // allowed 4 ulp.
                const double dCos = 1.0 - d * chain.dInvAbsRadius * 0.63661977236758134;
                dSlopeS = dCos > 0.0 ? 1.0 / dCos : INFINITY;
                dErrorS = 64.0 * u * dSlopeS * d * 1.4142135623730951;
                dErrorBeforeS = 64.0 * u * dPointSize;
            }
            else
            {
                // Beyond the rim the slope is at most pi / 2.
                dSlopeS = 2.0;
                const double dTerms = d * 1.4142135623730951 + chain.dRimImage + chain.dAbsRadius;
                dErrorS = 32.0 * u * dTerms;
                dErrorBeforeS = 32.0 * u * (dTerms + dPointSize);
            }
        }
    }
    const double dRotatedSize = fabs(dX) + fabs(dY);
    if (chain.bRotation)
    {
        const double dNewX = dX * chain.dCos + dY * chain.dSin;
        const double dNewY = dY * chain.dCos - dX * chain.dSin;
        dX = dNewX;
        dY = dNewY;
    }
    // Both rotations, and the centre added to the raw point and taken away
    // again, round within 24u of the point and the centre; the output's
    // centre, within 4u.
    const double dErrorRaw = 48.0 * u * (dRotatedSize + chain.dCentreSize);
    const double dErrorOut = 8.0 * u * (dTargetSize + chain.dCentreSize);
    dBound = 2.0 * (dSlopeK * (dErrorBeforeK + dErrorS + dSlopeS * (dErrorBeforeS + dErrorRaw)) + dErrorK +
                    dErrorOut);
    return IsFinitePair(dX, dY);
}

// The continuous chain, for the helpers below and ForwardContinuous.
bool ForwardChain(const velmar::SContinuousChain& chain, double dX, double dY, double& dOutX,
                  double& dOutY)
{
    if (!IsFinitePair(dX, dY))
        return false;
    if (chain.bEmptyImage)
    {
        dOutX = 0.0;
        dOutY = 0.0;
        return true;
    }
    double x = dX - chain.dCentreX;
    double y = dY - chain.dCentreY;
    if (chain.bRotation)
    {
        const double dNewX = x * chain.dCos + y * (0.0 - chain.dSin);
        const double dNewY = x * chain.dSin + y * chain.dCos;
        x = dNewX;
        y = dNewY;
    }
    if (chain.bSpherical)
    {
        const double r = sqrt(x * x + y * y);
        if (r != 0.0)
        {
            const double dScale = SphereImage(chain, r) / r;
            x = x * dScale;
            y = y * dScale;
        }
    }
    if (chain.bKeystone && !ForwardKeystone(chain, x, y))
        return false;
    x = x + chain.dCentreX;
    y = y + chain.dCentreY;
    if (!IsFinitePair(x, y))
        return false;
    dOutX = x;
    dOutY = y;
    return true;
}

// The distance from ForwardContinuous(dX, dY) to the target, or infinity
// where the chain has no value.
double Residual(const velmar::SContinuousChain& chain, double dX, double dY, double dTargetX,
                double dTargetY)
{
    double dOutX;
    double dOutY;
    if (!ForwardChain(chain, dX, dY, dOutX, dOutY))
        return INFINITY;
    const double dResidual = hypot(dOutX - dTargetX, dOutY - dTargetY);
    return velmar::IsFinite(dResidual) ? dResidual : INFINITY;
}

} // namespace

void velmar::PrepareContinuous(const CVelmar& velmar, SContinuousChain& chain)
{
    SParameters params;
    SDerived derived;
    CVelmarCore::GetParameters(velmar, params);
    CVelmarCore::GetDerived(velmar, derived);

    chain.bEmptyImage = params.nImageWidth == 0 && params.nImageHeight == 0 &&
                        (derived.bRotation || derived.bSpherical || derived.bKeystone);
    chain.dCentreX = params.nImageWidth / 2;
    chain.dCentreY = params.nImageHeight / 2;

    chain.bRotation = false;
    chain.dCos = 1.0;
    chain.dSin = 0.0;
    if (derived.bRotation)
    {
        const double dAngle = AngleToRadians(params.fRotateAngle);
        const double dCos = cos(dAngle);
        const double dSin = sin(dAngle);
        if (IsFinitePair(dCos, dSin))
        {
            chain.bRotation = true;
            chain.dCos = dCos;
            chain.dSin = dSin;
        }
    }

    chain.bSpherical = derived.bSpherical;
    chain.dRadius = params.nSphereRadius;
    chain.dAbsRadius = fabs(chain.dRadius);
    chain.dRimImage = chain.dAbsRadius * asin(1.0);
    chain.dInvRadius = chain.dRadius != 0.0 ? 1.0 / chain.dRadius : 0.0;
    chain.dInvAbsRadius = chain.dRadius != 0.0 ? 1.0 / chain.dAbsRadius : 0.0;

    const CVector3& v3A = derived.v3PlanePts[0];
    const CVector3& v3Normal = derived.v3PlaneNormal;
    chain.dDistance = params.nProjDistance;
    chain.dPlaneNx = v3Normal.x;
    chain.dPlaneNy = v3Normal.y;
    chain.dPlaneNz = v3Normal.z;
    chain.dPlaneAx = v3A.x;
    chain.dPlaneAy = v3A.y;
    chain.dPlaneAz = v3A.z;
    chain.dPlaneInvNz = chain.dPlaneNz != 0.0 ? 1.0 / chain.dPlaneNz : 0.0;
    chain.dDepthCentre = chain.dDistance;
    chain.dDepthDx = 0.0;
    chain.dDepthDy = 0.0;
    if (chain.dPlaneNz != 0.0)
    {
        chain.dDepthCentre =
            chain.dDistance - (chain.dPlaneNz * chain.dPlaneAz + chain.dPlaneAy * chain.dPlaneNy +
                               chain.dPlaneAx * chain.dPlaneNx) /
                                  chain.dPlaneNz;
        chain.dDepthDx = chain.dPlaneNx / chain.dPlaneNz;
        chain.dDepthDy = chain.dPlaneNy / chain.dPlaneNz;
    }
    chain.dCentreSize = chain.dCentreX + chain.dCentreY;
    chain.dDepthSlope = fabs(chain.dDepthDx) + fabs(chain.dDepthDy);
    chain.dInvAbsDepthCentre = chain.dDepthCentre != 0.0 ? 1.0 / fabs(chain.dDepthCentre) : 0.0;
    chain.dInvAbsDistance = chain.dDistance != 0.0 ? 1.0 / fabs(chain.dDistance) : 0.0;
    chain.dPlaneSize = chain.dPlaneNz != 0.0 ? (fabs(chain.dPlaneNz * chain.dPlaneAz) +
                                                fabs(chain.dPlaneNy * chain.dPlaneAy) +
                                                fabs(chain.dPlaneNx * chain.dPlaneAx)) /
                                                   fabs(chain.dPlaneNz)
                                             : 0.0;
    // The library leaves every point in place where there is no plane, and
    // where D = 0 makes the depth 0 everywhere.
    chain.bKeystone = derived.bKeystone && params.nProjDistance != 0 && chain.dPlaneNz != 0.0 &&
                      IsFinitePair(chain.dPlaneNx, chain.dPlaneNy) &&
                      IsFinitePair(chain.dPlaneNz, chain.dPlaneAx) &&
                      IsFinitePair(chain.dPlaneAy, chain.dPlaneAz) &&
                      IsFinitePair(chain.dDepthCentre, chain.dDepthDx) && IsFinite(chain.dDepthDy);
}

bool velmar::ForwardContinuous(const SContinuousChain& chain, double dX, double dY, double& dOutX,
                               double& dOutY)
{
    return ForwardChain(chain, dX, dY, dOutX, dOutY);
}

namespace
{

// InverseClosedForm and InverseContinuous, inline where the maps call them
// for every pixel (InverseMapRows): the function calls per pixel, and the
// registers saved around them, were a tenth of the maps' time. The Newton
// steps, which few pixels need, stay out of line.
VELMAR_INVERSE_INLINE bool ClosedFormOf(const velmar::SContinuousChain& chain, double dX, double dY,
                                        double& dRawX, double& dRawY, double& dBound)
{
    if (!IsFinitePair(dX, dY) || chain.bEmptyImage)
        return false;
    if (chain.bKeystone && chain.dDepthCentre == 0.0)
        return false;
    double x = dX - chain.dCentreX;
    double y = dY - chain.dCentreY;
    if (!InverseStages(chain, x, y, dBound))
        return false;
    dRawX = x + chain.dCentreX;
    dRawY = y + chain.dCentreY;
    return true;
}

// The Newton steps from the closed form's (x, y) toward (dX, dY), and the
// result as InverseContinuous gives it.
VELMAR_NOINLINE velmar::EInverseResult NewtonSteps(const velmar::SContinuousChain& chain, double dX, double dY,
                                                   double x, double y, double& dRawX, double& dRawY)
{
    double dResidual = Residual(chain, x, y, dX, dY);
    // Newton steps with a Jacobian of central differences; a step is kept
    // only when it brings the image nearer the target.
    for (int nStep = 0; nStep < 8 && !(dResidual <= velmar::kInverseTolerance); ++nStep)
    {
        const double dH = 1e-5 * (1.0 + fmax(fabs(x), fabs(y)));
        double dPx1, dPy1, dMx1, dMy1, dPx2, dPy2, dMx2, dMy2, dFx, dFy;
        if (!velmar::ForwardContinuous(chain, x + dH, y, dPx1, dPy1) ||
            !velmar::ForwardContinuous(chain, x - dH, y, dMx1, dMy1) ||
            !velmar::ForwardContinuous(chain, x, y + dH, dPx2, dPy2) ||
            !velmar::ForwardContinuous(chain, x, y - dH, dMx2, dMy2) ||
            !velmar::ForwardContinuous(chain, x, y, dFx, dFy))
            break;
        const double dJ11 = (dPx1 - dMx1) / (2.0 * dH);
        const double dJ21 = (dPy1 - dMy1) / (2.0 * dH);
        const double dJ12 = (dPx2 - dMx2) / (2.0 * dH);
        const double dJ22 = (dPy2 - dMy2) / (2.0 * dH);
        const double dDet = dJ11 * dJ22 - dJ12 * dJ21;
        if (!(dDet != 0.0) || !velmar::IsFinite(dDet))
            break;
        const double dEx = dX - dFx;
        const double dEy = dY - dFy;
        const double dNewX = x + (dJ22 * dEx - dJ12 * dEy) / dDet;
        const double dNewY = y + (dJ11 * dEy - dJ21 * dEx) / dDet;
        const double dNewResidual = Residual(chain, dNewX, dNewY, dX, dY);
        if (!(dNewResidual < dResidual))
            break;
        x = dNewX;
        y = dNewY;
        dResidual = dNewResidual;
    }
    if (!velmar::IsFinite(dResidual))
        return velmar::kInverseUndefined;
    dRawX = x;
    dRawY = y;
    return dResidual <= velmar::kInverseTolerance ? velmar::kInverseOk : velmar::kInverseImprecise;
}

VELMAR_INVERSE_INLINE velmar::EInverseResult ContinuousOf(const velmar::SContinuousChain& chain, double dX,
                                                          double dY, double& dRawX, double& dRawY)
{
    double x, y, dBound;
    if (!ClosedFormOf(chain, dX, dY, x, y, dBound))
        return velmar::kInverseUndefined;
    // Where the bound on the closed form's roundings is within the
    // tolerance, the round trip is too, and needs no check; elsewhere (near
    // the sphere's rim and the keystone horizon, where the chain is steep)
    // the check decides, and the Newton steps run only where it fails.
    if (dBound <= velmar::kInverseTolerance)
    {
        dRawX = x;
        dRawY = y;
        return velmar::kInverseOk;
    }
    return NewtonSteps(chain, dX, dY, x, y, dRawX, dRawY);
}

} // namespace

bool velmar::InverseClosedForm(const SContinuousChain& chain, double dX, double dY, double& dRawX,
                               double& dRawY, double& dBound)
{
    return ClosedFormOf(chain, dX, dY, dRawX, dRawY, dBound);
}

velmar::EInverseResult velmar::InverseContinuous(const SContinuousChain& chain, double dX, double dY,
                                                 double& dRawX, double& dRawY)
{
    return ContinuousOf(chain, dX, dY, dRawX, dRawY);
}

void velmar::InverseMaps(const SContinuousChain& chain, int nWidth, int nHeight, float* pMapX,
                         float* pMapY)
{
    if (nWidth <= 0 || nHeight <= 0)
        return;
    InverseMapRows(chain, nWidth, 0, nHeight, pMapX, pMapY);
}

uint64_t velmar::InverseMapRows(const SContinuousChain& chain, int nWidth, int nRowBegin, int nRowEnd,
                                float* pMapX, float* pMapY)
{
    uint64_t nImprecise = 0;
    if (nWidth <= 0)
        return nImprecise;
    for (int y = nRowBegin; y < nRowEnd; ++y)
    {
        size_t nIndex = static_cast<size_t>(y) * static_cast<size_t>(nWidth);
        for (int x = 0; x < nWidth; ++x, ++nIndex)
        {
            pMapX[nIndex] = -1.0f;
            pMapY[nIndex] = -1.0f;
            double dRawX, dRawY;
            const EInverseResult eResult = ContinuousOf(chain, x, y, dRawX, dRawY);
            if (eResult == kInverseUndefined)
                continue;
            if (eResult == kInverseImprecise)
                ++nImprecise;
            // Beyond the float range a point is as far outside the image as
            // -1 is.
            if (!(dRawX > -1e30 && dRawX < 1e30 && dRawY > -1e30 && dRawY < 1e30))
                continue;
            pMapX[nIndex] = static_cast<float>(dRawX);
            pMapY[nIndex] = static_cast<float>(dRawY);
        }
    }
    return nImprecise;
}
