// What the fitting sources share: the continuous form of the chain that the
// solver works on, and the library evaluated on a configuration.
#ifndef VELMAR_FIT_PRIVATE_H
#define VELMAR_FIT_PRIVATE_H

#include "VelmarFit.h"

#include "VelmarCore.h"
#include "VelmarPrivate.h"

#include <vector>

namespace velmar
{
namespace fit
{

// The values a fit of these stages solves for: the rotation's angle, the
// sphere's q and the keystone plane's three.
inline int UnknownCount(unsigned nStages)
{
    return ((nStages & kStageRotation) != 0 ? 1 : 0) + ((nStages & kStageSpherical) != 0 ? 1 : 0) +
           ((nStages & kStageKeystone) != 0 ? 3 : 0);
}

// The continuous chain in the frame centred on the image, without any
// truncation. Its unknowns, for the stages chosen:
//   rotation   the angle in degrees, converted as the library converts it;
//   spherical  q = (Rh / R)^2, Rh the half diagonal: 0 is no sphere, and the
//              chain stays smooth through 0 (negative q bends the other way,
//              which the library cannot do, and ends as no sphere);
//   keystone   the plane height over the projection distance, h / D =
//              a + b x / Rh + c y / Rh, which scales a point by 1 / (1 - h / D).
// Six keystone coordinates give only these three values, so the solver works
// on the plane and the points are chosen afterwards (PlaneToKeystone).
struct SContinuous
{
    double dAngle = 0.0;
    double dSphere = 0.0;
    double dPlane[3] = {0.0, 0.0, 0.0};
};

class CContinuousModel
{
public:
    CContinuousModel(const std::vector<SPair>& vecPairs, int nImageWidth, int nImageHeight,
                     unsigned nStages);

    // Minimises the sum of squared residuals of the continuous chain from
    // start; returns that sum at the solution.
    double Solve(SContinuous& solution) const;

    // The residuals (x, y of each pair) of the continuous chain.
    void Residuals(const SContinuous& value, double* pdResiduals) const;

    // The unknowns of the chosen stages, packed and unpacked.
    int Unknowns() const;
    void Pack(const SContinuous& value, double* pdUnknowns) const;
    void Unpack(const double* pdUnknowns, SContinuous& value) const;

    int Values() const { return static_cast<int>(m_vecSources.size()); }

private:
    std::vector<double> m_vecSources; // x, y of each source, centred
    std::vector<double> m_vecTargets; // x, y of each target, centred
    double m_dHalfDiagonal;
    unsigned m_nStages;
};

// The library's CVelmar, configured from values and asked for its results.
class CLibraryModel
{
public:
    explicit CLibraryModel(const std::vector<SPair>& vecPairs);

    // The sum of squared residuals under configuration.
    double Cost(const SConfiguration& configuration);
    void Correct(const SConfiguration& configuration, std::vector<int>& vecX, std::vector<int>& vecY);
    int Evaluations() const { return m_nEvaluations; }

private:
    void Configure(const SConfiguration& configuration);

    const std::vector<SPair>& m_vecPairs;
    CVelmar m_velmar;
    int m_nEvaluations = 0;
};

// The library's half diagonal of an image (any sizes).
double HalfDiagonal(int nImageWidth, int nImageHeight);

// The continuous form of a configuration (its keystone plane as the library
// derives it).
SContinuous ToContinuous(const SConfiguration& configuration);

// How well vecPairs determine the values of configuration of the stages
// nStages; dSigma is the residual scale per coordinate (taken at least
// kMinimumResidualScale). Throws std::bad_alloc.
SDeterminacy Determine(const std::vector<SPair>& vecPairs, const SConfiguration& configuration,
                       unsigned nStages, double dSigma);

} // namespace fit
} // namespace velmar

#endif
