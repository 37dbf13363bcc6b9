#include "Velmar.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

#include <string.h>

using velmar::RoundToSingle;

void velmar::DeriveKeystonePlane(const int* pKeystonePts, int nProjDistance, double dHalfDiagonal,
                                 CVector3 v3PlanePts[3], CVector3& v3Normal)
{
    const double dDistance = nProjDistance;
    for (int i = 0; i < 3; ++i)
    {
        CVector3& v3Point = v3PlanePts[i];
        v3Point.Clear();
        v3Point.x = static_cast<float>(pKeystonePts[2 * i]);
        v3Point.y = static_cast<float>(pKeystonePts[2 * i + 1]);
        // z is still 0, so this is the distance of (x, y) from the centre.
        const double dRadius = Distance(v3Point, g_v3Origin);
        // A 0 x 0 image has no half diagonal. The quotient is then the one
        // IEEE division gives, written out so that no division by zero is
        // performed: infinite off the centre, not a number at it.
        double dRatio;
        if (dHalfDiagonal != 0.0)
            dRatio = dRadius / dHalfDiagonal;
        else
            dRatio = dRadius > 0.0 ? INFINITY : NAN;
        v3Point.z = RoundToSingle(dDistance - dRatio * dDistance);
    }

    CVector3 v3Edge1 = v3PlanePts[1] - v3PlanePts[0];
    CVector3 v3Edge2 = v3PlanePts[2] - v3PlanePts[0];
    v3Normal = CrossProduct(v3Edge2, v3Edge1);
}

namespace
{

void StoreDouble(int* pStorage, int nSlot, double dValue)
{
    memcpy(pStorage + nSlot, &dValue, sizeof dValue);
}

} // namespace

void velmar::StoreKeystoneDerived(int* pStorage, int nWidth, int nHeight, int nProjDistance, const CVector3& v3A,
                                  const CVector3& v3Normal)
{
    const double dNx = v3Normal.x;
    const double dNy = v3Normal.y;
    const double dNz = v3Normal.z;
    const double dAx = v3A.x;
    const double dAy = v3A.y;
    const double dNzAz = dNz * static_cast<double>(v3A.z);
    const double dDistance = nProjDistance;
    StoreDouble(pStorage, kKeystoneNxSlot, dNx);
    StoreDouble(pStorage, kKeystoneNySlot, dNy);
    StoreDouble(pStorage, kKeystoneNzSlot, dNz);
    StoreDouble(pStorage, kKeystoneAxSlot, dAx);
    StoreDouble(pStorage, kKeystoneAySlot, dAy);
    StoreDouble(pStorage, kKeystoneNzAzSlot, dNzAz);
    StoreDouble(pStorage, kKeystoneDistanceSlot, dDistance);
    // |D| 2^-126, exact (an integer of at most 2^31 scaled by a power of 2,
    // a normal float or 0): a depth of larger magnitude gives a factor
    // below 2^126.
    const float fMinDepth = static_cast<float>(fabs(dDistance) * 0x1p-126);
    memcpy(pStorage + kKeystoneMinDepthSlot, &fMinDepth, sizeof fMinDepth);
    pStorage[kKeystoneHalfWidthSlot] = nWidth / 2;
    pStorage[kKeystoneHalfHeightSlot] = nHeight / 2;
    pStorage[kKeystoneCaseSlot] = kKeystoneGeneral;

    // An image without a size, or of more than 2^25 pixels on a side (so
    // that the ordinary case of the chain, CorrectOrdinary, can bound its
    // points), has no shortcut.
    const int nHalfWidth = nWidth / 2;
    const int nHalfHeight = nHeight / 2;
    if ((nWidth | nHeight) == 0 || nHalfWidth < -0x1000000 || nHalfWidth > 0x1000000 || nHalfHeight < -0x1000000 ||
        nHalfHeight > 0x1000000)
        return;
    if (KeystoneIsIdentity(v3Normal, v3A, nProjDistance))
    {
        pStorage[kKeystoneCaseSlot] = kKeystoneFlat;
        return;
    }
    if (v3Normal.z == 0.0f)
        return;
    // A point of the ordinary range lies within 2^31 of the centre on each
    // axis. Each operation of KeystoneHeight on values within these bounds
    // errs by at most a factor 1 + 2^-53, so |h| stays below twice dBound,
    // and the depth D - h below 2^127 where the test passes: its conversion
    // to single is then finite and the stage's test of it idle. Values that
    // are not finite fail the test.
    const double dEdge = 2147483648.0;
    const double dBound =
        (fabs(dNzAz) + (dEdge + fabs(dAy)) * fabs(dNy) + (dEdge + fabs(dAx)) * fabs(dNx)) / fabs(dNz);
    if (fabs(dDistance) + 2.0 * dBound < 0x1p126)
        pStorage[kKeystoneCaseSlot] = kKeystoneOrdinary;
}

