#include "Velmar.h"
#include "VelmarPrivate.h"

#include <math.h>

POINT CVelmar::SphericalCorrection(POINT pt)
{
    const POINT pp = ScreenToDescartes(pt);
    const double r = sqrt(static_cast<double>(velmar::SumOfSquares(pp.x, pp.y)));

    // The centre is the limit of d / r = 1: it stays in place.
    if (r == 0.0)
        return DescartesToScreen(pp);

    const double dRadius = m_nSphereRadius;
    const double dAbsRadius = fabs(dRadius);
    double d;
    if (r <= dAbsRadius)
    {
        d = asin(r / dRadius) * dRadius;
    }
    else
    {
        // Past the rim the arc sine has no value; the mapping goes on with
        // slope 1 from the rim's image |R| asin(1), continuous and monotone.
        d = dAbsRadius * asin(1.0) + (r - dAbsRadius);
    }

    // Both quotients are finite (r > 0, d finite), so the pair always
    // truncates; out of range it saturates.
    POINT newpp;
    if (!velmar::TruncPairToInt((static_cast<double>(pp.x) * d) / r,
                                (static_cast<double>(pp.y) * d) / r, newpp))
        return DescartesToScreen(pp);
    return DescartesToScreen(newpp);
}
