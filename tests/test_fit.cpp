// The fitting component: fits to pairs that the library itself makes from
// known configurations (loaded from parameter files, as a host loads them),
// with and without noise, from a start, and the checks of its input.
#include "TestSupport.h"
#include "VelmarFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using velmar::fit::SConfiguration;
using velmar::fit::SFitOptions;
using velmar::fit::SFitResult;
using velmar::fit::SPair;

namespace
{

// One configuration whose pairs are known, and the stages the fit is allowed. The projection
// distance is not part of it: ConfigOf sets 1000 for every case.
struct SKnownCase
{
    // Also becomes the end of the test's name in the instantiation below, so it has to be unique
    // and hold nothing but letters, digits and underscores.
    const char* pszName;
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    // Three points as x, y in turn, measured from the image centre: 640 x 480 has its corners at
    // +-320, +-240.
    int nKeystone[6];
    unsigned nStages; // the stages the fit may use
};

// Keystone points at three image corners of 640 x 480 give a flat plane.
const SKnownCase kKnownCases[] = {
    {"rotation", 640, 480, 2.5f, 0, {-320, -240, 320, -240, -320, 240}, velmar::fit::kStageAll},
    {"rotation_alone", 640, 480, -4.0f, 0, {-320, -240, 320, -240, -320, 240}, velmar::fit::kStageRotation},
    {"sphere", 640, 480, 0.0f, 900, {-320, -240, 320, -240, -320, 240}, velmar::fit::kStageAll},
    {"sphere_alone", 800, 600, 0.0f, 700, {-400, -300, 400, -300, -400, 300}, velmar::fit::kStageSpherical},
    {"keystone", 640, 480, 0.0f, 0, {-320, -240, 320, -240, -290, 215}, velmar::fit::kStageAll},
    {"keystone_alone", 640, 480, 0.0f, 0, {-310, -235, 320, -240, -320, 240}, velmar::fit::kStageKeystone},
    {"all_three", 640, 480, 1.5f, 900, {-320, -240, 320, -240, -300, 225}, velmar::fit::kStageAll},
    {"all_three_odd_size", 641, 481, -3.25f, 1100, {-310, -232, 320, -240, -320, 240}, velmar::fit::kStageAll},
};

// The form that LoadedFrom takes. Shear and scale keep the defaults of SConfig.
SConfig ConfigOf(const SKnownCase& known)
{
    SConfig config;
    config.nWidth = known.nWidth;
    config.nHeight = known.nHeight;
    config.fAngle = known.fAngle;
    config.nRadius = known.nRadius;
    config.nDistance = 1000;
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = known.nKeystone[i];
    return config;
}

// The same configuration in the fit's own type. Shear and scale are not carried over; a test that
// sets them has to copy them after this call.
SConfiguration ConfigurationOf(const SConfig& config)
{
    SConfiguration configuration;
    configuration.nImageWidth = config.nWidth;
    configuration.nImageHeight = config.nHeight;
    configuration.fRotateAngle = config.fAngle;
    configuration.nSphereRadius = config.nRadius;
    configuration.nProjDistance = config.nDistance;
    for (int i = 0; i < 6; ++i)
        configuration.nKeystonePts[i] = config.nKeystone[i];
    return configuration;
}

// Sources on an nColumns x nRows grid over the whole image, edges included;
// targets the library's corrections of them, from a loaded parameter file.
std::vector<SPair> GridPairs(const SConfig& config, int nColumns, int nRows)
{
    // Loaded once and then asked for every point of the grid, since the configuration stays the
    // same throughout.
    CVelmar velmar = LoadedFrom(config);
    std::vector<SPair> vecPairs;
    for (int j = 0; j < nRows; ++j)
        for (int i = 0; i < nColumns; ++i)
        {
            SPair pair;
            // Multiplied before dividing, so that the last column lands exactly on the edge: with
            // width 640 and 9 columns, i = 1 gives 639 / 8 = 79 and i = 8 gives 639. A grid needs
            // at least 2 columns and 2 rows, or this divides by zero.
            pair.nX = (config.nWidth - 1) * i / (nColumns - 1);
            pair.nY = (config.nHeight - 1) * j / (nRows - 1);
            const POINT out = velmar.CoordCorrect(Pt(pair.nX, pair.nY));
            // The corrected point is in whole pixels, so a pair made here has a whole target until
            // a test adds noise to it.
            pair.dX = out.x;
            pair.dY = out.y;
            vecPairs.push_back(pair);
        }
    return vecPairs;
}

// The residuals of a configuration against pairs, computed here from a
// CVelmar loaded from a parameter file of that configuration.
std::vector<double> LoadedResiduals(const SConfiguration& configuration, const std::vector<SPair>& vecPairs)
{
    SConfig config;
    config.nWidth = configuration.nImageWidth;
    config.nHeight = configuration.nImageHeight;
    config.fAngle = configuration.fRotateAngle;
    config.nRadius = configuration.nSphereRadius;
    config.nDistance = configuration.nProjDistance;
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = configuration.nKeystonePts[i];
    // Shear and scale go along here, unlike in ConfigurationOf, so the file describes the whole
    // configuration that is measured.
    config.fShearX = configuration.fShearX;
    config.fShearY = configuration.fShearY;
    config.fScaleX = configuration.fScaleX;
    config.fScaleY = configuration.fScaleY;
    CVelmar velmar = LoadedFrom(config);
    std::vector<double> vecResiduals;
    for (const SPair& pair : vecPairs)
    {
        const POINT out = velmar.CoordCorrect(Pt(pair.nX, pair.nY));
        // The distance between the corrected point and the target. The subtraction is done in
        // double, so targets with fractions count in full and far points do not overflow.
        vecResiduals.push_back(std::hypot(out.x - pair.dX, out.y - pair.dY));
    }
    return vecResiduals;
}

// Root of the mean squared distance per pair, not per coordinate: distances 3 and 4 give sqrt(25 /
// 2), about 3.54. The list must not be empty, as the sum is divided by its size.
double Rms(const std::vector<double>& vecResiduals)
{
    double dSum = 0.0;
    for (double d : vecResiduals)
        dSum += d * d;
    return std::sqrt(dSum / static_cast<double>(vecResiduals.size()));
}

// Distances are never negative, so starting from 0 is enough; an empty list gives 0.
double Largest(const std::vector<double>& vecResiduals)
{
    double dMax = 0.0;
    for (double d : vecResiduals)
        dMax = std::max(dMax, d);
    return dMax;
}

// For input that has to be accepted. A refusal is recorded with its message, but the calling test
// goes on with the result as it stands: ASSERT_TRUE cannot be used in a function that returns a
// value.
SFitResult FitOrFail(const std::vector<SPair>& vecPairs, const SFitOptions& options)
{
    SFitResult result;
    std::string strError;
    EXPECT_TRUE(velmar::fit::Fit(vecPairs, options, result, strError)) << strError;
    return result;
}

// Text for failure messages, and what RepeatsExactly compares. The angle appears with six
// decimals; shear and scale are not in it.
std::string Describe(const SConfiguration& c)
{
    std::string strText = std::to_string(c.nImageWidth) + "x" + std::to_string(c.nImageHeight) +
                          " angle " + std::to_string(c.fRotateAngle) + " radius " +
                          std::to_string(c.nSphereRadius) + " distance " + std::to_string(c.nProjDistance) +
                          " keystone";
    for (int n : c.nKeystonePts)
        strText += " " + std::to_string(n);
    return strText;
}

// Holds no state: each TEST_P below runs once for every entry of kKnownCases and reads it through
// GetParam.
class FitKnown : public ::testing::TestWithParam<SKnownCase>
{
};

TEST_P(FitKnown, ReproducesTheLibrarysOwnPairs)
{
    const SKnownCase& known = GetParam();
    // 9 x 7 gives 63 pairs, far more than the three that a fit of all stages asks for.
    const std::vector<SPair> vecPairs = GridPairs(ConfigOf(known), 9, 7);
    SFitOptions options;
    options.nImageWidth = known.nWidth;
    options.nImageHeight = known.nHeight;
    options.nStages = known.nStages;
    const SFitResult result = FitOrFail(vecPairs, options);

    // Measured through a parameter file of the fitted configuration, independently of the figures
    // that the fit reports about itself.
    const std::vector<double> vecResiduals = LoadedResiduals(result.configuration, vecPairs);
    // Corrected points and targets are both whole here, so a pair that misses is off by at least
    // 1. A root mean square of 0.5 over 63 pairs allows a sum of squares of 15.75, thus at most 15
    // pairs that miss.
    EXPECT_LE(Rms(vecResiduals), 0.5) << Describe(result.configuration);
    // A miss of (1, 1), 1.41, or of (2, 0) still passes; (2, 1), 2.24, does not.
    EXPECT_LE(Largest(vecResiduals), 2.0) << Describe(result.configuration);
    // The component reports the same residuals as a file of its result gives.
    EXPECT_DOUBLE_EQ(result.dRms, Rms(vecResiduals));
    EXPECT_DOUBLE_EQ(result.dMax, Largest(vecResiduals));

    // A stage that may not be used is off in the result.
    const SConfiguration& fitted = result.configuration;
    if ((known.nStages & velmar::fit::kStageRotation) == 0)
        EXPECT_EQ(fitted.fRotateAngle, 0.0f);
    if ((known.nStages & velmar::fit::kStageSpherical) == 0)
        EXPECT_EQ(fitted.nSphereRadius, 0);
    // A level plane: for these even sizes the image corners, which lie at
    // exactly the half diagonal and are lifted to 0.
    if ((known.nStages & velmar::fit::kStageKeystone) == 0)
    {
        // The corners below are the expected points for even sizes alone. This stops a new case
        // that has an odd size and leaves the keystone stage out; the odd-sized case in the table
        // allows all stages and does not come here.
        ASSERT_TRUE(known.nWidth % 2 == 0 && known.nHeight % 2 == 0);
        const int nHalfW = known.nWidth / 2;
        const int nHalfH = known.nHeight / 2;
        // Upper left, upper right and lower left in that order: 800 x 600 gives -400, -300, 400,
        // -300, -400, 300.
        const int nCorners[6] = {-nHalfW, -nHalfH, nHalfW, -nHalfH, -nHalfW, nHalfH};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fitted.nKeystonePts[i], nCorners[i]) << i;
    }
}

