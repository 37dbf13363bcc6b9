/*
 * Carries a fit between the C interface's plain structures and the fitting component's C++ types.
 * Pairs, options and the starting parameters are copied in, the component does the work, and its
 * configuration, statistics and messages are copied back into the caller's structures. Stage bits,
 * value bits and problem numbers pass through unchanged, which holds only because assertions at
 * compile time tie the two sets of numbers together. No exception is caught here, so a failed
 * allocation reaches the caller.
 */
#include "FitBridge.h"

#include "VelmarFit.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// The fit's mask of poorly determined values is copied as it is into the result, so a bit that
// differed between the two headers would name the wrong value. The assertion stops the build
// instead.
static_assert(VELMAR_FIT_VALUE_ANGLE == velmar::fit::kValueAngle && VELMAR_FIT_VALUE_RADIUS == velmar::fit::kValueRadius &&
                  VELMAR_FIT_VALUE_KEYSTONE_HEIGHT == velmar::fit::kValueKeystoneHeight &&
                  VELMAR_FIT_VALUE_KEYSTONE_TILT_X == velmar::fit::kValueKeystoneTiltX &&
                  VELMAR_FIT_VALUE_KEYSTONE_TILT_Y == velmar::fit::kValueKeystoneTiltY,
              "the fitted values' bits are the fitting component's");
static_assert(velmar::kFitStages == static_cast<uint32_t>(velmar::fit::kStageAll) &&
                  VELMAR_STAGE_ROTATION == velmar::fit::kStageRotation &&
                  VELMAR_STAGE_SPHERICAL == velmar::fit::kStageSpherical &&
                  VELMAR_STAGE_KEYSTONE == velmar::fit::kStageKeystone,
              "the fit's stage bits are the C interface's");

namespace
{

// Keeps the caller's order, on which the residuals depend: entry i of the result belongs to
// pPairs[i].
std::vector<velmar::fit::SPair> FitPairsOf(const velmar_pair* pPairs, size_t nCount)
{
    std::vector<velmar::fit::SPair> vecPairs(nCount);
    for (size_t i = 0; i < nCount; ++i)
    {
        vecPairs[i].nX = pPairs[i].x;
        vecPairs[i].nY = pPairs[i].y;
        vecPairs[i].dX = pPairs[i].target_x;
        vecPairs[i].dY = pPairs[i].target_y;
    }
    return vecPairs;
}

// The context is the caller's options structure, which brings both the callback and the callback's
// own context. It is installed only when options.progress is not null, so that is not tested again
// here.
bool Progress(void* pContext, std::uint64_t nDone, std::uint64_t nTotal)
{
    const velmar_fit_options& options = *static_cast<const velmar_fit_options*>(pContext);
    return options.progress(options.progress_context, nDone, nTotal) != 0;
}

} // namespace

