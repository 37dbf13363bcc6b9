#include "FitPrivate.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <utility>

namespace velmar
{
namespace fit
{

namespace
{

// The projection distance of a fit that has none to keep: the keystone
// results depend on the ratio of the plane's heights to it, not on it.
const int kDefaultDistance = 1000;
// Random kicks of the search after the descent from the solver's solutions.
const int kKicks = 300;
// The search runs on at most this many pairs, spread over the file; the
// result is then descended and polished on all of them. Each configuration
// the search tries costs one correction per pair, so this keeps the fit's
// time linear in the pairs at a small constant.
const std::size_t kSearchPairs = 1000;
// How far, in pixels along the conic, the last stage of the search moves each
// keystone point either way.
const int kConicReach = 80;

// The caller's progress callback, called at most every
// nProgressMilliseconds and once at the end.
class CProgressReport
{
public:
    CProgressReport(const SFitOptions& options, std::uint64_t nTotal)
        : m_options(options), m_nTotal(nTotal), m_tLast(std::chrono::steady_clock::now())
    {
    }

    // One unit of work done; false once the callback has cancelled.
    bool Advance(std::uint64_t nUnits = 1)
    {
        m_nDone = std::min(m_nTotal, m_nDone + nUnits);
        if (m_bCancelled || m_options.pfnProgress == nullptr)
            return !m_bCancelled;
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow - m_tLast >= std::chrono::milliseconds(m_options.nProgressMilliseconds))
        {
            m_tLast = tNow;
            m_bCancelled = m_options.pfnProgress(m_options.pProgressContext, m_nDone, m_nTotal);
        }
        return !m_bCancelled;
    }

    // The end: all of it done; false when the callback cancels even then.
    bool Finish()
    {
        if (!m_bCancelled && m_options.pfnProgress != nullptr)
            m_bCancelled = m_options.pfnProgress(m_options.pProgressContext, m_nTotal, m_nTotal);
        return !m_bCancelled;
    }

    bool Cancelled() const { return m_bCancelled; }
    void SetDone(std::uint64_t nDone) { m_nDone = std::min(m_nTotal, nDone); }
    std::uint64_t Done() const { return m_nDone; }

private:
    const SFitOptions& m_options;
    std::uint64_t m_nTotal;
    std::uint64_t m_nDone = 0;
    bool m_bCancelled = false;
    std::chrono::steady_clock::time_point m_tLast;
};
// Targets beyond these cannot be reached by any 32-bit result.
const double kCoordinateMin = -2147483648.0;
const double kCoordinateMax = 2147483647.0;

// Within the 32-bit range, INT_MIN included; false for NaN.
bool InCoordinateRange(double dValue)
{
    return dValue >= kCoordinateMin && dValue <= kCoordinateMax;
}

velmar::SParameters ToLibrary(const SConfiguration& configuration)
{
    velmar::SParameters params;
    params.nImageWidth = configuration.nImageWidth;
    params.nImageHeight = configuration.nImageHeight;
    params.fRotateAngle = configuration.fRotateAngle;
    params.nSphereRadius = configuration.nSphereRadius;
    params.nProjDistance = configuration.nProjDistance;
    for (int i = 0; i < 6; ++i)
        params.nKeystonePts[i] = configuration.nKeystonePts[i];
    params.fShearX = configuration.fShearX;
    params.fShearY = configuration.fShearY;
    params.fScaleX = configuration.fScaleX;
    params.fScaleY = configuration.fScaleY;
    return params;
}

int ClampToInt(double dValue)
{
    if (!(dValue > INT_MIN))
        return INT_MIN;
    if (!(dValue < INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::lround(dValue));
}

int AddClamped(int nValue, int nDelta)
{
    const long long nSum = static_cast<long long>(nValue) + nDelta;
    return static_cast<int>(std::min<long long>(INT_MAX, std::max<long long>(INT_MIN, nSum)));
}

// The configuration's stages that the fit may not use, switched off.
void SwitchOff(SConfiguration& configuration, unsigned nStages)
{
    if ((nStages & kStageRotation) == 0)
        configuration.fRotateAngle = 0.0f;
    if ((nStages & kStageSpherical) == 0)
        configuration.nSphereRadius = 0;
    if ((nStages & kStageKeystone) == 0)
        FlattenKeystone(configuration);
}

} // namespace

SContinuous ToContinuous(const SConfiguration& configuration)
{
    SContinuous value;
    value.dAngle = configuration.fRotateAngle;
    const double dRh = HalfDiagonal(configuration.nImageWidth, configuration.nImageHeight);
    if (configuration.nSphereRadius != 0)
    {
        const double dRatio = dRh / configuration.nSphereRadius;
        value.dSphere = dRatio * dRatio;
    }
    CVelmar velmar;
    CVelmarCore::SetParameters(velmar, ToLibrary(configuration));
    velmar::SDerived derived;
    CVelmarCore::GetDerived(velmar, derived);
    const CVector3& v3N = derived.v3PlaneNormal;
    const CVector3& v3A = derived.v3PlanePts[0];
    const double dDistance = configuration.nProjDistance;
    if (v3N.z != 0.0f && dDistance != 0.0)
    {
        // h = A.z - ((x - A.x) N.x + (y - A.y) N.y) / N.z, over D.
        const double dNz = v3N.z;
        value.dPlane[0] = (v3A.z + (v3A.x * static_cast<double>(v3N.x) + v3A.y * static_cast<double>(v3N.y)) / dNz) /
                          dDistance;
        value.dPlane[1] = -static_cast<double>(v3N.x) / dNz * dRh / dDistance;
        value.dPlane[2] = -static_cast<double>(v3N.y) / dNz * dRh / dDistance;
    }
    return value;
}

namespace
{

// Where, along direction (ux, uy), the cone of the lifts (h / D = 1 - r / Rh)
// meets the plane: r = Rh (1 - a) / (1 + b ux + c uy). False when it does not
// meet it ahead, or too far out for the 32-bit points.
bool ConePoint(const double dPlane[3], double dRh, double ux, double uy, int& nX, int& nY)
{
    const double dDenominator = 1.0 + dPlane[1] * ux + dPlane[2] * uy;
    const double dNumerator = 1.0 - dPlane[0];
    if (!(dDenominator > 1e-9) || !(dNumerator > 0.0))
        return false;
    const double r = dRh * dNumerator / dDenominator;
    if (!(r < 1e8))
        return false;
    nX = static_cast<int>(std::lround(r * ux));
    nY = static_cast<int>(std::lround(r * uy));
    return true;
}

class CSearch
{
public:
    CSearch(CLibraryModel& library, unsigned nStages, CProgressReport* pProgress = nullptr)
        : m_library(library), m_nStages(nStages), m_pProgress(pProgress)
    {
    }

