// The cost of the maps of velmar remap for a 640 x 480 image against the
// forward correction of the same 307,200 points by the array call
// (CVelmarCore::CorrectArray, the loop behind velmar_correct_array), both for
// the configuration of examples/CorrectPara.ini (all three stages) and for
// one with the sphere's rim inside the image. CoordCorrect called once per
// point is timed too, for reference.
//
// After the benchmark output the program prints, for each configuration, the
// times per point and the ratio of the maps to the array call, which is meant
// to stay at 3 or below. With repetitions it takes the medians. It exits with
// 1 when a ratio is above 3, so that scripts/bench shows a missed goal.
#include "Inverse.h"
#include "Orvane.h"
#include "VelmarArray.h"
#include "VelmarCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

const int kWidth = 640;
const int kHeight = 480;
const double kGoal = 3.0;

// The example file, or its values with the sphere's radius at 300, inside
// the image (its corners lie 400 from the centre).
bool Prepare(bool bRimInside, CVelmar& velmar)
{
    std::string strPath = VELMAR_EXAMPLE_PARAMS;
    if (!CVelmarCore::LoadWithReader(velmar, new COrvane(&strPath[0])))
        return false;
    if (bRimInside)
    {
        velmar::SParameters params;
        CVelmarCore::GetParameters(velmar, params);
        params.nSphereRadius = 300;
        CVelmarCore::SetParameters(velmar, params);
    }
    velmar::SParameters params;
    CVelmarCore::GetParameters(velmar, params);
    return params.nImageWidth == kWidth && params.nImageHeight == kHeight;
}

void BenchForward(benchmark::State& state, bool bRimInside)
{
    CVelmar velmar;
    if (!Prepare(bRimInside, velmar))
    {
        state.SkipWithError("cannot load the example file");
        return;
    }
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                POINT pt = {x, y};
                POINT result = velmar.CoordCorrect(pt);
                benchmark::DoNotOptimize(result);
            }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BenchArray(benchmark::State& state, bool bRimInside)
{
    CVelmar velmar;
    if (!Prepare(bRimInside, velmar))
    {
        state.SkipWithError("cannot load the example file");
        return;
    }
    std::vector<POINT> vecIn;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            POINT pt = {x, y};
            vecIn.push_back(pt);
        }
    std::vector<POINT> vecOut(vecIn.size());
    for (auto _ : state)
    {
        CVelmarCore::CorrectArray(velmar, vecIn.data(), vecOut.data(), vecIn.size());
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BenchMaps(benchmark::State& state, bool bRimInside)
{
    CVelmar velmar;
    if (!Prepare(bRimInside, velmar))
    {
        state.SkipWithError("cannot load the example file");
        return;
    }
    std::vector<float> vecMapX, vecMapY;
    for (auto _ : state)
    {
        // What velmar_remap_maps does for the tool's remap.
        velmar::SContinuousChain chain;
        velmar::PrepareContinuous(velmar, chain);
        vecMapX.assign(static_cast<std::size_t>(kWidth) * kHeight, -1.0f);
        vecMapY.assign(static_cast<std::size_t>(kWidth) * kHeight, -1.0f);
        velmar::InverseMaps(chain, kWidth, kHeight, vecMapX.data(), vecMapY.data());
        benchmark::DoNotOptimize(vecMapX.data());
        benchmark::DoNotOptimize(vecMapY.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Collects the CPU time of each run by name; the summary takes the median.
class CSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const double dTime = run.GetAdjustedCPUTime() / (double(kWidth) * kHeight);
            if (run.run_type == Run::RT_Iteration)
                m_mapTimes[run.run_name.function_name].push_back(dTime);
            // With --benchmark_report_aggregates_only only the aggregates
            // arrive.
            else if (run.aggregate_name == "median")
                m_mapMedians[run.run_name.function_name] = dTime;
        }
    }

    double Median(const std::string& strName)
    {
        std::vector<double>& vecTimes = m_mapTimes[strName];
        if (vecTimes.empty())
            return m_mapMedians.count(strName) != 0 ? m_mapMedians[strName] : 0.0;
        std::sort(vecTimes.begin(), vecTimes.end());
        return vecTimes[vecTimes.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> m_mapTimes;
    std::map<std::string, double> m_mapMedians;
};

} // namespace

int main(int argc, char** argv)
{
    const char* pszNames[2] = {"example", "rim-inside"};
    for (int i = 0; i < 2; ++i)
    {
        benchmark::RegisterBenchmark((std::string("Forward/") + pszNames[i]).c_str(), BenchForward, i == 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Array/") + pszNames[i]).c_str(), BenchArray, i == 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Maps/") + pszNames[i]).c_str(), BenchMaps, i == 1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMaps of 640 x 480 against the array call on the same points (ns per point, medians)\n");
    std::printf("%-12s %12s %10s %10s %8s\n", "config", "CoordCorrect", "array", "maps", "ratio");
    bool bMet = true;
    int nMeasured = 0;
    for (const char* pszName : pszNames)
    {
        // Times are in milliseconds per iteration; per point in ns.
        const double dForward = reporter.Median(std::string("Forward/") + pszName) * 1e6;
        const double dArray = reporter.Median(std::string("Array/") + pszName) * 1e6;
        const double dMaps = reporter.Median(std::string("Maps/") + pszName) * 1e6;
        if (dArray <= 0.0 || dMaps <= 0.0)
            continue;
        const double dRatio = dMaps / dArray;
        std::printf("%-12s %12.1f %10.1f %10.1f %8.2f\n", pszName, dForward, dArray, dMaps, dRatio);
        bMet = bMet && dRatio <= kGoal;
        ++nMeasured;
    }
    // A run filtered down to no maps has nothing to compare.
    if (nMeasured == 0)
    {
        std::printf("goal: not measured\n");
        return 0;
    }
    std::printf("goal: maps at most %.0f times the array call: %s\n", kGoal, bMet ? "met" : "MISSED");
    return bMet ? 0 : 1;
}
