// The array path against CoordCorrect, per point, in one run: for each
// configuration, CoordCorrect called once per point, CVelmarCore::
// CorrectArray over the same points (the loop that velmar_correct_array
// runs), and, where a handle of the C interface can hold the configuration,
// the C call itself. Rotation only and spherical only have the keystone
// stage switched off (as BenchSupport prepares them); a handle configured
// from values always runs its keystone stage, so the C call is timed for the
// keystone and whole-chain configurations.
#include "BenchSupport.h"
#include "TestSupport.h"

#include "VelmarArray.h"
#include "VelmarCore.h"
#include "velmarc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Shared by PathsAgree, the registration and the summary table, so what is timed has first been
// compared.
const EConfig kConfigs[] = {kConfigRotation, kConfigSpherical, kConfigKeystone, kConfigChain};

// Decides both whether PathsAgree compares the C results and whether a CArray benchmark is
// registered; without one, the summary leaves the C columns out.
bool HasCCall(EConfig eConfig)
{
    return eConfig == kConfigKeystone || eConfig == kConfigChain;
}

std::vector<velmar_point> ImagePointsForC()
{
    // Keeps the order of ImagePoints, since PathsAgree compares the results index by index.
    std::vector<velmar_point> vecPoints;
    for (const POINT& pt : ImagePoints())
    {
        velmar_point point = {pt.x, pt.y};
        vecPoints.push_back(point);
    }
    return vecPoints;
}

// A handle with the object's values.
velmar_handle* HandleLike(CVelmar& velmar)
{
    // Value-initialised, so that a plain field not set below holds zero and not an indeterminate
    // value.
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = CVelmarTestAccess::ImageWidth(velmar);
    params.height = CVelmarTestAccess::ImageHeight(velmar);
    params.rotation = CVelmarTestAccess::RotateAngle(velmar);
    params.sphere_radius = CVelmarTestAccess::SphereRadius(velmar);
    params.projection_distance = CVelmarTestAccess::ProjDistance(velmar);
    const int* pKeystonePts = CVelmarTestAccess::KeystonePts(velmar);
    // The array is null where PrepareConfig dropped the keystone stage, so it is tested before
    // being read.
    for (int i = 0; i < 6; ++i)
        params.keystone[i] = pKeystonePts != nullptr ? pKeystonePts[i] : 0;
    params.shear_x = CVelmarTestAccess::ShearX(velmar);
    params.shear_y = CVelmarTestAccess::ShearY(velmar);
    params.scale_x = CVelmarTestAccess::ScaleX(velmar);
    params.scale_y = CVelmarTestAccess::ScaleY(velmar);
    velmar_handle* pHandle = nullptr;
    // The caller owns the handle and must pass it to velmar_destroy; null means that creation
    // failed and there is nothing to release.
    return velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK ? pHandle : nullptr;
}

void BenchPerPoint(benchmark::State& state, EConfig eConfig)
{
    CVelmar velmar;
    SPlainParams params;
    // Loading writes and reads a file, so it stays ahead of the timed loop.
    if (!PrepareConfig(eConfig, velmar, params))
    {
        state.SkipWithError("cannot load the configuration");
        return;
    }
    const std::vector<POINT>& points = ImagePoints();
    for (auto _ : state)
    {
        // One iteration covers the whole point set, which is why main divides the reported time by
        // the number of points.
        for (const POINT& pt : points)
        {
            POINT result = velmar.CoordCorrect(pt);
            // Without this the compiler could drop a call whose result is not used.
            benchmark::DoNotOptimize(result);
        }
    }
}

void BenchArray(benchmark::State& state, EConfig eConfig)
{
    CVelmar velmar;
    SPlainParams params;
    if (!PrepareConfig(eConfig, velmar, params))
    {
        state.SkipWithError("cannot load the configuration");
        return;
    }
    const std::vector<POINT>& points = ImagePoints();
    // Allocated once ahead of the loop, so that the times hold the correction and no allocation.
    std::vector<POINT> vecOut(points.size());
    for (auto _ : state)
    {
        CVelmarCore::CorrectArray(velmar, points.data(), vecOut.data(), points.size());
        // The pair makes the buffer's contents count as observed: the first lets its address
        // escape, the second makes the compiler assume that memory is read, so the writes cannot
        // be removed.
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
}

void BenchCArray(benchmark::State& state, EConfig eConfig)
{
    CVelmar velmar;
    SPlainParams params;
    velmar_handle* pHandle = nullptr;
    // The order matters: HandleLike reads the fields that PrepareConfig loads, and || runs it only
    // after that succeeded. On either failure pHandle is null, so the early return leaks nothing.
    if (!PrepareConfig(eConfig, velmar, params) || (pHandle = HandleLike(velmar)) == nullptr)
    {
        state.SkipWithError("cannot prepare the configuration");
        return;
    }
    // Converted ahead of the loop, so the C call is timed without the cost of changing point
    // types.
    const std::vector<velmar_point> vecIn = ImagePointsForC();
    std::vector<velmar_point> vecOut(vecIn.size());
    for (auto _ : state)
    {
        velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size());
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
    velmar_destroy(pHandle);
}

// Every path gives CoordCorrect's points: otherwise the times compare
// different work.
bool PathsAgree()
{
    for (EConfig eConfig : kConfigs)
    {
        CVelmar velmar;
        SPlainParams params;
        if (!PrepareConfig(eConfig, velmar, params))
            return false;
        const std::vector<POINT>& points = ImagePoints();
        std::vector<POINT> vecArray(points.size());
        CVelmarCore::CorrectArray(velmar, points.data(), vecArray.data(), points.size());
        std::vector<velmar_point> vecC(points.size());
        // If a handle cannot be made where one is expected, vecC keeps its zeros and is still
        // compared, so the failure shows up as a mismatch at the first point whose expected result
        // is not (0, 0).
        velmar_handle* pHandle = HasCCall(eConfig) ? HandleLike(velmar) : nullptr;
        if (pHandle != nullptr)
        {
            const std::vector<velmar_point> vecIn = ImagePointsForC();
            velmar_correct_array(pHandle, vecIn.data(), vecC.data(), vecIn.size());
            velmar_destroy(pHandle);
        }
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            const POINT expected = velmar.CoordCorrect(points[i]);
            if (vecArray[i].x != expected.x || vecArray[i].y != expected.y ||
                (HasCCall(eConfig) && (vecC[i].x != expected.x || vecC[i].y != expected.y)))
            {
                // Stops at the first difference, and main then exits with 1 before timing
                // anything.
                std::fprintf(stderr, "%s: (%d, %d) differs from CoordCorrect\n", ConfigName(eConfig),
                             points[i].x, points[i].y);
                return false;
            }
        }
    }
    return true;
}

