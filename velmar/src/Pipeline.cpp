#include "Velmar.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

POINT CVelmar::CoordCorrect(POINT pt)
{
    const velmar::CFloatEnvGuard guard;
    POINT pp = pt;
    // Widened to double, so negative zero counts as 0.
    if (static_cast<double>(m_fRotateAngle) != 0.0)
        pp = RotateOp(pp);
    if (m_nSphereRadius != 0)
        pp = SphericalCorrection(pp);
    // The keystone stage's ordinary case inline, from the values that
    // loading derived into the keystone array; the rest in the stage.
    if (m_pKeystonePts != nullptr && !velmar::KeystoneLoaded(m_pKeystonePts, pp, pp))
        pp = Keystone(pp);
    return pp;
}

POINT CVelmar::RotateOp(POINT pt)
{
    // The matrix first: the sine and cosine depend on the angle alone, and
    // the less is kept across their call, the less is saved and restored.
    double dRotMatrix[4];
    velmar::RotationMatrix(m_fRotateAngle, dRotMatrix);

    const POINT pp = ScreenToDescartes(pt);
    POINT newpp;
    if (!velmar::RotatePoint(dRotMatrix, pp, newpp))
        return DescartesToScreen(pp);
    return DescartesToScreen(newpp);
}