    // The sets of directions PlaneToKeystone places the points in.
    static const int kDirectionSets = 5;

    // The keystone points for a plane: three points where the plane meets the
    // cone, in three of a few sets of directions; the set the library likes
    // best. Leaves the points as they are when no set meets the plane.
    void PlaneToKeystone(const double dPlane[3], SConfiguration& configuration)
    {
        SConfiguration best = configuration;
        double dBest = HUGE_VAL;
        for (int nSet = 0; nSet < kDirectionSets; ++nSet)
        {
            SConfiguration candidate = configuration;
            if (!PlaceOnCone(dPlane, nSet, candidate))
                continue;
            const double dCost = m_library.Cost(candidate);
            if (dCost < dBest)
            {
                dBest = dCost;
                best = candidate;
            }
        }
        configuration = best;
    }

    // The three keystone points where the plane meets the cone in the
    // directions of set nSet: three image corners (top left, top right,
    // bottom left, bottom right, as the library's flat configuration has
    // them), or three directions at 120 degrees. False, with the points
    // unspecified, when the plane does not meet the cone in them.
    static bool PlaceOnCone(const double dPlane[3], int nSet, SConfiguration& configuration)
    {
        const double dRh = HalfDiagonal(configuration.nImageWidth, configuration.nImageHeight);
        const double dHalfW = configuration.nImageWidth / 2;
        const double dHalfH = configuration.nImageHeight / 2;
        // The unit vector toward the bottom right corner; a 1 x 1 image has
        // its corners at the centre, and then the diagonal serves.
        const bool bCornersAtCentre = dHalfW == 0.0 && dHalfH == 0.0;
        const double dCorner = std::hypot(dHalfW, dHalfH);
        const double dCornerX = bCornersAtCentre ? 0.7071067811865476 : dHalfW / dCorner;
        const double dCornerY = bCornersAtCentre ? 0.7071067811865476 : dHalfH / dCorner;
        const double dDirections[7][2] = {
            {-dCornerX, -dCornerY}, {dCornerX, -dCornerY}, {-dCornerX, dCornerY}, {dCornerX, dCornerY},
            {0.0, -1.0}, {0.8660254037844386, 0.5}, {-0.8660254037844386, 0.5}};
        static const int nSets[kDirectionSets][3] = {{0, 1, 2}, {0, 1, 3}, {0, 3, 2}, {1, 3, 2}, {4, 5, 6}};
        const int* pSet = nSets[nSet];
        for (int i = 0; i < 3; ++i)
            if (!ConePoint(dPlane, dRh, dDirections[pSet[i]][0], dDirections[pSet[i]][1],
                           configuration.nKeystonePts[2 * i], configuration.nKeystonePts[2 * i + 1]))
                return false;
        return true;
    }

    // Replanting: the plane of configuration met by the cone again in each
    // set of directions, each descended and walked along the conic; kept
    // when it ends lower.
    double Replant(SConfiguration& configuration, double dCost, int nReach)
    {
        if ((m_nStages & kStageKeystone) == 0 || !(dCost > 0.0))
            return dCost;
        const SContinuous plane = ToContinuous(configuration);
        const SConfiguration start = configuration;
        for (int nSet = 0; nSet < kDirectionSets && dCost > 0.0; ++nSet)
        {
            SConfiguration candidate = start;
            if (!PlaceOnCone(plane.dPlane, nSet, candidate))
                continue;
            double dCandidate = Descend(candidate);
            dCandidate = ConicWalk(candidate, dCandidate, nReach);
            if (dCandidate < dCost)
            {
                dCost = dCandidate;
                configuration = candidate;
            }
        }
        return dCost;
    }