TEST_P(FitKnown, WithNoiseComesAsCloseAsTheTruth)
{
    const SKnownCase& known = GetParam();
    std::vector<SPair> vecPairs = GridPairs(ConfigOf(known), 9, 7);
    // A fixed seed, so every run sees the same noise. The standard fixes the numbers of mt19937
    // but not how normal_distribution uses them, so another standard library may give other noise;
    // the bound below is therefore relative.
    std::mt19937 random(20240611u);
    // One pixel of standard deviation in each coordinate, which makes about sqrt(2) = 1.41 as the
    // distance per pair.
    std::normal_distribution<double> noise(0.0, 1.0);
    for (SPair& pair : vecPairs)
    {
        pair.dX += noise(random);
        pair.dY += noise(random);
    }
    SFitOptions options;
    options.nImageWidth = known.nWidth;
    options.nImageHeight = known.nHeight;
    options.nStages = known.nStages;
    const SFitResult result = FitOrFail(vecPairs, options);

    // The true configuration no longer has residual 0: what remains is the noise itself, about
    // 1.41.
    const double dTruth = Rms(LoadedResiduals(ConfigurationOf(ConfigOf(known)), vecPairs));
    // With the truth at about 1.41 the fit may reach about 1.56. It can also come out below the
    // truth, because it adapts to the noise.
    EXPECT_LE(Rms(LoadedResiduals(result.configuration, vecPairs)), 1.1 * dTruth)
        << Describe(result.configuration);
}

