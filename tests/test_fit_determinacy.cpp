// How well pairs determine a fit: layouts that leave the model undetermined
// or poorly determined are found uncertain, full layouts are not; the
// standard deviations cover the truth; outliers are found and, with the
// robust fit, left out; coverage; exactness on noiseless pairs. Every pair
// is made by the library from a known configuration (the truth), loaded
// from a parameter file as a host loads it, and every expectation is taken
// from that truth: the largest distance over the whole image between the
// fitted correction and the truth's is measured here, by the library.
#include "TestSupport.h"
#include "VelmarFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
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

// The truth of the layouts: 640 x 480, angle -0.8, radius 800, a mild keystone.
SConfig Truth()
{
    SConfig config;
    config.nWidth = 640;
    config.nHeight = 480;
    config.fAngle = -0.8f;
    config.nRadius = 800;
    config.nDistance = 1000;
    const int nKeystone[6] = {-320, -240, 320, -240, -306, 229};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    return config;
}

SConfig ConfigOf(const SConfiguration& configuration)
{
    SConfig config;
    config.nWidth = configuration.nImageWidth;
    config.nHeight = configuration.nImageHeight;
    config.fAngle = configuration.fRotateAngle;
    config.nRadius = configuration.nSphereRadius;
    config.nDistance = configuration.nProjDistance;
    std::copy(configuration.nKeystonePts, configuration.nKeystonePts + 6, config.nKeystone);
    config.fShearX = configuration.fShearX;
    config.fShearY = configuration.fShearY;
    config.fScaleX = configuration.fScaleX;
    config.fScaleY = configuration.fScaleY;
    return config;
}

struct SPoint
{
    int nX;
    int nY;
};

// The targets: the truth's corrections of the sources, plus normal noise of
// dNoise px per coordinate from a fixed seed.
std::vector<SPair> PairsOf(const SConfig& truth, const std::vector<SPoint>& vecSources, double dNoise,
                           unsigned nSeed)
{
    CVelmar velmar = LoadedFrom(truth);
    std::mt19937 random(nSeed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<SPair> vecPairs;
    for (const SPoint& source : vecSources)
    {
        const POINT out = velmar.CoordCorrect(Pt(source.nX, source.nY));
        SPair pair;
        pair.nX = source.nX;
        pair.nY = source.nY;
        pair.dX = out.x + (dNoise > 0.0 ? dNoise * noise(random) : 0.0);
        pair.dY = out.y + (dNoise > 0.0 ? dNoise * noise(random) : 0.0);
        vecPairs.push_back(pair);
    }
    return vecPairs;
}

std::vector<SPoint> Grid(int nWidth, int nHeight, int nColumns, int nRows, double dLeft = 0.0, double dTop = 0.0,
                         double dRight = 1.0, double dBottom = 1.0)
{
    std::vector<SPoint> vecPoints;
    for (int j = 0; j < nRows; ++j)
        for (int i = 0; i < nColumns; ++i)
        {
            const double u = dLeft + (dRight - dLeft) * i / std::max(1, nColumns - 1);
            const double v = dTop + (dBottom - dTop) * j / std::max(1, nRows - 1);
            vecPoints.push_back({static_cast<int>(std::lround(u * (nWidth - 1))),
                                 static_cast<int>(std::lround(v * (nHeight - 1)))});
        }
    return vecPoints;
}

// The largest distance between the fitted correction and the truth's over a
// dense grid of the whole image (every 8th pixel and the last ones).
double ImageError(const SConfig& truth, const SConfiguration& fitted)
{
    CVelmar truthVelmar = LoadedFrom(truth);
    CVelmar fittedVelmar = LoadedFrom(ConfigOf(fitted));
    double dWorst = 0.0;
    for (int y = 0; y < truth.nHeight + 7; y += 8)
        for (int x = 0; x < truth.nWidth + 7; x += 8)
        {
            const POINT pt = Pt(std::min(x, truth.nWidth - 1), std::min(y, truth.nHeight - 1));
            const POINT a = truthVelmar.CoordCorrect(pt);
            const POINT b = fittedVelmar.CoordCorrect(pt);
            dWorst = std::max(dWorst, std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y));
        }
    return dWorst;
}

SFitResult FitOrFail(const std::vector<SPair>& vecPairs, const SFitOptions& options)
{
    SFitResult result;
    std::string strError;
    EXPECT_TRUE(velmar::fit::Fit(vecPairs, options, result, strError)) << strError;
    return result;
}

SFitOptions OptionsFor(const SConfig& truth, unsigned nStages = velmar::fit::kStageAll)
{
    SFitOptions options;
    options.nImageWidth = truth.nWidth;
    options.nImageHeight = truth.nHeight;
    options.nStages = nStages;
    return options;
}

