/*
 * Runs one screen point through the spherical stage; a point the kernel refuses goes back
 * unscaled.
 */
#include "Velmar.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

#include <math.h>

POINT CVelmar::SphericalCorrection(POINT pt)
{
    const POINT pp = ScreenToDescartes(pt);
    POINT newpp;
    if (!velmar::SphericalPoint(m_nSphereRadius, pp, newpp))
        return DescartesToScreen(pp);
    return DescartesToScreen(newpp);
}