// The names read Configurations/FitKnown.ReproducesTheLibrarysOwnPairs/rotation and so on, one for
// each entry of the table.
INSTANTIATE_TEST_SUITE_P(Configurations, FitKnown, ::testing::ValuesIn(kKnownCases),
                         [](const ::testing::TestParamInfo<SKnownCase>& info) {
                             return std::string(info.param.pszName);
                         });

// Starts that are poor, good or the truth itself: the fit never ends worse.
TEST(FitFromStart, NeverEndsWorseThanItsStart)
{
    // The entry "all_three", taken by its position: angle 1.5, radius 900, last keystone value
    // 225. Inserting an entry before it changes what the starts below mean.
    const SKnownCase& known = kKnownCases[6];
    const std::vector<SPair> vecPairs = GridPairs(ConfigOf(known), 9, 7);
    struct SStart
    {
        float fAngle;
        int nRadius;
        // Replaces the y of the third keystone point; the other five values stay those of the
        // known case.
        int nCy;
    };
    // The truth first, then a near start, a far one, and one without rotation and sphere.
    const SStart starts[] = {{1.5f, 900, 225}, {1.4f, 950, 228}, {-20.0f, 200, 0}, {0.0f, 0, 240}};
    for (const SStart& start : starts)
    {
        SConfig config = ConfigOf(known);
        config.fAngle = start.fAngle;
        config.nRadius = start.nRadius;
        config.nKeystone[5] = start.nCy;
        // Values that the pairs do not contain, set to see that they come through the fit
        // unchanged.
        config.fShearX = 0.5f;
        config.fScaleY = 2.0f;
        SFitOptions options;
        options.nImageWidth = known.nWidth;
        options.nImageHeight = known.nHeight;
        options.bHasStart = true;
        options.start = ConfigurationOf(config);
        // ConfigurationOf leaves these two out, so they are copied by hand; otherwise the start
        // would hold defaults and the checks at the end of the loop would not match.
        options.start.fShearX = config.fShearX;
        options.start.fScaleY = config.fScaleY;
        const SFitResult result = FitOrFail(vecPairs, options);

        const double dStart = Rms(LoadedResiduals(options.start, vecPairs));
        // All stages are left to the fit here, so the start is measured as given; the next test
        // covers the case where it is not.
        EXPECT_DOUBLE_EQ(result.dRmsBefore, dStart);
        EXPECT_LE(result.dRms, dStart) << "start angle " << start.fAngle;
        // Demanded of every start, so the far one at angle -20 and radius 200 has to find its way
        // to the solution as well.
        EXPECT_LE(result.dRms, 0.5);
        // What the fit does not touch comes from the start.
        EXPECT_EQ(result.configuration.nProjDistance, 1000);
        // 0.5 and 2 are exact in binary, so they can be compared without a tolerance.
        EXPECT_EQ(result.configuration.fShearX, 0.5f);
        EXPECT_EQ(result.configuration.fScaleY, 2.0f);
    }
}