int32_t velmar::FitPairs(const velmar_pair* pPairs, size_t nCount, const velmar_fit_options& fitOptions,
                         const velmar_parameters& start, velmar_parameters& fitted,
                         velmar_fit_result& result, size_t nResultSize)
{
    const std::vector<fit::SPair> vecPairs = FitPairsOf(pPairs, nCount);
    fit::SFitOptions options;
    options.nImageWidth = start.width;
    options.nImageHeight = start.height;
    // The C interface's stage bits are those of the fitting component.
    options.nStages = fitOptions.stages;
    options.bRobust = (fitOptions.flags & VELMAR_FIT_ROBUST) != 0;
    if (fitOptions.progress != nullptr)
    {
        options.pfnProgress = Progress;
        // The cast only serves the type of the context pointer; Progress reads the structure as
        // const. It stays valid because the caller's options outlive the call to Fit.
        options.pProgressContext = const_cast<velmar_fit_options*>(&fitOptions);
    }
    // Without a start the values below are still filled in, but flagged as not to be used. The
    // image size counts either way, as it was set in the options above.
    options.bHasStart = (fitOptions.flags & VELMAR_FIT_NO_START) == 0;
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
    // On failure the function returns before it writes anything, so fitted, result and the
    // caller's arrays keep what they held.
    if (!fit::Fit(vecPairs, options, fitResult, strError))
        return fitResult.bCancelled ? VELMAR_ERROR_CANCELLED : VELMAR_ERROR_FIT_INPUT;

    const fit::SConfiguration& configuration = fitResult.configuration;
    // Members that the fit does not know, such as the structure's size, are taken over from start;
    // the assignments after this replace the rest.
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
    velmar_fit_result full;
    std::memset(&full, 0, sizeof full);
    // The whole structure is copied over the caller's at the end, so the size the caller stored
    // has to be carried along or it would become 0.
    full.struct_size = result.struct_size;
    full.rms = fitResult.dRms;
    full.max = fitResult.dMax;
    full.rms_before = fitResult.dRmsBefore;
    full.max_before = fitResult.dMaxBefore;
    full.evaluations = fitResult.nEvaluations;
    const fit::SDeterminacy& determinacy = fitResult.determinacy;
    full.std_angle = determinacy.dStdAngle;
    full.std_radius = determinacy.dStdRadius;
    for (int i = 0; i < 6; ++i)
        full.std_keystone[i] = determinacy.dStdKeystone[i];
    full.position_uncertainty_max = determinacy.dPositionMax;
    full.uncertain_x = determinacy.nWorstX;
    full.uncertain_y = determinacy.nWorstY;
    full.residual_scale = fitResult.dResidualScale;
    full.coverage = fitResult.dCoverage;
    full.outlier_count = static_cast<uint32_t>(std::min<size_t>(fitResult.vecOutliers.size(), UINT32_MAX));
    if (determinacy.bUncertain)
    {
        // Set only together with the warning, so a result without it shows no poor values.
        full.poorly_determined = determinacy.nPoor;
        full.warnings |= VELMAR_FIT_WARNING_UNCERTAIN;
    }
    if (fitResult.dCoverage < fit::kCoverageWarning)
        full.warnings |= VELMAR_FIT_WARNING_COVERAGE;
    if (!fitResult.vecOutliers.empty())
        full.warnings |= VELMAR_FIT_WARNING_OUTLIERS;
    // Leaves one byte for the terminating zero; a longer message is cut.
    const size_t nMessage = std::min(determinacy.strMessage.size(), sizeof full.message - 1);
    std::memcpy(full.message, determinacy.strMessage.data(), nMessage);
    full.message[nMessage] = '\0';
    // Copies only as much as both sides have. A caller with a shorter structure gets its leading
    // fields and nothing is written past its end; with a longer one the bytes beyond stay as they
    // were.
    std::memcpy(&result, &full, std::min(nResultSize, sizeof full));

    // Writes no more than the capacity, while outlier_count tells the full number: 5 outliers with
    // room for 3 give three entries and a count of 5.
    if (fitOptions.outliers != nullptr)
        for (size_t i = 0; i < fitResult.vecOutliers.size() && i < fitOptions.outlier_capacity; ++i)
            fitOptions.outliers[i] = fitResult.vecOutliers[i];
    // Has no capacity of its own: the array must have room for one value for each of the nCount
    // pairs.
    if (fitOptions.residuals != nullptr)
        for (size_t i = 0; i < nCount; ++i)
            fitOptions.residuals[i] = fitResult.vecResiduals[i];
    // Decided last, after all results are written, so a caller who gets VELMAR_ERROR_FIT_UNCERTAIN
    // still has the fitted parameters and can see how uncertain they are.
    return determinacy.bUncertain && (fitOptions.flags & VELMAR_FIT_ALLOW_UNCERTAIN) == 0
               ? VELMAR_ERROR_FIT_UNCERTAIN
               : VELMAR_OK;
}

void velmar::CheckPairs(int32_t nWidth, int32_t nHeight, const velmar_pair* pPairs, size_t nCount,
                        uint32_t nStages, velmar_fit_input& check)
{
    // Only the size and the stages are set; everything else keeps the component's defaults, as no
    // fit is run.
    fit::SFitOptions options;
    options.nImageWidth = nWidth;
    options.nImageHeight = nHeight;
    options.nStages = nStages;
    const fit::SInputCheck input = fit::CheckInput(FitPairsOf(pPairs, nCount), options);
    // The problems are numbered as the fitting component's.
    static_assert(fit::kInputBadSize == VELMAR_FIT_INPUT_BAD_SIZE && fit::kInputNoStages == VELMAR_FIT_INPUT_NO_STAGES &&
                      fit::kInputTooFewPairs == VELMAR_FIT_INPUT_TOO_FEW_PAIRS &&
                      fit::kInputNotFinite == VELMAR_FIT_INPUT_NOT_FINITE &&
                      fit::kInputTargetsEqual == VELMAR_FIT_INPUT_TARGETS_EQUAL &&
                      fit::kInputConflict == VELMAR_FIT_INPUT_CONFLICT &&
                      fit::kInputOutsideImage == VELMAR_FIT_INPUT_OUTSIDE_IMAGE,
                  "the problems' numbers");
    check.problem = static_cast<int32_t>(input.eProblem);
    check.pair = input.nPair;
    check.other = input.nOther;
    const size_t nMessage = std::min(input.strMessage.size(), sizeof check.message - 1);
    std::memcpy(check.message, input.strMessage.data(), nMessage);
    check.message[nMessage] = '\0';
}

void velmar::FlatKeystone(velmar_parameters& params)
{
    // The fit's own plane of a configuration that changes nothing, which
    // reads the image size and the distance only.
    fit::SConfiguration configuration;
    configuration.nImageWidth = params.width;
    configuration.nImageHeight = params.height;
    configuration.nProjDistance = params.projection_distance;
    fit::FlattenKeystone(configuration);
    // The distance is read back along with the points, because flattening may have changed it and
    // the points belong to that distance. The other parameters stay as they are.
    params.projection_distance = configuration.nProjDistance;
    for (int i = 0; i < 6; ++i)
        params.keystone[i] = configuration.nKeystonePts[i];
}