struct SLayout
{
    const char* pszName;
    std::vector<SPoint> vecSources;
    double dNoise;
    bool bUncertain;   // the fit is to be found uncertain
    bool bSmallCover;  // the pairs cover less than half of the image
    bool bEither;      // certain or not, as the bound says
};

std::vector<SLayout> Layouts()
{
    std::vector<SPoint> vecRow;
    std::vector<SPoint> vecDiagonal;
    std::vector<SPoint> vecColumn;
    std::vector<SPoint> vecTwoRows;
    for (int i = 0; i < 20; ++i)
    {
        vecRow.push_back({639 * i / 19, 240});
        vecDiagonal.push_back({639 * i / 19, 479 * i / 19});
        vecColumn.push_back({0, 479 * i / 19});
        vecTwoRows.push_back({639 * i / 19, 60});
        vecTwoRows.push_back({639 * i / 19, 420});
    }
    std::vector<SPoint> vecScattered;
    std::mt19937 random(77u);
    std::uniform_int_distribution<int> x(0, 639);
    std::uniform_int_distribution<int> y(0, 479);
    for (int i = 0; i < 60; ++i)
        vecScattered.push_back({x(random), y(random)});
    return {
        {"row_through_centre_noisy", vecRow, 0.5, true, true, false},
        {"row_through_centre", vecRow, 0.0, true, true, false},
        {"diagonal", vecDiagonal, 0.0, true, true, false},
        {"column_at_left", vecColumn, 0.0, true, true, false},
        {"three_pairs", {{100, 80}, {560, 120}, {300, 420}}, 0.0, true, true, false},
        {"central_half", Grid(640, 480, 5, 4, 0.25, 0.25, 0.75, 0.75), 0.5, false, true, true},
        {"grid_10x10", Grid(640, 480, 10, 10), 0.0, false, false, false},
        {"grid_10x10_noise_half", Grid(640, 480, 10, 10), 0.5, false, false, false},
        {"grid_10x10_noise_one", Grid(640, 480, 10, 10), 1.0, false, false, false},
        {"grid_20x20", Grid(640, 480, 20, 20), 0.0, false, false, false},
        {"grid_20x20_noise_one", Grid(640, 480, 20, 20), 1.0, false, false, false},
        {"two_rows", vecTwoRows, 0.5, false, false, false},
        {"scattered", vecScattered, 0.5, false, false, false},
    };
}

class FitDeterminacy : public ::testing::TestWithParam<SLayout>
{
};

// The layouts that leave the truth undetermined are uncertain, and each
// such fit is indeed far from the truth somewhere; those that span the image
// are certain and close to it.
TEST_P(FitDeterminacy, RefusesWhatThePairsDoNotDetermine)
{
    const SLayout& layout = GetParam();
    const SConfig truth = Truth();
    const std::vector<SPair> vecPairs = PairsOf(truth, layout.vecSources, layout.dNoise, 11u);
    const SFitResult result = FitOrFail(vecPairs, OptionsFor(truth));
    const velmar::fit::SDeterminacy& determinacy = result.determinacy;
    const double dImageError = ImageError(truth, result.configuration);
    if (!layout.bEither)
        EXPECT_EQ(determinacy.bUncertain, layout.bUncertain) << determinacy.strMessage;
    EXPECT_EQ(determinacy.bUncertain, !(determinacy.dPositionMax <= velmar::fit::kUncertaintyBound));
    EXPECT_EQ(result.dCoverage < velmar::fit::kCoverageWarning, layout.bSmallCover) << result.dCoverage;
    if (layout.bUncertain)
    {
        EXPECT_FALSE(determinacy.strMessage.empty());
        EXPECT_FALSE(determinacy.vecPoor.empty());
    }
    else if (!layout.bEither)
    {
        EXPECT_TRUE(determinacy.strMessage.empty()) << determinacy.strMessage;
        EXPECT_LE(dImageError, 3.0 + 4.0 * layout.dNoise);
    }
    // The bits name the same values as the names (the C interface's
    // VELMAR_FIT_VALUE_ bits: angle 1, radius 2, height 4, tilts 8 and 16).
    const std::pair<const char*, unsigned> kBits[] = {{"angle", 1u},
                                                      {"radius", 2u},
                                                      {"keystone plane height", 4u},
                                                      {"keystone tilt left to right", 8u},
                                                      {"keystone tilt top to bottom", 16u}};
    unsigned nNamed = 0;
    for (const std::string& strName : determinacy.vecPoor)
        for (const auto& bit : kBits)
            if (strName == bit.first)
                nNamed |= bit.second;
    EXPECT_EQ(determinacy.nPoor, nNamed) << determinacy.strMessage;
    EXPECT_EQ(determinacy.vecPoor.empty(), nNamed == 0u);
    // Where the fit is far from the truth, it is uncertain: an error of many
    // standard deviations would mean the uncertainty is understated.
    if (dImageError > 3.0 + 10.0 * determinacy.dPositionMax)
        EXPECT_TRUE(determinacy.bUncertain) << dImageError;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FitDeterminacy, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<SLayout>& info) {
                             return std::string(info.param.pszName);
                         });