// Stages left out are switched off in the start as well, and the residuals
// before are of that start: the fit ends no worse than it, nor than no
// correction, though it may end worse than the start as given.
TEST(FitFromStart, NeverEndsWorseThanItsStartWithTheStagesLeftOutOff)
{
    const SKnownCase& known = kKnownCases[6];
    const std::vector<SPair> vecPairs = GridPairs(ConfigOf(known), 9, 7);
    // Each subset leaves at least one stage out. All stages together would not fit in this list:
    // nothing would be switched off, and the EXPECT_NE at the end of the loop would fail.
    const unsigned nSubsets[] = {velmar::fit::kStageRotation, velmar::fit::kStageSpherical,
                                 velmar::fit::kStageKeystone,
                                 velmar::fit::kStageSpherical | velmar::fit::kStageKeystone};
    for (unsigned nStages : nSubsets)
    {
        SFitOptions options;
        options.nImageWidth = known.nWidth;
        options.nImageHeight = known.nHeight;
        options.nStages = nStages;
        options.bHasStart = true;
        // The start is the configuration that the pairs were made from, with all three stages in
        // effect, so leaving any of them out costs accuracy.
        options.start = ConfigurationOf(ConfigOf(known));
        const SFitResult result = FitOrFail(vecPairs, options);

        // The start with the stages left out switched off, by hand: angle 0,
        // radius 0, the keystone points at the corners of 640 x 480.
        SConfiguration off = options.start;
        // With the sphere and keystone stages allowed, for instance, just the angle becomes 0,
        // while radius 900 and the tilted plane remain.
        if ((nStages & velmar::fit::kStageRotation) == 0)
            off.fRotateAngle = 0.0f;
        if ((nStages & velmar::fit::kStageSpherical) == 0)
            off.nSphereRadius = 0;
        if ((nStages & velmar::fit::kStageKeystone) == 0)
        {
            // Written out for the 640 x 480 of this case; another size needs other corners.
            const int nCorners[6] = {-320, -240, 320, -240, -320, 240};
            std::copy(nCorners, nCorners + 6, off.nKeystonePts);
        }
        // The second bound: the fit may not end worse than leaving every point in place.
        const SConfiguration none = velmar::fit::IdentityConfiguration(known.nWidth, known.nHeight);
        EXPECT_LE(result.dRms, Rms(LoadedResiduals(off, vecPairs))) << nStages;
        EXPECT_LE(result.dRms, Rms(LoadedResiduals(none, vecPairs))) << nStages;
        // Before is of that start, not of the start as given.
        EXPECT_DOUBLE_EQ(result.dRmsBefore, Rms(LoadedResiduals(off, vecPairs))) << nStages;
        // Shows that the two starts can be told apart by their residuals; if they were equal, the
        // check before would pass whichever of them was measured.
        EXPECT_NE(result.dRmsBefore, Rms(LoadedResiduals(options.start, vecPairs))) << nStages;
    }
}

