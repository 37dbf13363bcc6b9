/*
 * Copies the settings into a library object once, at construction, then runs each point through
 * the library's traced correction on that object, so every point meets the same configuration.
 */
#include "SaturationCheck.h"

#include "VelmarCore.h"

namespace velmar
{
namespace tool
{

CSaturationCheck::CSaturationCheck(const SSettings& settings)
{
    SParameters params;
    params.nImageWidth = settings.nWidth;
    params.nImageHeight = settings.nHeight;
    params.fRotateAngle = settings.fAngle;
    params.nSphereRadius = settings.nRadius;
    params.nProjDistance = settings.nDistance;
    // Three points as x, y pairs, so the order must be kept.
    for (int i = 0; i < 6; ++i)
        params.nKeystonePts[i] = settings.nKeystone[i];
    params.fShearX = settings.fShearX;
    params.fShearY = settings.fShearY;
    params.fScaleX = settings.fScaleX;
    params.fScaleY = settings.fScaleY;
    CVelmarCore::SetParameters(m_velmar, params);
}

POINT CSaturationCheck::Trace(const POINT& pt, bool& bSaturated) const
{
    // The flag is passed on without being reset here; Saturates starts it at false.
    return CVelmarCore::CorrectTraced(m_velmar, pt, bSaturated);
}

} // namespace tool
} // namespace velmar
