// Fitting for the C interface: the fitting component (fit/) called with the
// C interface's records. It needs the C++ standard library, so it is built
// only where there is one (not in the MSVC-ABI build); this header itself
// uses the C headers only, so that VelmarC.cpp may include it everywhere.
#ifndef VELMARC_FIT_BRIDGE_H
#define VELMARC_FIT_BRIDGE_H

#include "velmarc.h"

#include <stddef.h>

namespace velmar
{

// The stage bits a fit takes (velmar_fit_with, velmar_fit_check); others are
// refused as VELMAR_ERROR_FLAGS.
const uint32_t kFitStages = VELMAR_STAGE_ROTATION | VELMAR_STAGE_SPHERICAL | VELMAR_STAGE_KEYSTONE;

// Fits pPairs[0..nCount) with options (stages, flags, progress, the outlier
// and residual arrays), starting from start (whose image size, projection
// distance, shear and scale the result keeps). Returns VELMAR_OK or, with
// result filled as well, VELMAR_ERROR_FIT_UNCERTAIN, the fitted values in
// fitted; VELMAR_ERROR_FIT_INPUT when the pairs and the start allow no fit;
// VELMAR_ERROR_CANCELLED. result is filled up to nResultSize bytes (its
// struct_size). Throws std::bad_alloc.
int32_t FitPairs(const velmar_pair* pPairs, size_t nCount, const velmar_fit_options& options,
                 const velmar_parameters& start, velmar_parameters& fitted, velmar_fit_result& result,
                 size_t nResultSize);

// The input check of the fit (velmar_fit_check past its argument checks):
// the first problem of the pairs for stages on a nWidth x nHeight image,
// into check (all of it but struct_size). Throws std::bad_alloc.
void CheckPairs(int32_t nWidth, int32_t nHeight, const velmar_pair* pPairs, size_t nCount, uint32_t nStages,
                velmar_fit_input& check);

// The level keystone plane of the fit for params' image size and projection
// distance (velmar_flat_keystone): its points, and a distance of 0 made 1000.
void FlatKeystone(velmar_parameters& params);

} // namespace velmar

#endif
