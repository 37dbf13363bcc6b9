/*
 * Inverts the integer correction by running it forward: raw rows are corrected one at a time, and
 * each result inside the image competes for the corrected pixel it hits. The continuous inverse
 * only ranks the competitors and never supplies a map value. The winning squared distance stays in
 * pDistance across rows, so scan order settles ties.
 */
#include "ExactMaps.h"

#include "VelmarArray.h"
#include "VelmarCore.h"
#include "VelmarPrivate.h"

#include <math.h>

void velmar::ExactMaps(const CVelmar& velmar, const SContinuousChain& chain, int nWidth, int nHeight,
                       float* pMapX, float* pMapY, float* pDistance, POINT* pRow)
{
    // Returns with the maps and scratch untouched.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kExactMapsMaxSide || nHeight > kExactMapsMaxSide)
        return;
    // Widened before multiplying: two sides of 2^24 give 2^48, beyond a 32-bit int.
    const size_t nPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    for (size_t i = 0; i < nPixels; ++i)
    {
        pMapX[i] = -1.0f;
        pMapY[i] = -1.0f;
        // No source yet; a distance is never negative.
        pDistance[i] = -1.0f;
    }
    for (int nRawY = 0; nRawY < nHeight; ++nRawY)
    {
        for (int nRawX = 0; nRawX < nWidth; ++nRawX)
        {
            pRow[nRawX].x = nRawX;
            pRow[nRawX].y = nRawY;
        }
        // Overwrites the raw points in place; the raw x survives as the loop index, the raw y as
        // nRawY.
        CVelmarCore::CorrectArray(velmar, pRow, pRow, static_cast<size_t>(nWidth));
        for (int nRawX = 0; nRawX < nWidth; ++nRawX)
        {
            const int x = pRow[nRawX].x;
            const int y = pRow[nRawX].y;
            if (x < 0 || x >= nWidth || y < 0 || y >= nHeight)
                continue;
            const size_t nIndex = static_cast<size_t>(y) * static_cast<size_t>(nWidth) + static_cast<size_t>(x);
            // The squared distance to the continuous inverse; infinite where
            // it has none, so that the first raw pixel in row order stays.
            float fDistance = INFINITY;
            double dInverseX, dInverseY;
            if (InverseContinuous(chain, x, y, dInverseX, dInverseY) != kInverseUndefined)
            {
                const double dDx = nRawX - dInverseX;
                const double dDy = nRawY - dInverseY;
                const double dDistance = dDx * dDx + dDy * dDy;
                // A NaN or huge distance fails this test and stays infinite, keeping the float
                // conversion in range.
                if (dDistance < 1e30)
                    fDistance = static_cast<float>(dDistance);
            }
            // A negative entry accepts even an infinite distance. With 0.25 stored, another 0.25
            // is skipped and 0.04 replaces it.
            if (pDistance[nIndex] >= 0.0f && !(fDistance < pDistance[nIndex]))
                continue;
            pDistance[nIndex] = fDistance;
            pMapX[nIndex] = static_cast<float>(nRawX);
            pMapY[nIndex] = static_cast<float>(nRawY);
        }
    }
}
