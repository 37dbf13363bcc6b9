// The array path against CoordCorrect, per point, in one run: for each
// configuration as a file gives it (the keystone stage on), CoordCorrect
// called once per point, CVelmarCore::CorrectArray over the same points (the
// loop that velmar_correct_array runs) and the C call itself, on 4096 random
// points of the 640 x 480 image a call; and beside them the peer that an
// integrator compares with, OpenCV's batched cv::perspectiveTransform of the
// same 4096 points (a homography: a division and a scale per point, like the
// keystone stage), where the build found OpenCV (scripts/bench installs
// Debian's libopencv-dev). The summary prints each goal as a ratio.
#include "BenchSupport.h"
#include "TestSupport.h"

#include "VelmarArray.h"
#include "VelmarCore.h"
#include "velmarc.h"

#include <benchmark/benchmark.h>

#if defined(VELMAR_BENCH_HAVE_OPENCV)
#  include <opencv2/core.hpp>
#endif

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const EConfig kConfigs[] = {kConfigPassThrough, kConfigRotation, kConfigSpherical, kConfigKeystone,
                            kConfigChain};

// Every configuration runs its keystone stage, as a handle made from values
// does: the C call is timed for each.
bool HasCCall(EConfig)
{
    return true;
}

const std::size_t kArrayPoints = 4096;

// Random points of the image, in no order (a fixed seed): the order of the
// points changes nothing but what the processor predicts.
const std::vector<POINT>& ArrayPoints()
{
    static const std::vector<POINT> s_points = [] {
        std::mt19937 random(20270101u);
        std::uniform_int_distribution<int> x(0, 639);
        std::uniform_int_distribution<int> y(0, 479);
        std::vector<POINT> points(kArrayPoints);
        for (POINT& pt : points)
        {
            pt.x = x(random);
            pt.y = y(random);
        }
        return points;
    }();
    return s_points;
}

std::vector<velmar_point> ImagePointsForC()
{
    std::vector<velmar_point> vecPoints;
    for (const POINT& pt : ArrayPoints())
    {
        velmar_point point = {pt.x, pt.y};
        vecPoints.push_back(point);
    }
    return vecPoints;
}

#if defined(VELMAR_BENCH_HAVE_OPENCV)
// cv::perspectiveTransform of the same points as floats, with a homography
// like the tilted keystone plane's (a perspective row that is not 0 0 1).
void BenchOpenCv(benchmark::State& state)
{
    std::vector<cv::Point2f> vecIn;
    for (const POINT& pt : ArrayPoints())
        vecIn.emplace_back(static_cast<float>(pt.x), static_cast<float>(pt.y));
    std::vector<cv::Point2f> vecOut(vecIn.size());
    const cv::Matx33d homography(1.02, 0.01, -3.0, -0.005, 1.04, 2.0, 1.1e-5, 2.3e-4, 1.0);
    for (auto _ : state)
    {
        cv::perspectiveTransform(vecIn, vecOut, homography);
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
}
#endif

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
    if (!PrepareConfig(eConfig, velmar, params))
    {
        state.SkipWithError("cannot load the configuration");
        return;
    }
    const std::vector<POINT>& points = ArrayPoints();
    for (auto _ : state)
    {
        for (const POINT& pt : points)
        {
            POINT result = velmar.CoordCorrect(pt);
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
    const std::vector<POINT>& points = ArrayPoints();
    std::vector<POINT> vecOut(points.size());
    for (auto _ : state)
    {
        CVelmarCore::CorrectArray(velmar, points.data(), vecOut.data(), points.size());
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
        const std::vector<POINT>& points = ArrayPoints();
        std::vector<POINT> vecArray(points.size());
        CVelmarCore::CorrectArray(velmar, points.data(), vecArray.data(), points.size());
        std::vector<velmar_point> vecC(points.size());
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

// "met" or "missed", noting a miss.
const char* Judged(bool bMet, bool& bMissed)
{
    if (!bMet)
        bMissed = true;
    return bMet ? "met" : "missed";
}

} // namespace

int main(int argc, char** argv)
{
    if (!PathsAgree())
        return 1;
    for (EConfig eConfig : kConfigs)
    {
        const std::string strConfig = ConfigName(eConfig);
        benchmark::RegisterBenchmark(("PerPoint/" + strConfig).c_str(), BenchPerPoint, eConfig);
        benchmark::RegisterBenchmark(("Array/" + strConfig).c_str(), BenchArray, eConfig);
        if (HasCCall(eConfig))
            benchmark::RegisterBenchmark(("CArray/" + strConfig).c_str(), BenchCArray, eConfig);
    }
#if defined(VELMAR_BENCH_HAVE_OPENCV)
    benchmark::RegisterBenchmark("OpenCvPerspectiveTransform", BenchOpenCv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double dPoints = static_cast<double>(ArrayPoints().size());
    const double dOpenCv = reporter.Time("OpenCvPerspectiveTransform") / dPoints;
    std::printf("\nThe array path against CoordCorrect, %zu random points of the image a call (CPU time, ns per "
                "point)\n",
                ArrayPoints().size());
    std::printf("%-13s %10s %10s %8s %10s %8s  %s\n", "config", "per point", "array", "ratio", "C call", "ratio",
                "goal");
    bool bMissed = false;
    for (EConfig eConfig : kConfigs)
    {
        const std::string strConfig = ConfigName(eConfig);
        const double dPerPoint = reporter.Time("PerPoint/" + strConfig) / dPoints;
        const double dArray = reporter.Time("Array/" + strConfig) / dPoints;
        const double dCArray = reporter.Time("CArray/" + strConfig) / dPoints;
        if (dPerPoint <= 0.0 || dArray <= 0.0)
            continue;
        std::printf("%-13s %10.2f %10.2f %8.3f", strConfig.c_str(), dPerPoint, dArray, dArray / dPerPoint);
        if (dCArray > 0.0)
            std::printf(" %10.2f %8.3f", dCArray, dCArray / dPerPoint);
        else
            std::printf(" %10s %8s", "", "");
        const double dC = dCArray > 0.0 ? dCArray : dArray;
        switch (eConfig)
        {
        case kConfigRotation:
            std::printf("  <= 0.15 of per point: %s", Judged(dC / dPerPoint <= 0.15, bMissed));
            break;
        case kConfigChain:
            std::printf("  <= 0.25 of per point: %s", Judged(dC / dPerPoint <= 0.25, bMissed));
            break;
        case kConfigPassThrough:
        case kConfigKeystone:
            if (dOpenCv > 0.0)
                std::printf("  <= OpenCV: %.3f of it, %s", dC / dOpenCv, Judged(dC <= dOpenCv, bMissed));
            else
                std::printf("  <= OpenCV: not measured (no OpenCV)");
            break;
        default:
            break;
        }
        std::printf("\n");
    }
    if (dOpenCv > 0.0)
        std::printf("%-13s %10s %10.2f   (cv::perspectiveTransform, the same points as floats)\n", "OpenCV", "",
                    dOpenCv);
    // A missed goal fails the run, as the remap benchmark's does.
    return bMissed ? 1 : 0;
}
