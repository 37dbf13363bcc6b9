// The cost of one fit: 63 pairs on a 9 x 7 grid over a 640 x 480 image, the
// targets made by the library from a configuration that uses all three
// stages, fitted with all three stages. Prints the time per fit, the number
// of configurations the search evaluated through the library, and the RMS
// residual the fit reached (which must be at most 0.5 px for the time to
// mean anything).
#include "VelmarFit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

std::vector<velmar::fit::SPair> GridPairs()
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
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 9; ++i)
        {
            velmar::fit::SPair pair;
            pair.nX = 639 * i / 8;
            pair.nY = 479 * j / 6;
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
        benchmark::DoNotOptimize(result.dRms);
    }
    state.counters["pairs"] = static_cast<double>(vecPairs.size());
    state.counters["evaluations"] = result.nEvaluations;
    if (result.dRms > 0.5 || result.dMax > 2.0)
        state.SkipWithError("the fit did not reproduce the pairs (RMS above 0.5 px or a residual above 2 px)");
}

} // namespace

BENCHMARK(BenchFit)->Name("Fit/63_pairs/all_stages")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