// Over repeated noisy fits of a 20 x 20 grid, the truth's angle and radius
// lie within 3 standard deviations of the fitted ones in at least 8 of 10.
TEST(FitUncertainty, StandardDeviationsCoverTheTruth)
{
    const SConfig truth = Truth();
    int nAngleCovered = 0;
    int nRadiusCovered = 0;
    for (unsigned nRun = 0; nRun < 10; ++nRun)
    {
        const std::vector<SPair> vecPairs = PairsOf(truth, Grid(640, 480, 20, 20), 1.0, 100u + nRun);
        const SFitResult result = FitOrFail(vecPairs, OptionsFor(truth));
        const velmar::fit::SDeterminacy& determinacy = result.determinacy;
        ASSERT_TRUE(std::isfinite(determinacy.dStdAngle) && determinacy.dStdAngle > 0.0);
        ASSERT_TRUE(std::isfinite(determinacy.dStdRadius) && determinacy.dStdRadius > 0.0);
        if (std::fabs(result.configuration.fRotateAngle - truth.fAngle) <= 3.0 * determinacy.dStdAngle)
            ++nAngleCovered;
        if (std::fabs(result.configuration.nSphereRadius - truth.nRadius) <= 3.0 * determinacy.dStdRadius)
            ++nRadiusCovered;
        for (double dStd : determinacy.dStdKeystone)
            EXPECT_TRUE(std::isfinite(dStd) && dStd >= 0.0);
    }
    EXPECT_GE(nAngleCovered, 8);
    EXPECT_GE(nRadiusCovered, 8);
}

// Values not fitted have no standard deviation.
TEST(FitUncertainty, OnlyTheFittedValuesHaveOne)
{
    const SConfig truth = Truth();
    const std::vector<SPair> vecPairs = PairsOf(truth, Grid(640, 480, 10, 10), 0.5, 5u);
    const SFitResult result = FitOrFail(vecPairs, OptionsFor(truth, velmar::fit::kStageRotation));
    EXPECT_TRUE(std::isfinite(result.determinacy.dStdAngle));
    EXPECT_TRUE(std::isnan(result.determinacy.dStdRadius));
    for (double dStd : result.determinacy.dStdKeystone)
        EXPECT_TRUE(std::isnan(dStd));
}

// A 20 x 20 grid with 0.5 px of noise and three pairs 20 to 40 px off: the
// robust fit leaves out exactly those three and comes within 2 px of the
// truth over the whole image; the plain fit lists them as possible outliers.
TEST(FitOutliers, RobustFitLeavesOutExactlyTheWrongPairs)
{
    const SConfig truth = Truth();
    std::vector<SPair> vecPairs = PairsOf(truth, Grid(640, 480, 20, 20), 0.5, 21u);
    const std::size_t nWrong[3] = {7, 205, 391};
    const double dOff[3][2] = {{20.0, 0.0}, {-18.0, 24.0}, {0.0, -40.0}};
    for (int i = 0; i < 3; ++i)
    {
        vecPairs[nWrong[i]].dX += dOff[i][0];
        vecPairs[nWrong[i]].dY += dOff[i][1];
    }
    std::vector<std::size_t> vecExpected(nWrong, nWrong + 3);

    SFitOptions options = OptionsFor(truth);
    options.bRobust = true;
    const SFitResult robust = FitOrFail(vecPairs, options);
    std::vector<std::size_t> vecRejected = robust.vecOutliers;
    std::sort(vecRejected.begin(), vecRejected.end());
    EXPECT_EQ(vecRejected, vecExpected);
    EXPECT_TRUE(robust.bOutliersRejected);
    EXPECT_LE(ImageError(truth, robust.configuration), 2.0);
    EXPECT_LE(robust.dRms, 1.0);

    const SFitResult plain = FitOrFail(vecPairs, OptionsFor(truth));
    std::vector<std::size_t> vecListed = plain.vecOutliers;
    std::sort(vecListed.begin(), vecListed.end());
    EXPECT_EQ(vecListed, vecExpected);
    EXPECT_FALSE(plain.bOutliersRejected);
    // Listed, largest first, by their residuals beyond 4 residual scales.
    for (std::size_t i : plain.vecOutliers)
        EXPECT_GT(plain.vecResiduals[i], velmar::fit::kOutlierFactor * plain.dResidualScale);
}

