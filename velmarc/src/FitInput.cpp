// The fit's helpers for hosts that make parameter files: its check of the
// pairs and its level keystone plane. Built everywhere; a build without
// fitting (the MSVC-ABI one) answers VELMAR_ERROR_NOT_AVAILABLE.
#include "velmarc.h"

#include "FitBridge.h"
#include "VelmarFloatEnv.h"

#include <string.h>

int32_t VELMAR_CALL velmar_fit_check(int32_t width, int32_t height, const velmar_pair* pairs, size_t n,
                                     uint32_t stages, velmar_fit_input* out)
{
    if (out == nullptr || (pairs == nullptr && n > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(velmar_fit_input))
        return VELMAR_ERROR_STRUCT_SIZE;
    if ((stages & ~velmar::kFitStages) != 0)
        return VELMAR_ERROR_FLAGS;
#ifdef VELMARC_HAVE_FIT
    try
    {
        velmar_fit_input check;
        memset(&check, 0, sizeof check);
        check.struct_size = sizeof check;
        velmar::CheckPairs(width, height, pairs, n, stages, check);
        *out = check;
        return VELMAR_OK;
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
#else
    (void)width;
    (void)height;
    return VELMAR_ERROR_NOT_AVAILABLE;
#endif
}

int32_t VELMAR_CALL velmar_flat_keystone(velmar_parameters* params)
{
    if (params == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (params->struct_size != sizeof(velmar_parameters))
        return VELMAR_ERROR_STRUCT_SIZE;
#ifdef VELMARC_HAVE_FIT
    try
    {
        // The plane is chosen by the library's own lift of candidate points.
        const velmar::CFloatEnvGuard guard;
        velmar::FlatKeystone(*params);
        return VELMAR_OK;
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
#else
    return VELMAR_ERROR_NOT_AVAILABLE;
#endif
}

int32_t VELMAR_CALL velmar_identity_parameters(int32_t width, int32_t height, velmar_parameters* out)
{
    if (out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(velmar_parameters))
        return VELMAR_ERROR_STRUCT_SIZE;
    velmar_parameters params;
    memset(&params, 0, sizeof params);
    params.struct_size = sizeof params;
    params.width = width;
    params.height = height;
    // 0: velmar_flat_keystone puts the fit's default distance in.
    params.projection_distance = 0;
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    const int32_t nStatus = velmar_flat_keystone(&params);
    if (nStatus == VELMAR_OK)
        *out = params;
    return nStatus;
}
