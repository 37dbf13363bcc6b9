// Remap maps that agree with CoordCorrect: for every corrected pixel, an
// integer raw pixel whose CoordCorrect result is that pixel.
//
// C headers only: this is part of the library's sources.
#ifndef VELMAR_EXACT_MAPS_H
#define VELMAR_EXACT_MAPS_H

#include "Inverse.h"
#include "Velmar.h"

#include <stddef.h>

namespace velmar
{

// The largest side of an image whose exact maps can be made: every pixel
// coordinate is then exact in single precision.
const int kExactMapsMaxSide = 1 << 24;

// The exact maps of velmar's image, nWidth x nHeight pixels (both from 1 to
// kExactMapsMaxSide): pMapX[i] and pMapY[i], i = y * nWidth + x, receive the
// raw pixel of the image (0 <= rx < nWidth, 0 <= ry < nHeight) whose
// CoordCorrect result is the corrected pixel (x, y); where several raw
// pixels give it, the one nearest to the continuous inverse of (x, y)
// (InverseContinuous; squared distances compared in single precision, ties to the
// first raw pixel in row order, as also where the continuous inverse has
// no value); -1 and -1 where no raw pixel of the image gives it. Raw points
// outside the image are never sources: a resampled image has nothing there.
//
// Every raw pixel is corrected once, in rows; each one that lands inside
// the image is weighed against the pixel's best so far with one continuous
// inverse. pDistance is scratch of nWidth * nHeight floats, pRow of nWidth
// points.
void ExactMaps(const CVelmar& velmar, const SContinuousChain& chain, int nWidth, int nHeight,
               float* pMapX, float* pMapY, float* pDistance, POINT* pRow);

} // namespace velmar

#endif