    // Coordinate descent over the library's own parameters: each is moved by
    // steps from coarse to fine while that lowers the cost.
    double Descend(SConfiguration& configuration)
    {
        double dCost = m_library.Cost(configuration);
        static const float kfAngleSteps[] = {0.3f, 0.1f, 0.03f, 0.01f, 0.003f, 0.001f, 0.0003f, 0.0001f};
        static const int knRadiusSteps[] = {256, 64, 16, 4, 1};
        static const int knPointSteps[] = {16, 4, 1};
        for (int nSweep = 0; nSweep < 60; ++nSweep)
        {
            const double dSweepStart = dCost;
            if ((m_nStages & kStageRotation) != 0)
                for (float fStep : kfAngleSteps)
                    dCost = Walk(configuration, dCost, [fStep](SConfiguration& c, int nSign) {
                        c.fRotateAngle = c.fRotateAngle + static_cast<float>(nSign) * fStep;
                    });
            if ((m_nStages & kStageSpherical) != 0 && configuration.nSphereRadius != 0)
                for (int nStep : knRadiusSteps)
                    dCost = Walk(configuration, dCost, [nStep](SConfiguration& c, int nSign) {
                        const int nNext = AddClamped(c.nSphereRadius, nSign * nStep);
                        // The sign of the radius does not matter; 0 is no sphere.
                        if (nNext != 0 && (nNext > 0) == (c.nSphereRadius > 0))
                            c.nSphereRadius = nNext;
                    });
            if ((m_nStages & kStageKeystone) != 0)
                for (int nStep : knPointSteps)
                    for (int nSlot = 0; nSlot < 6; ++nSlot)
                        dCost = Walk(configuration, dCost, [nStep, nSlot](SConfiguration& c, int nSign) {
                            c.nKeystonePts[nSlot] = AddClamped(c.nKeystonePts[nSlot], nSign * nStep);
                        });
            if (!(dCost < dSweepStart))
                break;
        }
        return dCost;
    }

    // Iterated descent: nKicks times, moves one to three parameters of the
    // stages chosen by a random step and descends from there; keeps the
    // result when it is lower. Returns the cost of configuration.
    double Kick(SConfiguration& configuration, double dCost, int nKicks)
    {
        std::mt19937 random(0x5eed1u);
        std::vector<int> vecSlots; // 0 angle, 1 radius, 2..7 keystone slots
        if ((m_nStages & kStageRotation) != 0)
            vecSlots.push_back(0);
        if ((m_nStages & kStageSpherical) != 0 && configuration.nSphereRadius != 0)
            vecSlots.push_back(1);
        if ((m_nStages & kStageKeystone) != 0)
            for (int i = 0; i < 6; ++i)
                vecSlots.push_back(2 + i);
        if (vecSlots.empty())
            return dCost;
        std::uniform_int_distribution<std::size_t> pick(0, vecSlots.size() - 1);
        std::uniform_int_distribution<int> count(1, 3);
        std::uniform_int_distribution<int> step(-6, 6);
        for (int nKick = 0; nKick < nKicks; ++nKick)
        {
            if (m_pProgress != nullptr && !m_pProgress->Advance())
                break;
            SConfiguration candidate = configuration;
            const int nMoves = count(random);
            for (int nMove = 0; nMove < nMoves; ++nMove)
            {
                const int nSlot = vecSlots[pick(random)];
                const int nStep = step(random);
                if (nSlot == 0)
                    candidate.fRotateAngle = candidate.fRotateAngle + 0.002f * static_cast<float>(nStep);
                else if (nSlot == 1)
                {
                    const int nNext = AddClamped(candidate.nSphereRadius,
                                                 nStep * std::max(1, std::abs(candidate.nSphereRadius / 200)));
                    if (nNext != 0 && (nNext > 0) == (candidate.nSphereRadius > 0))
                        candidate.nSphereRadius = nNext;
                }
                else
                    candidate.nKeystonePts[nSlot - 2] = AddClamped(candidate.nKeystonePts[nSlot - 2], nStep);
            }
            const double dCandidate = Descend(candidate);
            if (dCandidate < dCost)
            {
                dCost = dCandidate;
                configuration = candidate;
            }
        }
        return dCost;
    }

