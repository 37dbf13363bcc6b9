// The cost per point of CoordCorrect in each configuration, held against its
// floor in the same run, and the cost of ReadInitPara on the example file and
// on files of 1,000, 10,000 and 100,000 lines.
//
// After the usual benchmark output the program prints a summary: for each
// configuration the time per point of the library and of its floor and
// their ratio; for loading the time per load and per line. With repetitions
// the summary takes the medians. Before timing anything it checks that every
// floor gives the library's result for every point, since a floor that
// computes something else proves nothing.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#if defined(_WIN32)
#  include <io.h>
#  define isatty _isatty
#  define fileno _fileno
#else
#  include <unistd.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

const int kLoadLines[] = {1000, 10000, 100000};

void BenchCoordCorrect(benchmark::State& state, EConfig eConfig)
{
    CVelmar velmar;
    SPlainParams params;
    if (!PrepareConfig(eConfig, velmar, params))
    {
        state.SkipWithError("cannot load the configuration");
        return;
    }
    const std::vector<POINT>& points = ImagePoints();
    for (auto _ : state)
    {
        for (const POINT& pt : points)
        {
            POINT result = velmar.CoordCorrect(pt);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}

void BenchLoad(benchmark::State& state, const std::string& strText)
{
    CBenchFolder folder;
    if (!folder.WriteParams(strText))
    {
        state.SkipWithError("cannot write the parameter file");
        return;
    }
    CVelmar velmar;
    for (auto _ : state)
    {
        bool bLoaded = velmar.ReadInitPara();
        benchmark::DoNotOptimize(bLoaded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(strText.size()));
}

bool FloorsAgree()
{
    bool bAgree = true;
    for (int i = 0; i < kConfigCount; ++i)
    {
        const EConfig eConfig = static_cast<EConfig>(i);
        CVelmar velmar;
        SPlainParams params;
        if (!PrepareConfig(eConfig, velmar, params))
        {
            std::fprintf(stderr, "%s: cannot load the configuration\n", ConfigName(i));
            return false;
        }
        for (const POINT& pt : ImagePoints())
        {
            const POINT libResult = velmar.CoordCorrect(pt);
            const POINT floorResult = ConfigFloor(eConfig)(params, pt);
            if (libResult.x != floorResult.x || libResult.y != floorResult.y)
            {
                std::fprintf(stderr, "%s: (%d, %d) gives (%d, %d), its floor (%d, %d)\n",
                             ConfigName(i), pt.x, pt.y, libResult.x, libResult.y, floorResult.x,
                             floorResult.y);
                bAgree = false;
                break;
            }
        }
    }
    return bAgree;
}

// The console output as usual, and the CPU time per iteration of every
// benchmark kept for the summary: the median when there are repetitions.
class CSummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that a log stays readable.
    explicit CSummaryReporter(bool bColour)
        : ConsoleReporter(bColour ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const std::string strName = run.run_name.function_name;
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate)
            {
                if (run.aggregate_name == "median")
                    m_mapMedian[strName] = NanosecondsOf(run);
            }
            else
            {
                m_mapSingle[strName] = NanosecondsOf(run);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool HasMedians() const { return !m_mapMedian.empty(); }

    // The time of a benchmark in nanoseconds per iteration; negative when it
    // did not run.
    double Time(const std::string& strName) const
    {
        auto it = m_mapMedian.find(strName);
        if (it != m_mapMedian.end())
            return it->second;
        it = m_mapSingle.find(strName);
        return it != m_mapSingle.end() ? it->second : -1.0;
    }

private:
    static double NanosecondsOf(const Run& run)
    {
        return run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
               benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    std::map<std::string, double> m_mapMedian;
    std::map<std::string, double> m_mapSingle;
};

std::string CorrectName(int nConfig)
{
    return std::string("CoordCorrect/") + ConfigName(nConfig);
}

std::string FloorName(int nConfig)
{
    return std::string("Floor/") + ConfigName(nConfig);
}

// The floor is a template argument so that the loop calls it by name, as a
// host calls the library: through the dynamic linker's table, not through a
// pointer.
template <PFloorFunc pfnFloor>
void BenchFloor(benchmark::State& state, EConfig eConfig)
{
    CVelmar velmar;
    SPlainParams params;
    if (!PrepareConfig(eConfig, velmar, params))
    {
        state.SkipWithError("cannot load the configuration");
        return;
    }
    const std::vector<POINT>& points = ImagePoints();
    for (auto _ : state)
    {
        for (const POINT& pt : points)
        {
            POINT result = pfnFloor(params, pt);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}

void RegisterFloor(EConfig eConfig)
{
    const std::string strName = FloorName(eConfig);
    switch (eConfig)
    {
    case kConfigPassThrough:
        benchmark::RegisterBenchmark(strName.c_str(), BenchFloor<FloorPassThrough>, eConfig);
        break;
    case kConfigRotation:
        benchmark::RegisterBenchmark(strName.c_str(), BenchFloor<FloorRotation>, eConfig);
        break;
    case kConfigSpherical:
        benchmark::RegisterBenchmark(strName.c_str(), BenchFloor<FloorSpherical>, eConfig);
        break;
    case kConfigKeystone:
        benchmark::RegisterBenchmark(strName.c_str(), BenchFloor<FloorKeystone>, eConfig);
        break;
    case kConfigChain:
        benchmark::RegisterBenchmark(strName.c_str(), BenchFloor<FloorChain>, eConfig);
        break;
    default:
        break;
    }
}

std::string LoadName(int nLines)
{
    return "ReadInitPara/lines:" + std::to_string(nLines);
}

int LineCount(const std::string& strText)
{
    int nLines = 0;
    for (char c : strText)
        nLines += c == '\n';
    return nLines;
}

void PrintSummary(const CSummaryReporter& reporter)
{
    const double dPoints = static_cast<double>(ImagePoints().size());
    std::printf("\nCoordCorrect against its floor (CPU time, ns per point%s)\n",
                reporter.HasMedians() ? ", medians" : "");
    std::printf("%-12s %10s %10s %8s\n", "config", "library", "floor", "ratio");
    for (int i = 0; i < kConfigCount; ++i)
    {
        const double dLib = reporter.Time(CorrectName(i));
        const double dFloor = reporter.Time(FloorName(i));
        if (dLib < 0.0 || dFloor <= 0.0)
            continue;
        std::printf("%-12s %10.2f %10.2f %8.3f\n", ConfigName(i), dLib / dPoints, dFloor / dPoints,
                    dLib / dFloor);
    }

    const std::string strExample = ExampleParamText();
    const double dExample = reporter.Time("ReadInitPara/example");
    bool bAnyLoad = dExample >= 0.0;
    for (int nLines : kLoadLines)
        bAnyLoad = bAnyLoad || reporter.Time(LoadName(nLines)) >= 0.0;
    if (!bAnyLoad)
        return;
    std::printf("\nReadInitPara (CPU time)\n");
    std::printf("%-12s %8s %12s %12s\n", "file", "lines", "us per load", "ns per line");
    if (dExample >= 0.0)
        std::printf("%-12s %8d %12.2f %12.1f\n", "example", LineCount(strExample), dExample / 1e3,
                    dExample / LineCount(strExample));
    double dFirstPerLine = 0.0;
    for (int nLines : kLoadLines)
    {
        const double dTime = reporter.Time(LoadName(nLines));
        if (dTime < 0.0)
            continue;
        const int nActual = LineCount(PaddedParamText(nLines));
        const double dPerLine = dTime / nActual;
        if (dFirstPerLine == 0.0)
            dFirstPerLine = dPerLine;
        std::printf("%-12s %8d %12.2f %12.1f  (x%.2f of the smallest per line)\n", "padded", nActual,
                    dTime / 1e3, dPerLine, dPerLine / dFirstPerLine);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!FloorsAgree())
    {
        std::fprintf(stderr, "a floor disagrees with the library: no comparison is possible\n");
        return 1;
    }

    for (int i = 0; i < kConfigCount; ++i)
    {
        const EConfig eConfig = static_cast<EConfig>(i);
        benchmark::RegisterBenchmark(CorrectName(i).c_str(), BenchCoordCorrect, eConfig);
        RegisterFloor(eConfig);
    }
    benchmark::RegisterBenchmark("ReadInitPara/example", BenchLoad, ExampleParamText());
    for (int nLines : kLoadLines)
        benchmark::RegisterBenchmark(LoadName(nLines).c_str(), BenchLoad, PaddedParamText(nLines));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CSummaryReporter reporter(isatty(fileno(stdout)) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(reporter);
    return 0;
}
