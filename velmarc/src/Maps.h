// The remap maps over bands of rows, computed by several threads where the
// build has them, with the caller's progress callback and its cancellation.
#ifndef VELMARC_MAPS_H
#define VELMARC_MAPS_H

#include "velmarc.h"

#include "Inverse.h"

namespace velmar
{
namespace capi
{

// The maps of an image of nWidth x nHeight (both > 0) into pMapX and pMapY,
// each pixel as InverseMaps computes it, by nThreads threads (0: one per
// processor core; the calling thread is one of them). pfnProgress may be
// null. VELMAR_OK, or VELMAR_ERROR_CANCELLED when pfnProgress asked to stop
// (the maps are then partly written). The calling thread holds the
// floating-point guard; every other thread holds its own. With VELMAR_OK,
// *pnImprecise (where pnImprecise is not null) receives the number of pixels
// whose raw point InverseContinuous found only imprecisely.
int32_t ComputeMaps(const SContinuousChain& chain, int nWidth, int nHeight, float* pMapX,
                    float* pMapY, uint32_t nThreads, velmar_progress_fn pfnProgress,
                    void* pContext, uint64_t* pnImprecise);

// The threads that nThreads asks for on this machine, as ComputeMaps counts
// them (at least 1).
uint32_t MapsThreadCount(uint32_t nThreads);

} // namespace capi
} // namespace velmar

#endif