// The console output, and the CPU time per iteration of each benchmark (the
// median when there are repetitions) for the summary.
class CSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // A failed run leaves no entry, so Time later gives -1 for it.
            if (run.error_occurred)
                continue;
            // The adjusted time is per iteration in the run's own unit, and this brings it to
            // nanoseconds: 2.5 ms becomes 2.5 * 1e9 / 1e3 = 2,500,000.
            const double dTime = run.GetAdjustedCPUTime() *
                                 benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string strName = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate)
            {
                // Replaces what single repetitions stored: runs of 10, 12 and 14 leave 14, the
                // last one, until the median puts 12 in its place. Other aggregates, such as the
                // mean, are ignored.
                if (run.aggregate_name == "median")
                    m_mapTimes[strName] = dTime;
            }
            else if (m_mapTimes.find(strName) == m_mapTimes.end() || !m_bMedians)
            {
                // Before any aggregate has been seen the latest run wins; afterwards a single run
                // only fills a name that has no time yet, so it cannot overwrite a median.
                m_mapTimes[strName] = dTime;
            }
            m_bMedians = m_bMedians || run.run_type == Run::RT_Aggregate;
        }
        // Overriding replaces the console output, so the base class has to be called to keep it.
        ConsoleReporter::ReportRuns(runs);
    }

    double Time(const std::string& strName) const
    {
        const auto it = m_mapTimes.find(strName);
        // Negative for a missing name, and still negative after main divides it, so tests against
        // zero recognise it.
        return it != m_mapTimes.end() ? it->second : -1.0;
    }

private:
    std::map<std::string, double> m_mapTimes;
    bool m_bMedians = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Ahead of the argument handling, so even a filtered run checks the four configurations.
    if (!PathsAgree())
        return 1;
    for (EConfig eConfig : kConfigs)
    {
        const std::string strConfig = ConfigName(eConfig);
        // The summary looks times up by these exact names, so a prefix changed here must change
        // there too.
        benchmark::RegisterBenchmark(("PerPoint/" + strConfig).c_str(), BenchPerPoint, eConfig);
        benchmark::RegisterBenchmark(("Array/" + strConfig).c_str(), BenchArray, eConfig);
        if (HasCCall(eConfig))
            benchmark::RegisterBenchmark(("CArray/" + strConfig).c_str(), BenchCArray, eConfig);
    }
    // Initialize takes the library's own flags out of argv; what remains is reported as
    // unrecognised and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // An iteration of 30,720 ns over 3,072 points comes to 10 ns per point.
    const double dPoints = static_cast<double>(ImagePoints().size());
    std::printf("\nThe array path against CoordCorrect (CPU time, ns per point)\n");
    std::printf("%-12s %10s %10s %8s %10s %8s\n", "config", "per point", "array", "ratio", "C call",
                "ratio");
    for (EConfig eConfig : kConfigs)
    {
        const std::string strConfig = ConfigName(eConfig);
        const double dPerPoint = reporter.Time("PerPoint/" + strConfig) / dPoints;
        const double dArray = reporter.Time("Array/" + strConfig) / dPoints;
        const double dCArray = reporter.Time("CArray/" + strConfig) / dPoints;
        // Happens when a benchmark failed or a filter left it out; the row is skipped because its
        // ratio would mean nothing.
        if (dPerPoint <= 0.0 || dArray <= 0.0)
            continue;
        // The ratio is the array's time over the per-point time, so 5 ns against 10 ns prints
        // 0.500, and below 1 the array path is faster.
        std::printf("%-12s %10.2f %10.2f %8.3f", strConfig.c_str(), dPerPoint, dArray, dArray / dPerPoint);
        if (dCArray > 0.0)
            std::printf(" %10.2f %8.3f", dCArray, dCArray / dPerPoint);
        std::printf("\n");
    }
    return 0;
}
