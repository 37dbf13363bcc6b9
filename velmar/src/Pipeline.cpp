#include "Velmar.h"
#include "VelmarCore.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

POINT CVelmar::CoordCorrect(POINT pt)
{
    const velmar::CFloatEnvGuard guard;
    // The keystone stage alone, in its ordinary case, inline from the values
    // that loading derived into the keystone array; everything else in
    // CVelmarCore::CorrectStages, whose registers are then saved only where
    // it runs.
    POINT ptOut;
    // Widened to double, so negative zero counts as 0.
    if (m_pKeystonePts != nullptr && static_cast<double>(m_fRotateAngle) == 0.0 && m_nSphereRadius == 0 &&
        velmar::KeystoneLoaded(m_pKeystonePts, pt, ptOut))
        return ptOut;
    return CVelmarCore::CorrectStages(*this, pt);
}

VELMAR_NOINLINE POINT CVelmarCore::CorrectStages(CVelmar& velmar, POINT pt)
{
    // The ordinary case first, in the Descartes frame throughout; every
    // other point goes through the stages with their guards.
    POINT ptOut;
    if (velmar.m_pKeystonePts != nullptr &&
        velmar::CorrectOrdinary(velmar.m_pKeystonePts, velmar.m_fRotateAngle, velmar.m_nSphereRadius, pt, ptOut))
        return ptOut;
    POINT pp = pt;
    // Widened to double, so negative zero counts as 0.
    if (static_cast<double>(velmar.m_fRotateAngle) != 0.0)
        pp = velmar.RotateOp(pp);
    if (velmar.m_nSphereRadius != 0)
        pp = velmar.SphericalCorrection(pp);
    if (velmar.m_pKeystonePts != nullptr)
        pp = velmar.Keystone(pp);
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
