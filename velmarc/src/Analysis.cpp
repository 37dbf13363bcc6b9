#include "Analysis.h"

#include <math.h>

namespace
{

const uint64_t kMaxSumOfSquares = 2147483647u;

// Heights within this fraction of D below D count as reaching it: the
// library's single-precision plane may reach D where the double one misses it
// by rounding.
const double kReachTolerance = 1e-9;

uint64_t SumOfSquares64(int64_t nX, int64_t nY)
{
    // Each coordinate is at most 2^31 in magnitude, so each square fits and
    // the sum stays below 2^63.
    return static_cast<uint64_t>(nX * nX) + static_cast<uint64_t>(nY * nY);
}

bool IsFiniteValue(double dValue)
{
    return dValue - dValue == 0.0;
}

} // namespace

void velmar::Analyse(const SParameters& params, SAnalysis& analysis)
{
    CVelmar velmar;
    CVelmarCore::SetParameters(velmar, params);
    SDerived derived;
    CVelmarCore::GetDerived(velmar, derived);
    Analyse(params, derived, analysis);
}

void velmar::Analyse(const SParameters& params, const SDerived& derived, SAnalysis& analysis)
{
    analysis = SAnalysis();
    analysis.dMinFactor = 1.0;
    analysis.dMaxFactor = 1.0;
    const int64_t nWidth = params.nImageWidth;
    const int64_t nHeight = params.nImageHeight;
    const uint64_t nSizeSquares = SumOfSquares64(nWidth, nHeight);
    analysis.dHalfDiagonal = sqrt(static_cast<double>(nSizeSquares)) / 2.0;
    analysis.nCentreX = params.nImageWidth / 2;
    analysis.nCentreY = params.nImageHeight / 2;
    analysis.bRotation = static_cast<double>(params.fRotateAngle) != 0.0;
    analysis.bSpherical = params.nSphereRadius != 0;
    analysis.bEmptyImage = nWidth == 0 && nHeight == 0;
    analysis.bNoPixels = !analysis.bEmptyImage && (nWidth <= 0 || nHeight <= 0);
    analysis.bSizeBeyondRange = nSizeSquares > kMaxSumOfSquares;
    if (analysis.bEmptyImage)
        return;
    const bool bPixels = !analysis.bNoPixels;

    // The pixel corners in the Descartes frame: the first and last pixel of
    // each axis, less the centre.
    const int64_t nCornerX[2] = {-(nWidth / 2), nWidth - 1 - nWidth / 2};
    const int64_t nCornerY[2] = {-(nHeight / 2), nHeight - 1 - nHeight / 2};

    if (analysis.bSpherical && bPixels)
    {
        uint64_t nFarthest = 0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                if (SumOfSquares64(nCornerX[i], nCornerY[j]) > nFarthest)
                    nFarthest = SumOfSquares64(nCornerX[i], nCornerY[j]);
        const int64_t nRadius = params.nSphereRadius;
        analysis.dCornerDistance = sqrt(static_cast<double>(nFarthest));
        analysis.bCornerBeyondSphere = nFarthest > SumOfSquares64(nRadius, 0);
    }

    const int* pnPts = params.nKeystonePts;
    // The keystone kernel leaves every point in place where the library's
    // normal has z = 0.
    analysis.bCollinear = derived.v3PlaneNormal.z == 0.0f;
    analysis.bZeroDistance = params.nProjDistance == 0;

    // Heights as multiples of D: the factor D / (D - h) = 1 / (1 - h / D)
    // depends on D only through rounding.
    double dRatio[3][3];
    for (int i = 0; i < 3; ++i)
    {
        const double dX = pnPts[2 * i];
        const double dY = pnPts[2 * i + 1];
        dRatio[i][0] = dX;
        dRatio[i][1] = dY;
        dRatio[i][2] = 1.0 - sqrt(dX * dX + dY * dY) / analysis.dHalfDiagonal;
        analysis.dLift[i] = dRatio[i][2] * params.nProjDistance;
    }
    analysis.bFlat = dRatio[0][2] == 0.0 && dRatio[1][2] == 0.0 && dRatio[2][2] == 0.0;
    if (analysis.bCollinear || analysis.bZeroDistance || !bPixels)
        return;

    double dE1[3];
    double dE2[3];
    for (int k = 0; k < 3; ++k)
    {
        dE1[k] = dRatio[1][k] - dRatio[0][k];
        dE2[k] = dRatio[2][k] - dRatio[0][k];
    }
    const double dNx = dE2[1] * dE1[2] - dE2[2] * dE1[1];
    const double dNy = dE2[2] * dE1[0] - dE2[0] * dE1[2];
    const double dNz = dE2[0] * dE1[1] - dE2[1] * dE1[0];
    if (dNz == 0.0)
        return;

    // The plane is linear over the image, so its extremes lie at corners.
    double dMaxRatio = -HUGE_VAL;
    double dMinRatio = HUGE_VAL;
    for (int nI = 0; nI < 2; ++nI)
    {
        for (int nJ = 0; nJ < 2; ++nJ)
        {
            const double dX = static_cast<double>(nCornerX[nI]);
            const double dY = static_cast<double>(nCornerY[nJ]);
            const double dH =
                dRatio[0][2] - ((dX - dRatio[0][0]) * dNx + (dY - dRatio[0][1]) * dNy) / dNz;
            if (dH > dMaxRatio)
            {
                dMaxRatio = dH;
                analysis.nFoldCornerX = nI == 0 ? 0 : nWidth - 1;
                analysis.nFoldCornerY = nJ == 0 ? 0 : nHeight - 1;
            }
            if (dH < dMinRatio)
                dMinRatio = dH;
        }
    }
    if (!IsFiniteValue(dMaxRatio) || !IsFiniteValue(dMinRatio))
        return;
    analysis.dMaxHeightRatio = dMaxRatio;
    if (dMaxRatio >= 1.0 - kReachTolerance)
    {
        analysis.bFolds = true;
        return;
    }
    analysis.bFactorsKnown = true;
    analysis.dMinFactor = 1.0 / (1.0 - dMinRatio);
    analysis.dMaxFactor = 1.0 / (1.0 - dMaxRatio);
}
