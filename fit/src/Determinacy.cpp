// How well the pairs determine a fit: the covariance of the continuous
// chain's unknowns at the result, sigma^2 (J^T J)^-1, carried to the library's
// values and to the corrected position of every part of the image.
#include "FitPrivate.h"

#include "OrvaneText.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmar
{
namespace fit
{

namespace
{

const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The grid over the image that the position uncertainty is taken on, edges
// and corners included.
const int kGridSteps = 16;
// J^T J, scaled to a unit diagonal, is taken as singular where its smallest
// eigenvalue is below this part of its largest: the double precision of the
// derivatives leaves about 1e-8 of each.
const double kSingular = 1e-12;

// The step of the central differences for an unknown (the angle in
// degrees, the sphere's q, the plane's three values: all of order 1 or less).
double Step(double dValue)
{
    return 1e-6 * std::max(1.0, std::fabs(dValue));
}

// An unknown: its name in messages and its bit of SDeterminacy::nPoor.
struct SUnknown
{
    const char* pszName;
    unsigned nValue;
};

// The unknowns of the chosen stages, in packed order.
std::vector<SUnknown> UnknownNames(unsigned nStages)
{
    std::vector<SUnknown> vecNames;
    if ((nStages & kStageRotation) != 0)
        vecNames.push_back({"angle", kValueAngle});
    if ((nStages & kStageSpherical) != 0)
        vecNames.push_back({"radius", kValueRadius});
    if ((nStages & kStageKeystone) != 0)
    {
        vecNames.push_back({"keystone plane height", kValueKeystoneHeight});
        vecNames.push_back({"keystone tilt left to right", kValueKeystoneTiltX});
        vecNames.push_back({"keystone tilt top to bottom", kValueKeystoneTiltY});
    }
    return vecNames;
}

// The derivatives of the chain's results (x, y of each point of model) by
// each unknown at vecAt, by central differences.
Eigen::MatrixXd Derivatives(const CContinuousModel& model, const Eigen::VectorXd& vecAt)
{
    const int nUnknowns = model.Unknowns();
    const int nValues = 2 * (model.Values() / 2);
    Eigen::MatrixXd jacobian(nValues, nUnknowns);
    Eigen::VectorXd vecPlus(nValues);
    Eigen::VectorXd vecMinus(nValues);
    for (int j = 0; j < nUnknowns; ++j)
    {
        const double dStep = Step(vecAt[j]);
        Eigen::VectorXd vecMoved = vecAt;
        SContinuous value;
        vecMoved[j] = vecAt[j] + dStep;
        model.Unpack(vecMoved.data(), value);
        model.Residuals(value, vecPlus.data());
        vecMoved[j] = vecAt[j] - dStep;
        model.Unpack(vecMoved.data(), value);
        model.Residuals(value, vecMinus.data());
        jacobian.col(j) = (vecPlus - vecMinus) / (2.0 * dStep);
    }
    return jacobian;
}

// Which part of the image a point is in, in words.
std::string Region(int nX, int nY, int nWidth, int nHeight)
{
    const int nColumn = nX * 3 < nWidth ? 0 : (nX * 3 < 2 * nWidth ? 1 : 2);
    const int nRow = nY * 3 < nHeight ? 0 : (nY * 3 < 2 * nHeight ? 1 : 2);
    static const char* const pszNames[3][3] = {{"the top left corner", "the top edge", "the top right corner"},
                                               {"the left edge", "the centre", "the right edge"},
                                               {"the bottom left corner", "the bottom edge", "the bottom right corner"}};
    return std::string(pszNames[nRow][nColumn]) + " (" + std::to_string(nX) + ", " + std::to_string(nY) + ")";
}

std::string Pixels(double dValue)
{
    if (!std::isfinite(dValue))
        return "without bound";
    // '.' whatever the host's locale, as every number the library shows.
    char szText[48];
    if (dValue < 1e6)
        orvane::PrintedText("%.*f", 2, dValue, szText);
    else
        orvane::PrintedText("%.*g", 3, dValue, szText);
    return std::string(szText) + " px";
}

} // namespace

SDeterminacy Determine(const std::vector<SPair>& vecPairs, const SConfiguration& configuration,
                       unsigned nStages, double dSigma)
{
    SDeterminacy determinacy;
    determinacy.dSigma = std::max(dSigma, kMinimumResidualScale);
    const int nWidth = configuration.nImageWidth;
    const int nHeight = configuration.nImageHeight;
    const double dRh = HalfDiagonal(nWidth, nHeight);

    const CContinuousModel model(vecPairs, nWidth, nHeight, nStages);
    const int nUnknowns = model.Unknowns();
    const std::vector<SUnknown> vecNames = UnknownNames(nStages);
    const SContinuous at = ToContinuous(configuration);
    Eigen::VectorXd vecAt(nUnknowns);
    model.Pack(at, vecAt.data());

    // The grid over the image: its points as pairs whose targets are the
    // centre, so that the model's residuals are the corrected positions.
    std::vector<SPair> vecGrid;
    for (int j = 0; j <= kGridSteps; ++j)
        for (int i = 0; i <= kGridSteps; ++i)
        {
            SPair pair;
            pair.nX = static_cast<int>(static_cast<long long>(nWidth - 1) * i / kGridSteps);
            pair.nY = static_cast<int>(static_cast<long long>(nHeight - 1) * j / kGridSteps);
            vecGrid.push_back(pair);
        }
    const CContinuousModel gridModel(vecGrid, nWidth, nHeight, nStages);
    const Eigen::MatrixXd jacobian = Derivatives(model, vecAt);
    const Eigen::MatrixXd gridJacobian = Derivatives(gridModel, vecAt);

    // J^T J scaled to a unit diagonal, so that its conditioning does not
    // depend on the units of the unknowns.
    const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
    Eigen::VectorXd vecScale(nUnknowns);
    bool bZeroColumn = false;
    for (int j = 0; j < nUnknowns; ++j)
    {
        const double dDiagonal = normal(j, j);
        bZeroColumn = bZeroColumn || !(dDiagonal > 0.0) || !std::isfinite(dDiagonal);
        vecScale[j] = dDiagonal > 0.0 && std::isfinite(dDiagonal) ? 1.0 / std::sqrt(dDiagonal) : 0.0;
    }
    const Eigen::MatrixXd scaled = vecScale.asDiagonal() * normal * vecScale.asDiagonal();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scaled);
    const Eigen::VectorXd vecValues = eigen.eigenvalues();
    const double dLargest = vecValues.size() > 0 ? vecValues[vecValues.size() - 1] : 0.0;

    // The image effect of each unknown alone at one standard deviation, for
    // naming the poorly determined ones.
    std::vector<double> vecEffect(nUnknowns, 0.0);
    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(nUnknowns, nUnknowns);
    const int nGridPoints = static_cast<int>(vecGrid.size());
    if (bZeroColumn || !(dLargest > 0.0) || !(vecValues[0] > kSingular * dLargest))
    {
        // Some combination moves no pair: the positions it moves elsewhere
        // are not determined. Named are the unknowns that take part in it,
        // and the region where it moves the image most.
        determinacy.bUndetermined = true;
        determinacy.dPositionMax = kInfinity;
        Eigen::VectorXd vecNull(nUnknowns);
        if (bZeroColumn)
        {
            vecNull.setZero();
            for (int j = 0; j < nUnknowns; ++j)
                if (vecScale[j] == 0.0)
                    vecNull[j] = 1.0;
        }
        else
            vecNull = vecScale.asDiagonal() * eigen.eigenvectors().col(0);
        double dWorst = -1.0;
        for (int g = 0; g < nGridPoints; ++g)
        {
            const double dMove = std::hypot(gridJacobian.row(2 * g).dot(vecNull),
                                            gridJacobian.row(2 * g + 1).dot(vecNull));
            if (dMove > dWorst)
            {
                dWorst = dMove;
                determinacy.nWorstX = vecGrid[g].nX;
                determinacy.nWorstY = vecGrid[g].nY;
            }
        }
        const Eigen::VectorXd vecShare = bZeroColumn ? vecNull : eigen.eigenvectors().col(0);
        for (int j = 0; j < nUnknowns; ++j)
            vecEffect[j] = std::fabs(vecShare[j]) > 0.1 ? kInfinity : 0.0;
        covariance.setConstant(kInfinity);
    }
    else
    {
        const Eigen::MatrixXd inverse = eigen.eigenvectors() * vecValues.cwiseInverse().asDiagonal() *
                                        eigen.eigenvectors().transpose();
        covariance = determinacy.dSigma * determinacy.dSigma *
                     (vecScale.asDiagonal() * inverse * vecScale.asDiagonal());
        double dWorst = -1.0;
        for (int g = 0; g < nGridPoints; ++g)
        {
            const Eigen::MatrixXd rows = gridJacobian.middleRows(2 * g, 2);
            const Eigen::Matrix2d position = rows * covariance * rows.transpose();
            // The larger eigenvalue of the 2 x 2 covariance of the position.
            const double dMean = 0.5 * (position(0, 0) + position(1, 1));
            const double dHalf = 0.5 * (position(0, 0) - position(1, 1));
            const double dUncertainty =
                std::sqrt(std::max(0.0, dMean + std::sqrt(dHalf * dHalf + position(0, 1) * position(0, 1))));
            if (dUncertainty > dWorst)
            {
                dWorst = dUncertainty;
                determinacy.nWorstX = vecGrid[g].nX;
                determinacy.nWorstY = vecGrid[g].nY;
            }
            for (int j = 0; j < nUnknowns; ++j)
            {
                const double dStd = std::sqrt(std::max(0.0, covariance(j, j)));
                vecEffect[j] = std::max(vecEffect[j],
                                        dStd * std::hypot(gridJacobian(2 * g, j), gridJacobian(2 * g + 1, j)));
            }
        }
        determinacy.dPositionMax = dWorst;
    }

    // The library's values.
    determinacy.dStdAngle = kNaN;
    determinacy.dStdRadius = kNaN;
    for (double& dStd : determinacy.dStdKeystone)
        dStd = kNaN;
    int n = 0;
    if ((nStages & kStageRotation) != 0)
    {
        determinacy.dStdAngle = std::sqrt(std::max(0.0, covariance(n, n)));
        ++n;
    }
    if ((nStages & kStageSpherical) != 0)
    {
        // R = Rh / sqrt(q): dR / dq = -R / (2 q). No sphere has no radius to
        // be sure of.
        const double dQ = at.dSphere;
        const double dStdQ = std::sqrt(std::max(0.0, covariance(n, n)));
        determinacy.dStdRadius = configuration.nSphereRadius != 0 && dQ > 0.0
                                     ? std::fabs(configuration.nSphereRadius) / (2.0 * dQ) * dStdQ
                                     : kInfinity;
        ++n;
    }
    if ((nStages & kStageKeystone) != 0)
    {
        // Each point lies where its direction from the centre meets the
        // plane's cone: r = Rh (1 - a) / (1 + b ux + c uy).
        const Eigen::Matrix3d plane = covariance.block(n, n, 3, 3);
        for (int k = 0; k < 3; ++k)
        {
            const double x = configuration.nKeystonePts[2 * k];
            const double y = configuration.nKeystonePts[2 * k + 1];
            const double r = std::hypot(x, y);
            double dStdR = kInfinity;
            if (r > 0.0)
            {
                const double ux = x / r;
                const double uy = y / r;
                const double dDenominator = 1.0 + at.dPlane[1] * ux + at.dPlane[2] * uy;
                const Eigen::Vector3d vecSlope(-dRh / dDenominator, -r * ux / dDenominator, -r * uy / dDenominator);
                if (plane.allFinite())
                    dStdR = std::sqrt(std::max(0.0, vecSlope.dot(plane * vecSlope)));
                determinacy.dStdKeystone[2 * k] = std::fabs(ux) * dStdR;
                determinacy.dStdKeystone[2 * k + 1] = std::fabs(uy) * dStdR;
            }
            else
            {
                determinacy.dStdKeystone[2 * k] = kInfinity;
                determinacy.dStdKeystone[2 * k + 1] = kInfinity;
            }
        }
    }

    determinacy.bUncertain = determinacy.bUndetermined || !(determinacy.dPositionMax <= kUncertaintyBound);
    if (determinacy.bUncertain)
    {
        // Named: the unknowns whose own effect reaches half the worst, the
        // largest first.
        std::vector<int> vecOrder;
        for (int j = 0; j < nUnknowns; ++j)
            vecOrder.push_back(j);
        std::stable_sort(vecOrder.begin(), vecOrder.end(),
                         [&vecEffect](int a, int b) { return vecEffect[a] > vecEffect[b]; });
        const double dLimit = 0.5 * (vecOrder.empty() ? 0.0 : vecEffect[vecOrder[0]]);
        for (int j : vecOrder)
            if (vecEffect[j] >= dLimit && vecEffect[j] > 0.0)
            {
                determinacy.vecPoor.push_back(vecNames[j].pszName);
                determinacy.nPoor |= vecNames[j].nValue;
            }
        std::string strNames;
        for (std::size_t i = 0; i < determinacy.vecPoor.size(); ++i)
            strNames += (i == 0 ? "" : ", ") + determinacy.vecPoor[i];
        if (strNames.empty())
            strNames = "all";
        determinacy.strMessage =
            (determinacy.bUndetermined ? std::string("the pairs do not determine the fit: ")
                                       : std::string("the pairs determine the fit poorly: ")) +
            "poorly determined: " + strNames + "; the corrected position is uncertain by " +
            Pixels(determinacy.dPositionMax) + " (one standard deviation; the bound is " +
            Pixels(kUncertaintyBound) + "), most near " +
            Region(determinacy.nWorstX, determinacy.nWorstY, nWidth, nHeight);
    }
    return determinacy;
}

double Coverage(const std::vector<SPair>& vecPairs, int nImageWidth, int nImageHeight)
{
    if (nImageWidth <= 0 || nImageHeight <= 0)
        return 0.0;
    // Andrew's monotone chain over the distinct sources, then the shoelace.
    std::vector<std::pair<long long, long long>> vecPoints;
    for (const SPair& pair : vecPairs)
        vecPoints.push_back(std::make_pair(static_cast<long long>(pair.nX), static_cast<long long>(pair.nY)));
    std::sort(vecPoints.begin(), vecPoints.end());
    vecPoints.erase(std::unique(vecPoints.begin(), vecPoints.end()), vecPoints.end());
    if (vecPoints.size() < 3)
        return 0.0;
    // Points are within the image (checked before), so the products fit.
    auto cross = [](const std::pair<long long, long long>& o, const std::pair<long long, long long>& a,
                    const std::pair<long long, long long>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<long long, long long>> vecHull(2 * vecPoints.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < vecPoints.size(); ++i)
    {
        while (k >= 2 && cross(vecHull[k - 2], vecHull[k - 1], vecPoints[i]) <= 0)
            --k;
        vecHull[k++] = vecPoints[i];
    }
    for (std::size_t i = vecPoints.size() - 1, t = k + 1; i > 0; --i)
    {
        while (k >= t && cross(vecHull[k - 2], vecHull[k - 1], vecPoints[i - 1]) <= 0)
            --k;
        vecHull[k++] = vecPoints[i - 1];
    }
    double dTwiceArea = 0.0;
    for (std::size_t i = 0; i + 1 < k; ++i)
        dTwiceArea += static_cast<double>(vecHull[i].first) * static_cast<double>(vecHull[i + 1].second) -
                      static_cast<double>(vecHull[i + 1].first) * static_cast<double>(vecHull[i].second);
    // The pixel grid spans (W - 1) x (H - 1) between its outer centres.
    const double dArea = std::max(1.0, static_cast<double>(nImageWidth - 1)) *
                         std::max(1.0, static_cast<double>(nImageHeight - 1));
    return std::min(1.0, 0.5 * std::fabs(dTwiceArea) / dArea);
}

} // namespace fit
} // namespace velmar