namespace
{

// The keystone stage with every guard, for the points outside the ordinary
// case of CVelmar::Keystone. Kept out of line, so that the ordinary case
// compiles to the few registers it needs.
VELMAR_NOINLINE POINT KeystoneGuarded(int nWidth, int nHeight, const CVector3& v3Normal, const CVector3& v3A,
                                      int nProjDistance, POINT pt)
{
    const POINT pp = velmar::ScreenToDescartesOf(nWidth, nHeight, pt);
    if (velmar::KeystoneIsIdentity(v3Normal, v3A, nProjDistance) && velmar::WithinExactSingle(pp))
        return velmar::DescartesToScreenOf(nWidth, nHeight, pp);
    POINT newpp;
    if (!velmar::KeystonePoint(v3Normal, v3A, nProjDistance, pp, newpp))
        return velmar::DescartesToScreenOf(nWidth, nHeight, pp);
    return velmar::DescartesToScreenOf(nWidth, nHeight, newpp);
}

} // namespace

VELMAR_NOINLINE POINT CVelmar::Keystone(POINT pt)
{
    // The ordinary case first: a point whose frame conversions cannot
    // saturate, of an image with a size, through a plane with a height.
    // Each step is that of KeystoneGuarded without the guards that the range
    // makes idle: the conversions are plain, a point without a factor stays
    // where it is (its round trip through the frame is itself), and the
    // scaled point goes back plainly where KeystoneScaleOrdinary takes it.
    if (velmar::WithinOrdinaryRange(pt) && (m_nImageWidth | m_nImageHeight) != 0 && m_v3PlaneNormal.z != 0.0f)
    {
        const int nHalfWidth = m_nImageWidth / 2;
        const int nHalfHeight = m_nImageHeight / 2;
        POINT pp;
        pp.x = pt.x - nHalfWidth;
        pp.y = pt.y - nHalfHeight;
        // A flat plane leaves the points of the ordinary range in place,
        // exactly as the steps would (KeystoneIsIdentity).
        if (velmar::KeystoneIsIdentity(m_v3PlaneNormal, m_v3PlanePts[0], m_nProjDistance) &&
            velmar::WithinExactSingle(pp))
            return pt;
        const double h = velmar::KeystoneHeight(m_v3PlaneNormal, m_v3PlanePts[0], static_cast<double>(pp.x),
                                                static_cast<double>(pp.y));
        float fFactor;
        if (!velmar::KeystoneFactorSingle(static_cast<double>(m_nProjDistance), h, fFactor))
            return pt;
        POINT newpp;
        if (velmar::KeystoneScaleOrdinary(fFactor, pp, newpp))
        {
            newpp.x += nHalfWidth;
            newpp.y += nHalfHeight;
            return newpp;
        }
    }
    return KeystoneGuarded(m_nImageWidth, m_nImageHeight, m_v3PlaneNormal, m_v3PlanePts[0], m_nProjDistance, pt);
}