    // The integer polish: moves of two parameters at once, one step each in
    // either direction (the descent moves one at a time, and the staircase
    // often has its lowest step only diagonally next to where it stops),
    // each improvement followed by the descent, until none improves.
    double Polish(SConfiguration& configuration, double dCost)
    {
        std::vector<int> vecSlots; // 0 angle, 1 radius, 2..7 keystone slots
        if ((m_nStages & kStageRotation) != 0)
            vecSlots.push_back(0);
        if ((m_nStages & kStageSpherical) != 0 && configuration.nSphereRadius != 0)
            vecSlots.push_back(1);
        if ((m_nStages & kStageKeystone) != 0)
            for (int i = 0; i < 6; ++i)
                vecSlots.push_back(2 + i);
        auto move = [](SConfiguration& c, int nSlot, int nSign) {
            if (nSlot == 0)
                c.fRotateAngle = c.fRotateAngle + static_cast<float>(nSign) * 0.0001f;
            else if (nSlot == 1)
            {
                const int nNext = AddClamped(c.nSphereRadius, nSign);
                if (nNext != 0 && (nNext > 0) == (c.nSphereRadius > 0))
                    c.nSphereRadius = nNext;
            }
            else
                c.nKeystonePts[nSlot - 2] = AddClamped(c.nKeystonePts[nSlot - 2], nSign);
        };
        // The angle of a file is a decimal someone wrote: rounded to 1 to 5
        // places, with the other values descended again around it.
        if ((m_nStages & kStageRotation) != 0 && dCost > 0.0 && std::fabs(configuration.fRotateAngle) < 1e4f)
        {
            CSearch others(m_library, m_nStages & ~static_cast<unsigned>(kStageRotation));
            double dScale = 1.0;
            for (int nPlaces = 1; nPlaces <= 5; ++nPlaces)
            {
                dScale *= 10.0;
                SConfiguration candidate = configuration;
                candidate.fRotateAngle =
                    static_cast<float>(std::round(static_cast<double>(configuration.fRotateAngle) * dScale) / dScale);
                if (candidate.fRotateAngle == configuration.fRotateAngle)
                    continue;
                const double dCandidate = others.Descend(candidate);
                if (dCandidate < dCost)
                {
                    dCost = dCandidate;
                    configuration = candidate;
                }
            }
        }
        for (int nPass = 0; nPass < 20 && dCost > 0.0; ++nPass)
        {
            bool bImproved = false;
            for (std::size_t a = 0; a < vecSlots.size(); ++a)
                for (std::size_t b = a + 1; b < vecSlots.size(); ++b)
                    for (int nSigns = 0; nSigns < 4; ++nSigns)
                    {
                        SConfiguration candidate = configuration;
                        move(candidate, vecSlots[a], (nSigns & 1) != 0 ? 1 : -1);
                        move(candidate, vecSlots[b], (nSigns & 2) != 0 ? 1 : -1);
                        const double dCandidate = m_library.Cost(candidate);
                        if (dCandidate < dCost)
                        {
                            dCost = Descend(candidate);
                            configuration = candidate;
                            bImproved = true;
                        }
                    }
            if (!bImproved)
                break;
        }
        return dCost;
    }

    // The walk along the conic: each keystone point moved, one pixel at a
    // time up to nReach either way, along the curve where the plane of
    // configuration meets the cone of the lifts. Any three points on that
    // curve give nearly the same plane, but each rounds to the integers
    // differently, and the library's plane from some of them truncates to
    // the pairs where the others miss by a pixel: moves the descent, which
    // changes one coordinate at a time and so tilts the plane, cannot make.
    // Each move that lowers the cost is followed by the descent, and the
    // walk repeats (at most four times) while a move does.
    double ConicWalk(SConfiguration& configuration, double dCost, int nReach)
    {
        if ((m_nStages & kStageKeystone) == 0)
            return dCost;
        const double dRh = HalfDiagonal(configuration.nImageWidth, configuration.nImageHeight);
        for (int nPass = 0; nPass < 4 && dCost > 0.0; ++nPass)
        {
            bool bImproved = false;
            for (int nPoint = 0; nPoint < 3 && dCost > 0.0; ++nPoint)
            {
                const SContinuous plane = ToContinuous(configuration);
                const double x0 = configuration.nKeystonePts[2 * nPoint];
                const double y0 = configuration.nKeystonePts[2 * nPoint + 1];
                const double r0 = std::hypot(x0, y0);
                if (!(r0 > 0.0))
                    continue;
                const double dPhi0 = std::atan2(y0, x0);
                bool bMoved = false;
                for (int nShift = -nReach; nShift <= nReach && !bMoved; ++nShift)
                {
                    if (nShift == 0)
                        continue;
                    const double dPhi = dPhi0 + nShift / r0;
                    SConfiguration candidate = configuration;
                    if (!ConePoint(plane.dPlane, dRh, std::cos(dPhi), std::sin(dPhi),
                                   candidate.nKeystonePts[2 * nPoint], candidate.nKeystonePts[2 * nPoint + 1]))
                        continue;
                    const double dCandidate = m_library.Cost(candidate);
                    if (dCandidate < dCost)
                    {
                        dCost = Descend(candidate);
                        configuration = candidate;
                        bMoved = true;
                    }
                }
                bImproved = bImproved || bMoved;
            }
            if (!bImproved)
                break;
        }
        return dCost;
    }

private:
    // Moves one way, then the other, for as long as each move lowers the cost.
    template <typename TMove>
    double Walk(SConfiguration& configuration, double dCost, TMove move)
    {
        for (int nSign = -1; nSign <= 1; nSign += 2)
        {
            for (int nMoves = 0; nMoves < 1000; ++nMoves)
            {
                SConfiguration candidate = configuration;
                move(candidate, nSign);
                const double dCandidate = m_library.Cost(candidate);
                if (!(dCandidate < dCost))
                    break;
                dCost = dCandidate;
                configuration = candidate;
            }
        }
        return dCost;
    }

