#include "FitPrivate.h"

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>

namespace velmar
{
namespace fit
{

namespace
{

// The library's constant past the sphere's rim, asin(1). (Its 2 pi is
// velmar::kdTwoPi.)
const double kRimArc = 1.5707963267948966;

// Below this the plane's depth is taken as this, so that the solver sees a
// large but finite residual where the plane reaches the projection point.
const double kMinDepth = 1e-6;

// What truncation toward zero takes off a coordinate on average: half a
// pixel toward the axis, smoothly through 0 so that the solver sees slopes.
double TruncationBias(double x)
{
    return 0.5 * std::tanh(2.0 * x);
}

// asin(sqrt(w)) / sqrt(w), continued smoothly through w = 0 to asinh for
// negative w: the factor d / r of the sphere, with w = (r / R)^2.
double SphereFactor(double w)
{
    if (std::fabs(w) < 1e-10)
        return 1.0 + w / 6.0;
    if (w > 0.0)
    {
        const double dRoot = std::sqrt(w);
        return std::asin(dRoot) / dRoot;
    }
    const double dRoot = std::sqrt(-w);
    return std::asinh(dRoot) / dRoot;
}

// The functor form that Eigen's NumericalDiff and LevenbergMarquardt expect.
struct SFunctor
{
    typedef double Scalar;
    enum
    {
        InputsAtCompileTime = Eigen::Dynamic,
        ValuesAtCompileTime = Eigen::Dynamic
    };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    const CContinuousModel* pModel = nullptr;

    int inputs() const { return pModel->Unknowns(); }
    int values() const { return pModel->Values(); }

    int operator()(const Eigen::VectorXd& vecUnknowns, Eigen::VectorXd& vecResiduals) const
    {
        SContinuous value;
        pModel->Unpack(vecUnknowns.data(), value);
        pModel->Residuals(value, vecResiduals.data());
        return 0;
    }
};

} // namespace

CContinuousModel::CContinuousModel(const std::vector<SPair>& vecPairs, int nImageWidth,
                                   int nImageHeight, unsigned nStages)
    : m_dHalfDiagonal(HalfDiagonal(nImageWidth, nImageHeight)), m_nStages(nStages)
{
    const double dCentreX = nImageWidth / 2;
    const double dCentreY = nImageHeight / 2;
    for (const SPair& pair : vecPairs)
    {
        m_vecSources.push_back(pair.nX - dCentreX);
        m_vecSources.push_back(pair.nY - dCentreY);
        m_vecTargets.push_back(pair.dX - dCentreX);
        m_vecTargets.push_back(pair.dY - dCentreY);
    }
}

int CContinuousModel::Unknowns() const
{
    return UnknownCount(m_nStages);
}

void CContinuousModel::Pack(const SContinuous& value, double* pdUnknowns) const
{
    int n = 0;
    if ((m_nStages & kStageRotation) != 0)
        pdUnknowns[n++] = value.dAngle;
    if ((m_nStages & kStageSpherical) != 0)
        pdUnknowns[n++] = value.dSphere;
    if ((m_nStages & kStageKeystone) != 0)
        for (double dPlane : value.dPlane)
            pdUnknowns[n++] = dPlane;
}

void CContinuousModel::Unpack(const double* pdUnknowns, SContinuous& value) const
{
    value = SContinuous();
    int n = 0;
    if ((m_nStages & kStageRotation) != 0)
        value.dAngle = pdUnknowns[n++];
    if ((m_nStages & kStageSpherical) != 0)
        value.dSphere = pdUnknowns[n++];
    if ((m_nStages & kStageKeystone) != 0)
        for (double& dPlane : value.dPlane)
            dPlane = pdUnknowns[n++];
}

void CContinuousModel::Residuals(const SContinuous& value, double* pdResiduals) const
{
    const double dRadians = value.dAngle * velmar::kdTwoPi / velmar::kdFullTurn;
    const double dCos = std::cos(dRadians);
    const double dSin = std::sin(dRadians);
    const double dRh = m_dHalfDiagonal;
    const double dRimRatio = value.dSphere > 0.0 ? 1.0 / value.dSphere : 0.0; // (R / Rh)^2
    for (std::size_t i = 0; i + 1 < m_vecSources.size(); i += 2)
    {
        double x = m_vecSources[i];
        double y = m_vecSources[i + 1];

        if ((m_nStages & kStageRotation) != 0)
        {
            const double xr = x * dCos - y * dSin;
            const double yr = x * dSin + y * dCos;
            x = xr - TruncationBias(xr);
            y = yr - TruncationBias(yr);
        }

        const double r2 = (x * x + y * y) / (dRh * dRh); // (r / Rh)^2
        const double w = value.dSphere * r2;             // (r / R)^2
        double dFactor;
        if (w <= 1.0)
        {
            dFactor = SphereFactor(w);
        }
        else
        {
            // Past the rim, as the library continues: d = R asin(1) + (r - R).
            const double r = std::sqrt(r2);
            const double dRadius = std::sqrt(dRimRatio);
            dFactor = (dRadius * kRimArc + (r - dRadius)) / r;
        }
        if ((m_nStages & kStageSpherical) != 0)
        {
            x *= dFactor;
            y *= dFactor;
            x -= TruncationBias(x);
            y -= TruncationBias(y);
        }

        const double g = value.dPlane[0] + value.dPlane[1] * x / dRh + value.dPlane[2] * y / dRh;
        const double dDepth = std::fmax(1.0 - g, kMinDepth);
        if ((m_nStages & kStageKeystone) != 0)
        {
            x /= dDepth;
            y /= dDepth;
            x -= TruncationBias(x);
            y -= TruncationBias(y);
        }

        pdResiduals[i] = x - m_vecTargets[i];
        pdResiduals[i + 1] = y - m_vecTargets[i + 1];
    }
}

double CContinuousModel::Solve(SContinuous& solution) const
{
    const int nUnknowns = Unknowns();
    Eigen::VectorXd vecUnknowns(nUnknowns);
    Pack(solution, vecUnknowns.data());

    SFunctor functor;
    functor.pModel = this;
    Eigen::NumericalDiff<SFunctor, Eigen::Central> diff(functor);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<SFunctor, Eigen::Central>> solver(diff);
    solver.parameters.maxfev = 2000;
    solver.parameters.xtol = 1e-12;
    solver.parameters.ftol = 1e-12;
    solver.minimize(vecUnknowns);

    Unpack(vecUnknowns.data(), solution);
    Eigen::VectorXd vecResiduals(Values());
    Residuals(solution, vecResiduals.data());
    const double dCost = vecResiduals.squaredNorm();
    return std::isfinite(dCost) ? dCost : HUGE_VAL;
}

} // namespace fit
} // namespace velmar