// The search's random kicks come from a fixed seed: a fit repeats exactly.
TEST(FitFromStart, RepeatsExactly)
{
    std::vector<SPair> vecPairs = GridPairs(ConfigOf(kKnownCases[7]), 9, 7);
    // Pair 5 is column 5 of the first row, at (400, 0). Corrected points are whole, so a target
    // moved by 0.7 stays at least 0.3 away from any of them, and no configuration reaches residual
    // 0.
    vecPairs[5].dX += 0.7;
    SFitOptions options;
    options.nImageWidth = kKnownCases[7].nWidth;
    options.nImageHeight = kKnownCases[7].nHeight;
    const SFitResult first = FitOrFail(vecPairs, options);
    const SFitResult second = FitOrFail(vecPairs, options);
    EXPECT_EQ(Describe(first.configuration), Describe(second.configuration));
    // The same number of evaluations as well as the same result, so a search that takes another
    // path to the same place shows up here.
    EXPECT_EQ(first.nEvaluations, second.nEvaluations);
    EXPECT_EQ(first.dRms, second.dRms);
}

// A flat keystone plane leaves every point where it is, for sizes whose
// corners lie exactly at the half diagonal and for those whose do not.
TEST(FitFlatKeystone, LeavesPointsInAndFarAroundTheImage)
{
    // Two even sizes with a height or width above 1 are not enough: 1000 x 1 and 1 x 1 have halves
    // that integer division turns into 0, and the last two are odd in both directions.
    const int nSizes[][2] = {{640, 480}, {641, 481}, {1000, 1}, {1, 1}, {1919, 1081}, {333, 777}};
    for (const auto& size : nSizes)
    {
        const SConfiguration identity = velmar::fit::IdentityConfiguration(size[0], size[1]);
        std::vector<SPair> vecPairs;
        for (int j = -10; j <= 10; ++j)
            for (int i = -10; i <= 10; ++i)
            {
                SPair pair;
                // Multiples of width + 1 and height - 1, up to ten images out on each side: 640 x
                // 480 reaches 6410 and 4790. With height 1 all rows fall on y = 0, which merely
                // repeats points.
                pair.nX = size[0] * i + i;
                pair.nY = size[1] * j - j;
                pair.dX = pair.nX;
                pair.dY = pair.nY;
                vecPairs.push_back(pair);
            }
        // Compared with 0 exactly: source and corrected point are both whole, so a point that
        // moves at all gives at least 1.
        EXPECT_EQ(Largest(LoadedResiduals(identity, vecPairs)), 0.0) << size[0] << " x " << size[1];
    }
}