    CLibraryModel& m_library;
    unsigned m_nStages;
    CProgressReport* m_pProgress;
};

double Rms(const std::vector<double>& vecResiduals)
{
    double dSum = 0.0;
    for (double d : vecResiduals)
        dSum += d * d;
    return vecResiduals.empty() ? 0.0 : std::sqrt(dSum / static_cast<double>(vecResiduals.size()));
}

double Largest(const std::vector<double>& vecResiduals)
{
    double dMax = 0.0;
    for (double d : vecResiduals)
        dMax = std::max(dMax, d);
    return dMax;
}

// The angle of the rotation about the centre that best maps the sources onto
// the targets (in degrees, converted back as the library converts).
double RotationEstimate(const std::vector<SPair>& vecPairs, int nImageWidth, int nImageHeight)
{
    const double dCentreX = nImageWidth / 2;
    const double dCentreY = nImageHeight / 2;
    double dCross = 0.0;
    double dDot = 0.0;
    for (const SPair& pair : vecPairs)
    {
        const double x = pair.nX - dCentreX;
        const double y = pair.nY - dCentreY;
        const double tx = pair.dX - dCentreX;
        const double ty = pair.dY - dCentreY;
        dCross += x * ty - y * tx;
        dDot += x * tx + y * ty;
    }
    if (dCross == 0.0 && dDot == 0.0)
        return 0.0;
    return std::atan2(dCross, dDot) * velmar::kdFullTurn / velmar::kdTwoPi;
}

} // namespace

double HalfDiagonal(int nImageWidth, int nImageHeight)
{
    return velmar::HalfDiagonal(nImageWidth, nImageHeight);
}

CLibraryModel::CLibraryModel(const std::vector<SPair>& vecPairs) : m_vecPairs(vecPairs)
{
}

void CLibraryModel::Configure(const SConfiguration& configuration)
{
    CVelmarCore::SetParameters(m_velmar, ToLibrary(configuration));
    ++m_nEvaluations;
}

double CLibraryModel::Cost(const SConfiguration& configuration)
{
    Configure(configuration);
    double dSum = 0.0;
    for (const SPair& pair : m_vecPairs)
    {
        POINT pt;
        pt.x = pair.nX;
        pt.y = pair.nY;
        const POINT out = m_velmar.CoordCorrect(pt);
        const double dx = out.x - pair.dX;
        const double dy = out.y - pair.dY;
        dSum += dx * dx + dy * dy;
    }
    return dSum;
}

void CLibraryModel::Correct(const SConfiguration& configuration, std::vector<int>& vecX,
                            std::vector<int>& vecY)
{
    Configure(configuration);
    vecX.clear();
    vecY.clear();
    for (const SPair& pair : m_vecPairs)
    {
        POINT pt;
        pt.x = pair.nX;
        pt.y = pair.nY;
        const POINT out = m_velmar.CoordCorrect(pt);
        vecX.push_back(out.x);
        vecY.push_back(out.y);
    }
}

std::size_t MinimumPairs(unsigned nStages)
{
    const std::size_t nUnknowns = static_cast<std::size_t>(UnknownCount(nStages));
    return std::max<std::size_t>(1, (nUnknowns + 1) / 2);
}

SInputCheck CheckInput(const std::vector<SPair>& vecPairs, const SFitOptions& options)
{
    SInputCheck check;
    if (options.nImageWidth <= 0 || options.nImageHeight <= 0 ||
        static_cast<long long>(options.nImageWidth) * options.nImageWidth +
                static_cast<long long>(options.nImageHeight) * options.nImageHeight >
            INT_MAX)
    {
        check.eProblem = kInputBadSize;
        check.strMessage = "the image size must be above 0 and width^2 + height^2 at most 2147483647";
        return check;
    }
    if ((options.nStages & kStageAll) == 0)
    {
        check.eProblem = kInputNoStages;
        check.strMessage = "no stage to fit";
        return check;
    }

    std::map<std::pair<int, int>, std::size_t> mapSources;
    bool bAllEqual = true;
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
    {
        const SPair& pair = vecPairs[i];
        if (!InCoordinateRange(pair.dX) || !InCoordinateRange(pair.dY))
        {
            check.eProblem = kInputNotFinite;
            check.nPair = i;
            check.strMessage = "the target is outside the 32-bit range";
            return check;
        }
        if (pair.nX < 0 || pair.nX >= options.nImageWidth || pair.nY < 0 || pair.nY >= options.nImageHeight)
        {
            check.eProblem = kInputOutsideImage;
            check.nPair = i;
            check.strMessage = "the point (" + std::to_string(pair.nX) + ", " + std::to_string(pair.nY) +
                               ") is outside the image " + std::to_string(options.nImageWidth) + " x " +
                               std::to_string(options.nImageHeight) + " (0 <= X < " +
                               std::to_string(options.nImageWidth) + ", 0 <= Y < " +
                               std::to_string(options.nImageHeight) + ")";
            return check;
        }
        const auto inserted = mapSources.insert(std::make_pair(std::make_pair(pair.nX, pair.nY), i));
        if (!inserted.second)
        {
            const SPair& earlier = vecPairs[inserted.first->second];
            if (earlier.dX != pair.dX || earlier.dY != pair.dY)
            {
                check.eProblem = kInputConflict;
                check.nPair = i;
                check.nOther = inserted.first->second;
                check.strMessage = "the same source as an earlier pair, with another target";
                return check;
            }
        }
        if (pair.dX != vecPairs[0].dX || pair.dY != vecPairs[0].dY)
            bAllEqual = false;
    }

    const std::size_t nNeeded = MinimumPairs(options.nStages);
    if (mapSources.size() < nNeeded)
    {
        check.eProblem = kInputTooFewPairs;
        check.strMessage = std::to_string(mapSources.size()) + " pair" +
                           (mapSources.size() == 1 ? "" : "s") + " with distinct sources; the stages chosen need at least " +
                           std::to_string(nNeeded);
        return check;
    }
    if (bAllEqual && vecPairs.size() > 1)
    {
        check.eProblem = kInputTargetsEqual;
        check.strMessage = "every target is the same point: no correction maps distinct points there";
        return check;
    }
    return check;
}

void FlattenKeystone(SConfiguration& configuration)
{
    if (configuration.nProjDistance == 0)
        configuration.nProjDistance = kDefaultDistance;
    const int nHalfW = configuration.nImageWidth / 2;
    const int nHalfH = configuration.nImageHeight / 2;
    // The image corners, unless a point near them does better below.
    int nBestX = nHalfW < 0 ? -nHalfW : nHalfW;
    int nBestY = nHalfH < 0 ? -nHalfH : nHalfH;
    const double dRh = HalfDiagonal(configuration.nImageWidth, configuration.nImageHeight);
    if (dRh <= 0.0 || dRh > 1e5)
    {
        const int nFlat[6] = {-nBestX, -nBestY, nBestX, -nBestY, -nBestX, nBestY};
        std::copy(nFlat, nFlat + 6, configuration.nKeystonePts);
        return;
    }

    // The three points (-x, -y), (x, -y), (-x, y), x near the corner's, with
    // the smallest lift that is not negative: the plane is level (one
    // distance, one lift), and the factor D / (D - lift) at least 1 and close
    // to it, so that truncation toward zero gives integer points back. A
    // negative lift would give a factor below 1, which truncation turns
    // into a step toward the centre. A lift of 0 (corners at exactly the
    // half diagonal) ends the search.
    CVelmar velmar;
    float fBestLift = HUGE_VALF;
    const long long nRh2 = static_cast<long long>(std::floor(dRh * dRh));
    for (int x = std::max(1, nBestX - 64); x <= static_cast<int>(dRh) && x <= nBestX + 64; ++x)
    {
        const long long nRest = nRh2 - static_cast<long long>(x) * x;
        if (nRest < 1)
            break;
        long long y = static_cast<long long>(std::sqrt(static_cast<double>(nRest)));
        while (y * y > nRest)
            --y;
        while ((y + 1) * (y + 1) <= nRest)
            ++y;
        SConfiguration candidate = configuration;
        const int nY = static_cast<int>(y);
        const int nPts[6] = {-x, -nY, x, -nY, -x, nY};
        std::copy(nPts, nPts + 6, candidate.nKeystonePts);
        CVelmarCore::SetParameters(velmar, ToLibrary(candidate));
        velmar::SDerived derived;
        CVelmarCore::GetDerived(velmar, derived);
        const float fLift = derived.v3PlanePts[0].z;
        if (fLift >= 0.0f && fLift < fBestLift)
        {
            fBestLift = fLift;
            nBestX = x;
            nBestY = nY;
        }
        if (fBestLift == 0.0f)
            break;
    }
    const int nFlat[6] = {-nBestX, -nBestY, nBestX, -nBestY, -nBestX, nBestY};
    std::copy(nFlat, nFlat + 6, configuration.nKeystonePts);
}

SConfiguration IdentityConfiguration(int nImageWidth, int nImageHeight)
{
    SConfiguration configuration;
    configuration.nImageWidth = nImageWidth;
    configuration.nImageHeight = nImageHeight;
    configuration.nProjDistance = kDefaultDistance;
    FlattenKeystone(configuration);
    return configuration;
}

std::vector<double> Residuals(const SConfiguration& configuration, const std::vector<SPair>& vecPairs)
{
    std::vector<int> vecX;
    std::vector<int> vecY;
    CorrectSources(configuration, vecPairs, vecX, vecY);
    std::vector<double> vecResiduals;
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
        vecResiduals.push_back(std::hypot(vecX[i] - vecPairs[i].dX, vecY[i] - vecPairs[i].dY));
    return vecResiduals;
}

void CorrectSources(const SConfiguration& configuration, const std::vector<SPair>& vecPairs,
                    std::vector<int>& vecX, std::vector<int>& vecY)
{
    CLibraryModel library(vecPairs);
    library.Correct(configuration, vecX, vecY);
}

namespace
{

// The units of work of one fit, for the progress report: the solver's starts
// and the search's kicks.
std::uint64_t FitUnits(const SFitOptions& options)
{
    const unsigned nStages = options.nStages & kStageAll;
    std::uint64_t nUnits = kKicks + 1;
    for (unsigned nSubset = 1; nSubset <= kStageAll; ++nSubset)
        if ((nSubset & ~nStages) == 0)
            nUnits += (options.bHasStart ? 1 : 0) + ((nSubset & kStageSpherical) != 0 ? 3 : 1);
    return nUnits;
}

// The pairs the search runs on: all, or kSearchPairs of them spread evenly
// over the list.
std::vector<SPair> SearchPairs(const std::vector<SPair>& vecPairs)
{
    if (vecPairs.size() <= kSearchPairs)
        return vecPairs;
    std::vector<SPair> vecSome;
    for (std::size_t i = 0; i < kSearchPairs; ++i)
        vecSome.push_back(vecPairs[i * vecPairs.size() / kSearchPairs]);
    return vecSome;
}

// The median residual over sqrt(2 ln 2), the median of the distance of a
// two-dimensional normal error of that deviation per coordinate; at least
// kMinimumResidualScale.
double ResidualScale(std::vector<double> vecResiduals)
{
    if (vecResiduals.empty())
        return kMinimumResidualScale;
    const std::size_t nMiddle = vecResiduals.size() / 2;
    std::nth_element(vecResiduals.begin(), vecResiduals.begin() + nMiddle, vecResiduals.end());
    double dMedian = vecResiduals[nMiddle];
    if (vecResiduals.size() % 2 == 0)
        dMedian = 0.5 * (dMedian + *std::max_element(vecResiduals.begin(), vecResiduals.begin() + nMiddle));
    return std::max(kMinimumResidualScale, dMedian / 1.1774100225154747);
}

// The search of one fit over vecPairs (checked): the configuration, with its
// residuals; false when cancelled.
bool FitOnce(const std::vector<SPair>& vecPairs, const SFitOptions& options, SFitResult& result,
             CProgressReport& progress)
{
    const unsigned nStages = options.nStages & kStageAll;

    // What the fit is measured against, and what it keeps.
    SConfiguration base = IdentityConfiguration(options.nImageWidth, options.nImageHeight);
    if (options.bHasStart)
    {
        base = options.start;
        base.nImageWidth = options.nImageWidth;
        base.nImageHeight = options.nImageHeight;
    }
    // Measured with the stages that may not be used switched off, as the
    // result has them: the fit is never worse than that.
    SConfiguration measured = base;
    SwitchOff(measured, nStages);
    const std::vector<double> vecBefore = Residuals(measured, vecPairs);
    result.dRmsBefore = Rms(vecBefore);
    result.dMaxBefore = Largest(vecBefore);

    SConfiguration kept = base;
    if (kept.nProjDistance == 0)
        kept.nProjDistance = kDefaultDistance;
    SwitchOff(kept, nStages);

    const std::vector<SPair> vecSearch = SearchPairs(vecPairs);
    CLibraryModel library(vecSearch);

    // The candidates the search may end with: the start (its stages that may
    // not be used switched off) and the configuration that changes nothing,
    // so that a fit never ends worse than either.
    SConfiguration best = kept;
    double dBest = library.Cost(best);
    {
        SConfiguration identity = kept;
        identity.fRotateAngle = 0.0f;
        identity.nSphereRadius = 0;
        FlattenKeystone(identity);
        const double dIdentity = library.Cost(identity);
        if (dIdentity < dBest)
        {
            dBest = dIdentity;
            best = identity;
        }
    }

    // Each subset of the stages is fitted on its own as well: a stage that
    // the pairs do not need would otherwise take up the truncation of the
    // others, and the search could not take it out again.
    const double dRh = HalfDiagonal(options.nImageWidth, options.nImageHeight);
    for (unsigned nSubset = 1; nSubset <= kStageAll; ++nSubset)
    {
        if ((nSubset & ~nStages) != 0)
            continue;
        const CContinuousModel model(vecSearch, options.nImageWidth, options.nImageHeight, nSubset);
        CSearch search(library, nSubset);
        SConfiguration subsetBase = kept;
        SwitchOff(subsetBase, nSubset);

        // The starts: the given configuration, then a few of the fit's own,
        // the rotation estimated from the pairs and spheres of several sizes.
        std::vector<SContinuous> vecStarts;
        if (options.bHasStart)
            vecStarts.push_back(ToContinuous(subsetBase));
        const double dSpheres[3] = {0.0, 0.4, 1.0};
        for (double dSphere : dSpheres)
        {
            SContinuous start;
            if ((nSubset & kStageRotation) != 0)
                start.dAngle = RotationEstimate(vecSearch, options.nImageWidth, options.nImageHeight);
            if ((nSubset & kStageSpherical) != 0)
                start.dSphere = dSphere;
            else if (dSphere != 0.0)
                continue;
            vecStarts.push_back(start);
        }

        for (SContinuous start : vecStarts)
        {
            if (!progress.Advance())
                return false;
            model.Solve(start);
            SConfiguration candidate = subsetBase;
            if ((nSubset & kStageRotation) != 0 && std::isfinite(start.dAngle))
                candidate.fRotateAngle = static_cast<float>(std::fmod(start.dAngle, 360.0));
            if ((nSubset & kStageSpherical) != 0)
            {
                candidate.nSphereRadius = 0;
                if (start.dSphere > 0.0 && std::isfinite(start.dSphere))
                {
                    const double dRadius = dRh / std::sqrt(start.dSphere);
                    if (dRadius < 1e9)
                        candidate.nSphereRadius = std::max(1, ClampToInt(dRadius));
                }
            }
            if ((nSubset & kStageKeystone) != 0)
                search.PlaneToKeystone(start.dPlane, candidate);
            const double dCost = search.Descend(candidate);
            if (dCost < dBest)
            {
                dBest = dCost;
                best = candidate;
            }
        }
    }

    // The staircase has many small steps: from the best so far, random kicks
    // of a few parameters, each followed by the descent, kept when they lead
    // lower. The kicks are drawn from a fixed seed, so a fit repeats exactly.
    // Last, the keystone points moved along their conic and placed again in
    // each set of directions: the same plane from other integer points,
    // which truncate differently.
    int nEvaluations = 0;
    SConfiguration searched = best;
    {
        CSearch search(library, nStages, &progress);
        dBest = search.Kick(best, dBest, kKicks);
        if (progress.Cancelled())
            return false;
        if (vecSearch.size() == vecPairs.size())
            dBest = search.Polish(best, dBest);
        searched = best;
        dBest = search.ConicWalk(best, dBest, kConicReach);
        dBest = search.Replant(best, dBest, kConicReach);
        nEvaluations = library.Evaluations();
    }
    // Where the search ran on some of the pairs, the descent and the polish
    // on all of them from its result; the walks along the conic were judged
    // on those pairs only, so their result goes on only where all the pairs
    // agree.
    if (vecSearch.size() != vecPairs.size())
    {
        CLibraryModel all(vecPairs);
        CSearch search(all, nStages);
        if (!(all.Cost(best) <= all.Cost(searched)))
            best = searched;
        dBest = search.Descend(best);
        dBest = search.Polish(best, dBest);
        nEvaluations += all.Evaluations();
    }
    progress.Advance();

    result.configuration = best;
    result.vecResiduals = Residuals(best, vecPairs);
    result.dRms = Rms(result.vecResiduals);
    result.dMax = Largest(result.vecResiduals);
    result.nEvaluations += nEvaluations;
    return true;
}

} // namespace

bool Fit(const std::vector<SPair>& vecPairs, const SFitOptions& options, SFitResult& result,
         std::string& strError)
{
    result = SFitResult();
    const SInputCheck check = CheckInput(vecPairs, options);
    if (check.eProblem != kInputOk)
    {
        strError = check.strMessage;
        return false;
    }
    const unsigned nStages = options.nStages & kStageAll;
    const std::uint64_t nUnits = FitUnits(options);
    CProgressReport progress(options, nUnits * (options.bRobust ? kRobustRounds : 1));

    if (!FitOnce(vecPairs, options, result, progress))
    {
        result.bCancelled = true;
        strError = "cancelled";
        return false;
    }
    result.dResidualScale = ResidualScale(result.vecResiduals);

    // Robust: the pairs far beyond the residual scale left out and the rest
    // fitted again, until the set left out repeats. The scale is taken over
    // all pairs each round: the median is not moved by a few wild ones.
    std::vector<SPair> vecKept = vecPairs;
    std::vector<bool> vecLeftOut(vecPairs.size(), false);
    if (options.bRobust)
    {
        for (int nRound = 1; nRound < kRobustRounds; ++nRound)
        {
            std::vector<bool> vecNext(vecPairs.size(), false);
            for (std::size_t i = 0; i < vecPairs.size(); ++i)
                vecNext[i] = result.vecResiduals[i] > kRejectionFactor * result.dResidualScale;
            if (vecNext == vecLeftOut)
                break;
            std::vector<SPair> vecNextKept;
            for (std::size_t i = 0; i < vecPairs.size(); ++i)
                if (!vecNext[i])
                    vecNextKept.push_back(vecPairs[i]);
            // What is left must still be a fit of its own.
            if (CheckInput(vecNextKept, options).eProblem != kInputOk)
                break;
            SFitResult round;
            round.nEvaluations = result.nEvaluations;
            progress.SetDone(nUnits * static_cast<std::uint64_t>(nRound));
            if (!FitOnce(vecNextKept, options, round, progress))
            {
                result.bCancelled = true;
                strError = "cancelled";
                return false;
            }
            vecLeftOut = vecNext;
            vecKept = vecNextKept;
            result.configuration = round.configuration;
            result.nEvaluations = round.nEvaluations;
            result.vecResiduals = Residuals(round.configuration, vecPairs);
            result.dResidualScale = ResidualScale(result.vecResiduals);
        }
        std::vector<double> vecKeptResiduals;
        for (std::size_t i = 0; i < vecPairs.size(); ++i)
            if (!vecLeftOut[i])
                vecKeptResiduals.push_back(result.vecResiduals[i]);
        result.dRms = Rms(vecKeptResiduals);
        result.dMax = Largest(vecKeptResiduals);
        result.bOutliersRejected = true;
    }

    // The outliers, the largest first: those left out, or those beyond
    // kOutlierFactor residual scales.
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
        if (options.bRobust ? vecLeftOut[i] : result.vecResiduals[i] > kOutlierFactor * result.dResidualScale)
            result.vecOutliers.push_back(i);
    std::stable_sort(result.vecOutliers.begin(), result.vecOutliers.end(),
                     [&result](std::size_t a, std::size_t b) { return result.vecResiduals[a] > result.vecResiduals[b]; });

    // The residual scale of the covariance: the RMS per coordinate over the
    // pairs kept, with the degrees of freedom the unknowns take.
    const int nUnknowns = UnknownCount(nStages);
    double dSum = 0.0;
    std::size_t nKept = 0;
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
        if (!vecLeftOut[i])
        {
            dSum += result.vecResiduals[i] * result.vecResiduals[i];
            ++nKept;
        }
    const long long nFreedom = 2 * static_cast<long long>(nKept) - nUnknowns;
    const double dSigma = nFreedom > 0 ? std::sqrt(dSum / static_cast<double>(nFreedom)) : 0.0;
    result.determinacy = Determine(vecKept, result.configuration, nStages, dSigma);
    result.dCoverage = Coverage(vecKept, options.nImageWidth, options.nImageHeight);

    if (!progress.Finish())
    {
        result.bCancelled = true;
        strError = "cancelled";
        return false;
    }
    return true;
}

} // namespace fit
} // namespace velmar
