// Fitting a parameter file to measured point pairs: the rotation angle, the
// sphere radius and the keystone plane that bring the library's corrections
// of the sources closest to their targets, in the least-squares sense.
//
// The library's parameters are integers (radius, keystone points) and a float
// (angle), and every stage truncates its result, so the sum of squared
// residuals is a staircase in them. The fit therefore solves a continuous form
// of the chain first (Eigen's Levenberg-Marquardt, from several starts), turns
// the solution into the library's parameters, and then searches their integer
// neighbourhood by evaluating the library itself: every residual reported here
// is that of CVelmar::CoordCorrect.
//
// The interface uses the C++ standard library only, no type of the library's
// own headers, so that the C interface and other hosts can wrap it.
#ifndef VELMAR_FIT_H
#define VELMAR_FIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar
{
namespace fit
{

// The fifteen parameters of a parameter file, in read order.
struct SConfiguration
{
    int nImageWidth = 0;
    int nImageHeight = 0;
    float fRotateAngle = 0.0f;
    int nSphereRadius = 0;
    int nProjDistance = 0;
    int nKeystonePts[6] = {0, 0, 0, 0, 0, 0}; // Ax, Ay, Bx, By, Cx, Cy, centred frame
    float fShearX = 0.0f;
    float fShearY = 0.0f;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
};

// A measured pair: where a point is in the image (screen frame, integers) and
// where the correction should put it (sub-pixel).
struct SPair
{
    int nX = 0;
    int nY = 0;
    double dX = 0.0;
    double dY = 0.0;
};

// The stages the fit may use, or-ed together.
enum EStage
{
    kStageRotation = 1,
    kStageSpherical = 2,
    kStageKeystone = 4,
    kStageAll = 7
};

struct SFitOptions
{
    int nImageWidth = 0;       // the image the pairs belong to; both above 0
    int nImageHeight = 0;
    unsigned nStages = kStageAll;
    // A configuration to start from (the image size of the options wins).
    // Its projection distance, shear and scale are kept in the result.
    bool bHasStart = false;
    SConfiguration start;
    // Robust fit: pairs whose residual lies beyond kRejectionFactor times the
    // residual scale are left out and the rest fitted again, until the set
    // left out no longer changes (at most kRobustRounds fits).
    bool bRobust = false;
    // Called with the work done and the whole of it (done <= total) at most
    // every nProgressMilliseconds and once at the end, before the result is
    // final; returning true cancels the fit (Fit then returns false with
    // result.bCancelled set). Null: no progress.
    bool (*pfnProgress)(void* pContext, std::uint64_t nDone, std::uint64_t nTotal) = nullptr;
    void* pProgressContext = nullptr;
    // The least time between two calls before the end; 0 calls after every
    // unit of work (for a caller that paces its display itself).
    int nProgressMilliseconds = 200;
};

// The determinacy bound: a fit whose predicted corrected position is
// uncertain by more than this many pixels (one standard deviation, along the
// worst direction) anywhere in the image, or whose parameters the pairs do
// not determine at all, is uncertain: the tool and the C interface refuse it
// unless asked to allow it.
const double kUncertaintyBound = 2.0;
// The smallest residual scale, per coordinate: the library's results are
// truncated to integers, which alone leaves an error of 1/sqrt(12) px.
const double kMinimumResidualScale = 0.28867513459481287;
// Pairs whose residual exceeds this many residual scales are listed as
// possible outliers.
const double kOutlierFactor = 4.0;
// With bRobust, pairs beyond this many residual scales are left out.
const double kRejectionFactor = 5.0;
const int kRobustRounds = 6;
// Below this fraction of the image covered by the convex hull of the pairs,
// the result beyond them is extrapolated, and a warning says so.
const double kCoverageWarning = 0.5;

// How well the pairs determine the fitted values: standard deviations from
// sigma^2 (J^T J)^-1, J the derivatives of the continuous chain at the
// result over the pairs, sigma the residual scale of the fit (never below
// kMinimumResidualScale). A value not fitted is NaN; one the pairs do not
// determine is +infinity.
struct SDeterminacy
{
    double dStdAngle = 0.0;       // degrees
    double dStdRadius = 0.0;      // pixels
    double dStdKeystone[6] = {0, 0, 0, 0, 0, 0}; // each point along its own direction from the centre
    double dSigma = 0.0;          // the residual scale used, per coordinate
    // The largest standard deviation of a corrected position over a grid of
    // the whole image, and where it is (screen frame).
    double dPositionMax = 0.0;
    int nWorstX = 0;
    int nWorstY = 0;
    bool bUndetermined = false;   // some combination of the values is not determined at all
    bool bUncertain = false;      // bUndetermined or dPositionMax beyond kUncertaintyBound
    // The values poorly determined, by name ("angle", "radius", "keystone
    // plane height", ...), the worst first.
    std::vector<std::string> vecPoor;
    unsigned nPoor = 0;           // the same as kValue bits
    std::string strMessage;       // one line: why the fit is uncertain; empty when it is not
};

struct SFitResult
{
    SConfiguration configuration;
    std::vector<double> vecResiduals; // per pair, in pixels, of the result
    double dRms = 0.0;
    double dMax = 0.0;
    // The same for the configuration the fit is measured against: the start
    // when one was given (with the image size of the options and the stages
    // left out switched off), else the configuration that changes no point.
    double dRmsBefore = 0.0;
    double dMaxBefore = 0.0;
    int nEvaluations = 0;     // configurations evaluated through the library

    SDeterminacy determinacy;
    // Pairs (indices) beyond kOutlierFactor residual scales, the largest
    // first; with bRobust, those left out of the fit (dRms and dMax are then
    // over the others, vecResiduals over all).
    std::vector<std::size_t> vecOutliers;
    bool bOutliersRejected = false;
    double dResidualScale = 0.0; // robust: median residual / sqrt(2 ln 2), at least kMinimumResidualScale
    double dCoverage = 0.0;      // the convex hull of the sources over the image's area
    bool bCancelled = false;
};

// The values a fit determines, as bits (SDeterminacy::nPoor).
enum EFitValue
{
    kValueAngle = 1,
    kValueRadius = 2,
    kValueKeystoneHeight = 4, // the keystone plane's height
    kValueKeystoneTiltX = 8,  // its tilt from left to right
    kValueKeystoneTiltY = 16, // its tilt from top to bottom
};

enum EInputProblem
{
    kInputOk,
    kInputBadSize,        // width or height not above 0, or beyond the supported range
    kInputNoStages,       // nStages selects none of the three
    kInputTooFewPairs,    // fewer pairs than MinimumPairs
    kInputNotFinite,      // a target is not a finite number
    kInputTargetsEqual,   // every target is the same point
    kInputConflict,       // two pairs with one source and different targets
    kInputOutsideImage    // a source outside the image (0 <= X < width, 0 <= Y < height)
};

struct SInputCheck
{
    EInputProblem eProblem = kInputOk;
    std::size_t nPair = 0;  // the offending pair, where there is one
    std::size_t nOther = 0; // for kInputConflict: the earlier pair of the same source
    std::string strMessage; // one line, without a pair or line number
};

// The number of pairs needed to determine the chosen stages: each pair gives
// two equations; the rotation and the sphere take one unknown each, the
// keystone plane three.
std::size_t MinimumPairs(unsigned nStages);

// Checks the pairs and options before a fit; the first problem found.
SInputCheck CheckInput(const std::vector<SPair>& vecPairs, const SFitOptions& options);

// Fits. Returns false with strError set when CheckInput finds a problem, or
// when the progress callback cancels (result.bCancelled).
// Otherwise fills result, which is never worse (in RMS) than the start with
// the stages left out switched off, nor than the configuration that changes
// no point. Deterministic: the same input gives the same result. Throws
// std::bad_alloc when memory runs out.
bool Fit(const std::vector<SPair>& vecPairs, const SFitOptions& options, SFitResult& result,
         std::string& strError);

// The residual of every pair under a configuration, as the library corrects:
// the distance from CoordCorrect of the source to the target.
std::vector<double> Residuals(const SConfiguration& configuration, const std::vector<SPair>& vecPairs);

// The fraction of the image (width x height) inside the convex hull of the
// sources.
double Coverage(const std::vector<SPair>& vecPairs, int nImageWidth, int nImageHeight);

// The corrected sources under a configuration, as the library gives them.
void CorrectSources(const SConfiguration& configuration, const std::vector<SPair>& vecPairs,
                    std::vector<int>& vecX, std::vector<int>& vecY);

// A level keystone plane that leaves points where they are: the image
// corners (A top left, B top right, C bottom left) where their lift is
// exactly 0; otherwise the three points (-x, -y), (x, -y), (-x, y) near the
// corners with the smallest lift that is not negative, whose factor is then
// at least 1 and so close to it that truncation toward zero gives every
// integer point of the image, and of many image sizes around it, back.
// Sets nKeystonePts and, when it is 0, nProjDistance to 1000.
void FlattenKeystone(SConfiguration& configuration);

// The configuration that changes no point of the image: angle 0, radius 0,
// a flat keystone plane; shear 0, scale 1.
SConfiguration IdentityConfiguration(int nImageWidth, int nImageHeight);

} // namespace fit
} // namespace velmar

#endif
