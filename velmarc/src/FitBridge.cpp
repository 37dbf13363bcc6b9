/*
 * Translates a fit request from the C interface's structs into the fitting component's types, runs
 * the fit and copies the outcome back, without touching a handle.
 */
#include "FitBridge.h"

#include "VelmarFit.h"

#include <string>
#include <vector>

// fitted and result are written only after a successful fit, so on failure both keep what they
// held.
int32_t velmar::FitPairs(const velmar_pair* pPairs, size_t nCount, uint32_t nStages,
                         const velmar_parameters& start, velmar_parameters& fitted,
                         velmar_fit_result& result)
{
    // Throws std::bad_alloc, or std::length_error for an nCount beyond the vector's limit; nothing
    // here catches either. With nCount 0, pPairs is never read and Fit gets an empty vector.
    std::vector<fit::SPair> vecPairs(nCount);
    for (size_t i = 0; i < nCount; ++i)
    {
        vecPairs[i].nX = pPairs[i].x;
        vecPairs[i].nY = pPairs[i].y;
        vecPairs[i].dX = pPairs[i].target_x;
        vecPairs[i].dY = pPairs[i].target_y;
    }
    fit::SFitOptions options;
    options.nImageWidth = start.width;
    options.nImageHeight = start.height;
    // The C interface's stage bits are those of the fitting component.
    options.nStages = nStages;
    options.bHasStart = true;
    // The same size as in options above, so the two cannot disagree.
    options.start.nImageWidth = start.width;
    options.start.nImageHeight = start.height;
    options.start.fRotateAngle = start.rotation;
    options.start.nSphereRadius = start.sphere_radius;
    options.start.nProjDistance = start.projection_distance;
    for (int i = 0; i < 6; ++i)
        options.start.nKeystonePts[i] = start.keystone[i];
    options.start.fShearX = start.shear_x;
    options.start.fShearY = start.shear_y;
    options.start.fScaleX = start.scale_x;
    options.start.fScaleY = start.scale_y;

    fit::SFitResult fitResult;
    std::string strError;
    // The text in strError is dropped; the caller learns only the status.
    if (!fit::Fit(vecPairs, options, fitResult, strError))
        return VELMAR_ERROR_FIT_INPUT;

    const fit::SConfiguration& configuration = fitResult.configuration;
    // Carries over struct_size, which no assignment below sets.
    fitted = start;
    fitted.width = configuration.nImageWidth;
    fitted.height = configuration.nImageHeight;
    fitted.rotation = configuration.fRotateAngle;
    fitted.sphere_radius = configuration.nSphereRadius;
    fitted.projection_distance = configuration.nProjDistance;
    for (int i = 0; i < 6; ++i)
        fitted.keystone[i] = configuration.nKeystonePts[i];
    fitted.shear_x = configuration.fShearX;
    fitted.shear_y = configuration.fShearY;
    fitted.scale_x = configuration.fScaleX;
    fitted.scale_y = configuration.fScaleY;
    // result.struct_size stays as the caller left it.
    result.rms = fitResult.dRms;
    result.max = fitResult.dMax;
    result.rms_before = fitResult.dRmsBefore;
    result.max_before = fitResult.dMaxBefore;
    result.evaluations = fitResult.nEvaluations;
    return VELMAR_OK;
}