// The smallest images run through every step (the sanitizer builds catch
// any undefined arithmetic on the way); points outside the image, far or
// just past an edge, are refused as such.
TEST(FitInput, TinyImagesFitAndPointsOutsideAreRefused)
{
    const int nSizes[][2] = {{1, 1}, {2, 1}, {1, 3}};
    for (const auto& size : nSizes)
    {
        // One pair per pixel, so 1 x 1 has a single pair. The targets lie between whole pixels, at
        // least sqrt(0.5^2 + 0.25^2), about 0.56, from any corrected point.
        std::vector<SPair> vecPairs;
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x)
                vecPairs.push_back({x, y, x + 0.5, y - 0.25});
        SFitOptions options;
        options.nImageWidth = size[0];
        options.nImageHeight = size[1];
        // Rotation accepts a single pair, as the table of the next test shows; the keystone stage
        // or all stages together would refuse the 1 x 1 image for having too few.
        options.nStages = velmar::fit::kStageRotation;
        const SFitResult result = FitOrFail(vecPairs, options);
        EXPECT_LE(result.dRms, result.dRmsBefore) << size[0] << " x " << size[1];

        // Valid x run from 0 to width - 1, so x equal to the width is the first one outside, and
        // -1 the first on the other side; the same holds for y.
        const SPair outside[] = {{size[0], 0, 0.0, 0.0},  {0, size[1], 0.0, 0.0},        {-1, 0, 0.0, 0.0},
                                 {0, -1, 0.0, 0.0},       {-2000000000, 2000000000, 0.0, 0.0}};
        for (const SPair& point : outside)
        {
            // A fresh copy each time, so the point outside is the sole bad pair and stands last,
            // at index vecPairs.size().
            std::vector<SPair> vecWith = vecPairs;
            vecWith.push_back(point);
            const velmar::fit::SInputCheck check = velmar::fit::CheckInput(vecWith, options);
            EXPECT_EQ(check.eProblem, velmar::fit::kInputOutsideImage) << point.nX << " " << point.nY;
            EXPECT_EQ(check.nPair, vecPairs.size());
        }
    }
}

