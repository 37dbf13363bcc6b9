#include "Geometry.h"

#include <cmath>

namespace velmar
{
namespace tool
{

namespace
{

const std::uint64_t kMaxSumOfSquares = 2147483647u;

// Heights within this fraction of D below D count as reaching it: the
// library's single-precision plane may reach D where the double one misses it
// by rounding.
const double kReachTolerance = 1e-9;

std::uint64_t SumOfSquares(std::int64_t nX, std::int64_t nY)
{
    // Each coordinate is at most 2^31 in magnitude, so each square fits and
    // the sum stays below 2^63.
    return static_cast<std::uint64_t>(nX * nX) + static_cast<std::uint64_t>(nY * nY);
}

// The difference of two coordinates as the library's vector subtraction
// forms it: single-precision operands, the double difference rounded to
// single. Its magnitude is below 2^33, well inside the float range.
float SingleDifference(int nA, int nB)
{
    return static_cast<float>(static_cast<double>(static_cast<float>(nA)) -
                              static_cast<double>(static_cast<float>(nB)));
}

} // namespace

SAnalysis Analyse(const SSettings& settings)
{
    SAnalysis analysis;
    const std::int64_t nWidth = settings.nWidth;
    const std::int64_t nHeight = settings.nHeight;
    const std::uint64_t nSizeSquares = SumOfSquares(nWidth, nHeight);
    analysis.dHalfDiagonal = std::sqrt(static_cast<double>(nSizeSquares)) / 2.0;
    analysis.nCentreX = settings.nWidth / 2;
    analysis.nCentreY = settings.nHeight / 2;
    analysis.bRotation = static_cast<double>(settings.fAngle) != 0.0;
    analysis.bSpherical = settings.nRadius != 0;
    analysis.bEmptyImage = nWidth == 0 && nHeight == 0;
    analysis.bNoPixels = !analysis.bEmptyImage && (nWidth <= 0 || nHeight <= 0);
    analysis.bSizeBeyondRange = nSizeSquares > kMaxSumOfSquares;
    if (analysis.bEmptyImage)
        return analysis;
    const bool bPixels = !analysis.bNoPixels;

    // The pixel corners in the Descartes frame: the first and last pixel of
    // each axis, less the centre.
    const std::int64_t nCornerX[2] = {-(nWidth / 2), nWidth - 1 - nWidth / 2};
    const std::int64_t nCornerY[2] = {-(nHeight / 2), nHeight - 1 - nHeight / 2};

    if (analysis.bSpherical && bPixels)
    {
        std::uint64_t nFarthest = 0;
        for (std::int64_t nX : nCornerX)
            for (std::int64_t nY : nCornerY)
                if (SumOfSquares(nX, nY) > nFarthest)
                    nFarthest = SumOfSquares(nX, nY);
        const std::int64_t nRadius = settings.nRadius;
        analysis.dCornerDistance = std::sqrt(static_cast<double>(nFarthest));
        analysis.bCornerBeyondSphere = nFarthest > SumOfSquares(nRadius, 0);
    }

    const int* pnPts = settings.nKeystone;
    // z of (C - A) x (B - A), with the library's rounding: the products of two
    // floats are exact in double, so it is 0 exactly when they are equal.
    const float fE1x = SingleDifference(pnPts[2], pnPts[0]);
    const float fE1y = SingleDifference(pnPts[3], pnPts[1]);
    const float fE2x = SingleDifference(pnPts[4], pnPts[0]);
    const float fE2y = SingleDifference(pnPts[5], pnPts[1]);
    analysis.bCollinear = static_cast<double>(fE2x) * static_cast<double>(fE1y) ==
                          static_cast<double>(fE2y) * static_cast<double>(fE1x);
    analysis.bZeroDistance = settings.nDistance == 0;

    // Heights as multiples of D: the factor D / (D - h) = 1 / (1 - h / D)
    // depends on D only through rounding.
    double dRatio[3][3];
    for (int i = 0; i < 3; ++i)
    {
        const double dX = pnPts[2 * i];
        const double dY = pnPts[2 * i + 1];
        dRatio[i][0] = dX;
        dRatio[i][1] = dY;
        dRatio[i][2] = 1.0 - std::sqrt(dX * dX + dY * dY) / analysis.dHalfDiagonal;
        analysis.dLift[i] = dRatio[i][2] * settings.nDistance;
    }
    analysis.bFlat = dRatio[0][2] == 0.0 && dRatio[1][2] == 0.0 && dRatio[2][2] == 0.0;
    if (analysis.bCollinear || analysis.bZeroDistance || !bPixels)
        return analysis;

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
        return analysis;

    // The plane is linear over the image, so its extremes lie at corners.
    const auto HeightRatio = [&](double dX, double dY) {
        return dRatio[0][2] - ((dX - dRatio[0][0]) * dNx + (dY - dRatio[0][1]) * dNy) / dNz;
    };
    double dMaxRatio = -HUGE_VAL;
    double dMinRatio = HUGE_VAL;
    for (int nI = 0; nI < 2; ++nI)
    {
        for (int nJ = 0; nJ < 2; ++nJ)
        {
            const double dH = HeightRatio(static_cast<double>(nCornerX[nI]),
                                          static_cast<double>(nCornerY[nJ]));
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
    if (!std::isfinite(dMaxRatio) || !std::isfinite(dMinRatio))
        return analysis;
    analysis.dMaxHeightRatio = dMaxRatio;
    if (dMaxRatio >= 1.0 - kReachTolerance)
    {
        analysis.bFolds = true;
        return analysis;
    }
    analysis.bFactorsKnown = true;
    analysis.dMinFactor = 1.0 / (1.0 - dMinRatio);
    analysis.dMaxFactor = 1.0 / (1.0 - dMaxRatio);
    return analysis;
}

} // namespace tool
} // namespace velmar
