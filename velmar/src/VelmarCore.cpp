#include "VelmarCore.h"
#include "VelmarFloatEnv.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

// Reads the defaults off a newly constructed object, so the constructor stays their one source:
// both scales 1, the rest 0.
void velmar::DefaultParameters(SParameters& params)
{
    const CVelmar velmar;
    CVelmarCore::GetParameters(velmar, params);
}

void CVelmarCore::GetParameters(const CVelmar& velmar, velmar::SParameters& params)
{
    params.nImageWidth = velmar.m_nImageWidth;
    params.nImageHeight = velmar.m_nImageHeight;
    params.fRotateAngle = velmar.m_fRotateAngle;
    params.nSphereRadius = velmar.m_nSphereRadius;
    params.nProjDistance = velmar.m_nProjDistance;
    // A missing array reads as zeros, so the struct cannot tell it from an array of zeros. Passing
    // the result to SetParameters therefore switches the keystone stage on for an object that had
    // none.
    for (int i = 0; i < velmar::kKeystoneSlots; ++i)
        params.nKeystonePts[i] = velmar.m_pKeystonePts != nullptr ? velmar.m_pKeystonePts[i] : 0;
    params.fShearX = velmar.m_fShearX;
    params.fShearY = velmar.m_fShearY;
    params.fScaleX = velmar.m_fScaleX;
    params.fScaleY = velmar.m_fScaleY;
}

void CVelmarCore::GetDerived(const CVelmar& velmar, velmar::SDerived& derived)
{
    // The same tests as CoordCorrect makes.
    derived.bRotation = static_cast<double>(velmar.m_fRotateAngle) != 0.0;
    derived.bSpherical = velmar.m_nSphereRadius != 0;
    derived.bKeystone = velmar.m_pKeystonePts != nullptr;
    // Copied as last derived; nothing is recomputed here.
    derived.dHalfDiagonal = velmar.m_dHalfDiagonal;
    for (int i = 0; i < 3; ++i)
        derived.v3PlanePts[i] = velmar.m_v3PlanePts[i];
    derived.v3PlaneNormal = velmar.m_v3PlaneNormal;
}

void CVelmarCore::SetParameters(CVelmar& velmar, const velmar::SParameters& params)
{
    // Allocated first, so that a failure leaves the object as it was.
    int* pKeystonePts = new int[velmar::kKeystoneStorage]();
    for (int i = 0; i < velmar::kKeystoneSlots; ++i)
        pKeystonePts[i] = params.nKeystonePts[i];

    delete velmar.m_pParaReader;
    velmar.m_pParaReader = nullptr;
    delete[] velmar.m_pKeystonePts;
    velmar.m_pKeystonePts = pKeystonePts;

    velmar.m_nImageWidth = params.nImageWidth;
    velmar.m_nImageHeight = params.nImageHeight;
    velmar.m_fRotateAngle = params.fRotateAngle;
    velmar.m_nSphereRadius = params.nSphereRadius;
    velmar.m_nProjDistance = params.nProjDistance;
    velmar.m_fShearX = params.fShearX;
    velmar.m_fShearY = params.fShearY;
    velmar.m_fScaleX = params.fScaleX;
    velmar.m_fScaleY = params.fScaleY;

    velmar.m_dHalfDiagonal = velmar::HalfDiagonal(velmar.m_nImageWidth, velmar.m_nImageHeight);
    velmar::DeriveKeystonePlane(pKeystonePts, velmar.m_nProjDistance, velmar.m_dHalfDiagonal,
                                velmar.m_v3PlanePts, velmar.m_v3PlaneNormal);
    velmar::StoreKeystoneDerived(pKeystonePts, velmar.m_nImageWidth, velmar.m_nImageHeight, velmar.m_nProjDistance,
                                 velmar.m_v3PlanePts[0], velmar.m_v3PlaneNormal);
}

POINT CVelmarCore::CorrectTraced(const CVelmar& velmar, POINT pt, bool& bSaturated)
{
    // CoordCorrect's stages in its order and with its tests, each from the
    // screen frame and back, the kernels reporting to the flag.
    const velmar::CFloatEnvGuard guard;
    // One flag serves all stages, so the result tells that something saturated but not where.
    velmar::SSaturationFlag sink;
    const int nWidth = velmar.m_nImageWidth;
    const int nHeight = velmar.m_nImageHeight;
    POINT pp = pt;
    if (static_cast<double>(velmar.m_fRotateAngle) != 0.0)
    {
        double dRotMatrix[4];
        velmar::RotationMatrix(velmar.m_fRotateAngle, dRotMatrix);
        const POINT ppDescartes = velmar::ScreenToDescartesOf(nWidth, nHeight, pp, sink);
        POINT newpp;
        if (!velmar::RotatePoint(dRotMatrix, ppDescartes, newpp, sink))
            newpp = ppDescartes;
        // Returning to the screen frame between stages is not redundant: a conversion that
        // saturates is not undone by the next one.
        pp = velmar::DescartesToScreenOf(nWidth, nHeight, newpp, sink);
    }
    if (velmar.m_nSphereRadius != 0)
    {
        const POINT ppDescartes = velmar::ScreenToDescartesOf(nWidth, nHeight, pp, sink);
        POINT newpp;
        if (!velmar::SphericalPoint(velmar.m_nSphereRadius, ppDescartes, newpp, sink))
            newpp = ppDescartes;
        pp = velmar::DescartesToScreenOf(nWidth, nHeight, newpp, sink);
    }
    if (velmar.m_pKeystonePts != nullptr)
    {
        const POINT ppDescartes = velmar::ScreenToDescartesOf(nWidth, nHeight, pp, sink);
        POINT newpp;
        if (!velmar::KeystonePoint(velmar.m_v3PlaneNormal, velmar.m_v3PlanePts[0], velmar.m_nProjDistance,
                                   ppDescartes, newpp, sink))
            newpp = ppDescartes;
        pp = velmar::DescartesToScreenOf(nWidth, nHeight, newpp, sink);
    }
    bSaturated = sink.bSaturated;
    return pp;
}

// The object keeps ownership: the pointer dies with the next load, SetParameters, assignment to
// the object or its destruction. Null for a copy or after a failed load.
COrvane* CVelmarCore::Reader(const CVelmar& velmar)
{
    return velmar.m_pParaReader;
}