TEST(FitInput, RefusesWhatCannotBeFitted)
{
    const SPair a = {10, 20, 11.0, 21.0};
    const SPair b = {30, 40, 31.0, 41.5};
    const SPair c = {50, 60, 52.0, 61.0};
    // The source of b with another target, 30 instead of 31: one point cannot be corrected to two
    // places.
    const SPair bElsewhere = {30, 40, 30.0, 41.5};
    // Source and target both repeat a, so this is no conflict, but it does not count as a further
    // pair either.
    const SPair aSame = {10, 20, 11.0, 21.0};
    // 3e9 is finite but past 2147483647, and is refused under the same problem as NAN.
    const SPair outside = {50, 60, 3e9, 61.0};
    // The 32-bit range is -2147483648 to 2147483647, both included.
    const SPair lowest = {50, 60, 5.0, -2147483648.0};
    const SPair belowLowest = {50, 60, 5.0, -2147483648.5};
    const SPair aboveHighest = {50, 60, 2147483647.5, 5.0};
    const SPair notANumber = {50, 60, NAN, 61.0};
    // Outside a width of 640, whose last column is 639, but inside a width of 641; the table uses
    // it for both.
    const SPair beyondWidth = {640, 60, 600.0, 61.0};
    // Different sources that share the target of a.
    const SPair onA1 = {30, 40, 11.0, 21.0};
    const SPair onA2 = {50, 60, 11.0, 21.0};
    struct SCase
    {
        const char* pszName;
        std::vector<SPair> vecPairs;
        unsigned nStages;
        int nWidth;
        velmar::fit::EInputProblem eProblem;
        // Index of the pair to be reported, counted from 0. It is compared just for the problems
        // that point at a pair; elsewhere the 0 has no meaning.
        std::size_t nPair;
    };
    const SCase cases[] = {
        {"enough", {a, b, c}, velmar::fit::kStageAll, 640, velmar::fit::kInputOk, 0},
        {"too few for all stages", {a, b}, velmar::fit::kStageAll, 640, velmar::fit::kInputTooFewPairs, 0},
        {"a repeat adds nothing", {a, b, aSame}, velmar::fit::kStageAll, 640, velmar::fit::kInputTooFewPairs, 0},
        {"one is enough for rotation", {a}, velmar::fit::kStageRotation, 640, velmar::fit::kInputOk, 0},
        {"two for keystone", {a}, velmar::fit::kStageKeystone, 640, velmar::fit::kInputTooFewPairs, 0},
        {"no pairs", {}, velmar::fit::kStageRotation, 640, velmar::fit::kInputTooFewPairs, 0},
        {"conflict", {a, b, c, bElsewhere}, velmar::fit::kStageAll, 640, velmar::fit::kInputConflict, 3},
        {"outside 32 bits", {a, b, outside}, velmar::fit::kStageAll, 640, velmar::fit::kInputNotFinite, 2},
        {"not a number", {a, b, notANumber}, velmar::fit::kStageAll, 640, velmar::fit::kInputNotFinite, 2},
        {"the lowest 32-bit value", {a, b, lowest}, velmar::fit::kStageAll, 640, velmar::fit::kInputOk, 0},
        {"below the lowest", {a, b, belowLowest}, velmar::fit::kStageAll, 640, velmar::fit::kInputNotFinite, 2},
        {"above the highest", {a, b, aboveHighest}, velmar::fit::kStageAll, 640, velmar::fit::kInputNotFinite, 2},
        {"targets equal", {a, onA1, onA2}, velmar::fit::kStageAll, 640, velmar::fit::kInputTargetsEqual, 0},
        {"no stage", {a, b, c}, 0, 640, velmar::fit::kInputNoStages, 0},
        {"outside the image", {a, b, beyondWidth}, velmar::fit::kStageAll, 640, velmar::fit::kInputOutsideImage, 2},
        {"inside a wider image", {a, b, beyondWidth}, velmar::fit::kStageAll, 641, velmar::fit::kInputOk, 0},
        {"no width", {a, b, c}, velmar::fit::kStageAll, 0, velmar::fit::kInputBadSize, 0},
        {"too large", {a, b, c}, velmar::fit::kStageAll, 46341, velmar::fit::kInputBadSize, 0},
    };
    for (const SCase& test : cases)
    {
        SFitOptions options;
        options.nImageWidth = test.nWidth;
        options.nImageHeight = 480;
        // 46341 x 46341 is 2147488281 pixels, the first square past 2^31 - 1; with a height of 480
        // the same width would have just 22243680.
        if (test.nWidth == 46341)
            options.nImageHeight = 46341;
        options.nStages = test.nStages;
        const velmar::fit::SInputCheck check = velmar::fit::CheckInput(test.vecPairs, options);
        EXPECT_EQ(check.eProblem, test.eProblem) << test.pszName << ": " << check.strMessage;
        if (test.eProblem == velmar::fit::kInputConflict || test.eProblem == velmar::fit::kInputNotFinite ||
            test.eProblem == velmar::fit::kInputOutsideImage)
            EXPECT_EQ(check.nPair, test.nPair) << test.pszName;
        // The conflict is reported at the later pair, index 3, and names the earlier one, b at
        // index 1.
        if (test.eProblem == velmar::fit::kInputConflict)
            EXPECT_EQ(check.nOther, 1u) << test.pszName;
        SFitResult result;
        std::string strError;
        // Fit has to agree with CheckInput on every row. The rows that are in order run a real
        // fit, of which nothing more is asked here than that it succeeds.
        EXPECT_EQ(velmar::fit::Fit(test.vecPairs, options, result, strError),
                  test.eProblem == velmar::fit::kInputOk)
            << test.pszName;
    }
}

} // namespace
