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

// Fits the stages of nStages (VELMAR_STAGE_ bits) to pPairs[0..nCount),
// starting from start (whose image size, projection distance, shear and
// scale the result keeps). Returns VELMAR_OK with the fitted values in
// fitted and the figures in result, or VELMAR_ERROR_FIT_INPUT when the pairs
// and the start allow no fit. Throws std::bad_alloc.
int32_t FitPairs(const velmar_pair* pPairs, size_t nCount, uint32_t nStages,
                 const velmar_parameters& start, velmar_parameters& fitted, velmar_fit_result& result);

} // namespace velmar

#endif
