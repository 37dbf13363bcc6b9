#include "Velmar.h"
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
    const CVector3& v3Normal = m_v3PlaneNormal;
    const CVector3& v3A = m_v3PlanePts[0];
    const double dDistance = m_nProjDistance;

    // Where the plane, the depth or the scaled point has no finite value (the
    // keystone points on one line, the zero plane of an object that never
    // derived one, the plane reaching the projection point) the point stays.
    if (v3Normal.z == 0.0f)
        return DescartesToScreen(pp);

    // The plane through A with normal N, solved for z, in this order.
    double t = static_cast<double>(v3Normal.z) * static_cast<double>(v3A.z);
    t = t - (static_cast<double>(pp.y) - static_cast<double>(v3A.y)) * static_cast<double>(v3Normal.y);
    t = t - (static_cast<double>(pp.x) - static_cast<double>(v3A.x)) * static_cast<double>(v3Normal.x);
    const double h = t / static_cast<double>(v3Normal.z);

    // Depth and factor are single-precision values; the results depend on it.
    // A height that is not finite gives a depth that is not finite either.
    float fDepth;
    if (!velmar::RoundToFiniteSingle(dDistance - h, fDepth) || fDepth == 0.0f)
        return DescartesToScreen(pp);
    float fFactor;
    if (!velmar::RoundToFiniteSingle(dDistance / static_cast<double>(fDepth), fFactor))
        return DescartesToScreen(pp);

    CVector3 v3NewP = CVector3(static_cast<float>(pp.x), static_cast<float>(pp.y), 0.0f) * fFactor;
    POINT newpp;
    if (!velmar::TruncPairToInt(v3NewP.x, v3NewP.y, newpp))
        return DescartesToScreen(pp);
    return DescartesToScreen(newpp);
}
