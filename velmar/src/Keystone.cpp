#include "Velmar.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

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

POINT CVelmar::Keystone(POINT pt)
{
    const POINT pp = ScreenToDescartes(pt);
    // A flat plane leaves the points of the ordinary range in place, exactly
    // as the steps below would (KeystoneIsIdentity).
    if (velmar::KeystoneIsIdentity(m_v3PlaneNormal, m_v3PlanePts[0], m_nProjDistance) &&
        velmar::WithinExactSingle(pp))
        return DescartesToScreen(pp);
    POINT newpp;
    if (!velmar::KeystonePoint(m_v3PlaneNormal, m_v3PlanePts[0], m_nProjDistance, pp, newpp))
        return DescartesToScreen(pp);
    return DescartesToScreen(newpp);
}