// The convex hull's share of the image, for shapes whose area is known.
TEST(FitCoverage, IsTheConvexHullsShareOfTheImage)
{
    // 101 x 51 pixels span 100 x 50 between the outer pixel centres.
    const std::vector<SPair> vecCorners = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 50, 0, 0}, {100, 50, 0, 0},
                                           {50, 25, 0, 0}};
    EXPECT_DOUBLE_EQ(velmar::fit::Coverage(vecCorners, 101, 51), 1.0);
    const std::vector<SPair> vecTriangle = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 50, 0, 0}, {10, 10, 0, 0}};
    EXPECT_DOUBLE_EQ(velmar::fit::Coverage(vecTriangle, 101, 51), 0.5);
    const std::vector<SPair> vecLine = {{0, 0, 0, 0}, {50, 25, 0, 0}, {100, 50, 0, 0}};
    EXPECT_DOUBLE_EQ(velmar::fit::Coverage(vecLine, 101, 51), 0.0);
    const std::vector<SPair> vecQuarter = {{25, 12, 0, 0}, {75, 12, 0, 0}, {25, 37, 0, 0}, {75, 37, 0, 0}};
    EXPECT_DOUBLE_EQ(velmar::fit::Coverage(vecQuarter, 101, 51), 50.0 * 25.0 / 5000.0);
}

// Noiseless pairs of configurations the library represents: the fit reaches
// the truth's RMS of 0 in at least 9 of 10, and 0.1 px in all. The cases
// include truths whose keystone points lie off the directions the search
// first places them in (800 x 600, 1600 x 1200), which only the walk along
// the conic reaches.
TEST(FitExactness, NoiselessPairsOfRepresentableFilesAreMetExactly)
{
    struct SCase
    {
        int nWidth;
        int nHeight;
        float fAngle;
        int nRadius;
        int nKeystone[6];
    };
    const SCase cases[] = {
        {640, 480, -0.8f, 800, {-320, -240, 320, -240, -306, 229}},
        {640, 480, 1.25f, 0, {-320, -240, 320, -240, -320, 240}},
        {640, 480, 0.0f, 1200, {-320, -240, 320, -240, -320, 240}},
        {800, 600, 2.5f, 1500, {-400, -300, 400, -300, -390, 292}},
        {1024, 768, -1.5f, 2000, {-500, -380, 512, -384, -512, 384}},
        {1280, 720, 0.4f, 0, {-640, -360, 630, -355, -640, 360}},
        {641, 481, -3.0f, 1000, {-320, -240, 320, -240, -320, 240}},
        {1920, 1080, 0.9f, 3000, {-960, -540, 960, -540, -940, 530}},
        {500, 500, -2.2f, 650, {-250, -250, 250, -250, -245, 247}},
        {1600, 1200, 0.0f, 0, {-790, -596, 800, -600, -800, 600}},
    };
    int nExact = 0;
    for (const SCase& test : cases)
    {
        SConfig truth;
        truth.nWidth = test.nWidth;
        truth.nHeight = test.nHeight;
        truth.fAngle = test.fAngle;
        truth.nRadius = test.nRadius;
        truth.nDistance = 1000;
        std::copy(test.nKeystone, test.nKeystone + 6, truth.nKeystone);
        const std::vector<SPair> vecPairs = PairsOf(truth, Grid(test.nWidth, test.nHeight, 12, 9), 0.0, 1u);
        const SFitResult result = FitOrFail(vecPairs, OptionsFor(truth));
        EXPECT_LE(result.dRms, 0.1) << test.nWidth << " x " << test.nHeight;
        if (result.dRms == 0.0)
            ++nExact;
    }
    EXPECT_GE(nExact, 9);
}

} // namespace

// The refusal's figures are written with a '.' whatever the host's locale:
// the message of three pairs is the same under a decimal comma, and names
// the 2 px bound as "2.00 px".
TEST(FitUncertainty, MessageIsTheSameInAnyLocale)
{
    const SConfig truth = Truth();
    const std::vector<SPair> vecPairs = PairsOf(truth, {{100, 80}, {560, 120}, {300, 420}}, 0.0, 11u);
    const std::string strMessage = FitOrFail(vecPairs, OptionsFor(truth)).determinacy.strMessage;
    EXPECT_NE(strMessage.find("the bound is 2.00 px)"), std::string::npos) << strMessage;

    const char* const pszLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"};
    const std::string strPrevious = std::setlocale(LC_ALL, nullptr);
    const char* pszSet = nullptr;
    for (const char* pszLocale : pszLocales)
        if ((pszSet = std::setlocale(LC_ALL, pszLocale)) != nullptr)
            break;
    const std::string strComma = FitOrFail(vecPairs, OptionsFor(truth)).determinacy.strMessage;
    std::setlocale(LC_ALL, strPrevious.c_str());
    ASSERT_NE(pszSet, nullptr) << "no locale with a decimal comma is installed (LOCPATH?)";
    EXPECT_EQ(strComma, strMessage);
}
