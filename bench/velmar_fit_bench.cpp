// The cost of one fit: 63 pairs on a 9 x 7 grid over a 640 x 480 image, the
// targets made by the library from a configuration that uses all three
// stages, fitted with all three stages. Prints the time per fit, the number
// of configurations the search evaluated through the library, and the RMS
// residual the fit reached (which must be at most 0.5 px for the time to
// mean anything). Then the growth with the pairs: 10^4 and 10^5 pairs of a
// dense grid, whose times must stay within a factor of 10 of each other
// (the fit's work is linear in the pairs), and Fit/scaling reports their
// ratio, failing beyond 10 (the program then exits with 1).
#include "VelmarFit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::vector<velmar::fit::SPair> GridPairs(int nColumns = 9, int nRows = 7)
{
    velmar::fit::SConfiguration truth;
    truth.nImageWidth = 640;
    truth.nImageHeight = 480;
    truth.fRotateAngle = 1.5f;
    truth.nSphereRadius = 900;
    truth.nProjDistance = 1000;
    const int nKeystone[6] = {-320, -240, 320, -240, -300, 225};
    for (int i = 0; i < 6; ++i)
        truth.nKeystonePts[i] = nKeystone[i];
    std::vector<velmar::fit::SPair> vecPairs;
    for (int j = 0; j < nRows; ++j)
        for (int i = 0; i < nColumns; ++i)
        {
            velmar::fit::SPair pair;
            pair.nX = 639 * i / (nColumns - 1);
            pair.nY = 479 * j / (nRows - 1);
            vecPairs.push_back(pair);
        }
    std::vector<int> vecX;
    std::vector<int> vecY;
    velmar::fit::CorrectSources(truth, vecPairs, vecX, vecY);
    for (std::size_t i = 0; i < vecPairs.size(); ++i)
    {
        vecPairs[i].dX = vecX[i];
        vecPairs[i].dY = vecY[i];
    }
    return vecPairs;
}

void BenchFit(benchmark::State& state)
{
    const std::vector<velmar::fit::SPair> vecPairs = GridPairs();
    velmar::fit::SFitOptions options;
    options.nImageWidth = 640;
    options.nImageHeight = 480;
    options.nStages = velmar::fit::kStageAll;
    velmar::fit::SFitResult result;
    std::string strError;
    for (auto _ : state)
    {
        if (!velmar::fit::Fit(vecPairs, options, result, strError))
        {
            state.SkipWithError(strError.c_str());
            return;
        }
        // A copy goes to DoNotOptimize: given the member itself, GCC 12 with
        // this benchmark library's constraints may store a general register
        // over the double (seen as garbage in dRms after the loop).
        double dRms = result.dRms;
        benchmark::DoNotOptimize(dRms);
    }
    state.counters["pairs"] = static_cast<double>(vecPairs.size());
    state.counters["evaluations"] = result.nEvaluations;
    if (result.dRms > 0.5 || result.dMax > 2.0)
        state.SkipWithError("the fit did not reproduce the pairs (RMS above 0.5 px or a residual above 2 px)");
}

double FitSeconds(int nColumns, int nRows)
{
    const std::vector<velmar::fit::SPair> vecPairs = GridPairs(nColumns, nRows);
    velmar::fit::SFitOptions options;
    options.nImageWidth = 640;
    options.nImageHeight = 480;
    velmar::fit::SFitResult result;
    std::string strError;
    const auto tStart = std::chrono::steady_clock::now();
    const bool bFitted = velmar::fit::Fit(vecPairs, options, result, strError);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return bFitted && result.dRms <= 0.5 ? dSeconds : -1.0;
}

// 10^4 pairs (125 x 80) and 10^5 (400 x 250), once each per iteration.
void BenchFitScaling(benchmark::State& state)
{
    double dSmall = 0.0;
    double dLarge = 0.0;
    for (auto _ : state)
    {
        dSmall = FitSeconds(125, 80);
        dLarge = FitSeconds(400, 250);
        if (dSmall < 0.0 || dLarge < 0.0)
        {
            state.SkipWithError("the fit did not reproduce the pairs");
            return;
        }
    }
    state.counters["s_1e4"] = dSmall;
    state.counters["s_1e5"] = dLarge;
    state.counters["ratio"] = dLarge / dSmall;
    if (dLarge > 10.0 * dSmall)
        state.SkipWithError("10^5 pairs took more than 10 times as long as 10^4");
}

// The console's report, noting whether any run ended in an error (a fit
// that did not reproduce its pairs, or a scaling beyond 10).
class CErrorReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_bError = m_bError || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }

    bool Error() const { return m_bError; }

private:
    bool m_bError = false;
};

} // namespace

BENCHMARK(BenchFit)->Name("Fit/63_pairs/all_stages")->Unit(benchmark::kMillisecond);
BENCHMARK(BenchFitScaling)->Name("Fit/scaling")->Iterations(1)->Unit(benchmark::kSecond);

// A run that reported an error fails the program, as a missed goal does in
// the other benchmarks.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CErrorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Error() ? 1 : 0;
}
