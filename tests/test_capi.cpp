// The C interface against CVelmar: the array call and the single call give
// CoordCorrect's results bit for bit over many points and configurations
// (the 32-bit limits included), values give what a file with the same values
// gives, and one handle serves many threads at once.
#include "StageCases.h"
#include "TestSupport.h"

#include "velmarc.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  include <xmmintrin.h>
#  define TEST_CAPI_MXCSR 1
#endif

#ifdef _WIN32
// GCC's win32 thread model (the MinGW build) has no std::thread.
#  include <windows.h>
#else
#  include <thread>
#endif

namespace
{

// A deterministic stream of coordinates: mostly inside a few image sizes of
// the centre, some anywhere in the 32-bit range, and the limits themselves.
// With bSmall, only coordinates within [-2^30, 2^30), whole blocks of which
// the array path converts between the frames without saturation, and the
// edges of that range.
class CPointSource
{
public:
    explicit CPointSource(uint64_t nSeed, bool bSmall = false)
        : m_nState(nSeed * 2654435761u + 1), m_bSmall(bSmall)
    {
    }

    int32_t Next()
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 7;
        m_nState ^= m_nState << 17;
        const uint32_t nBits = static_cast<uint32_t>(m_nState >> 16);
        if (m_bSmall)
        {
            switch (nBits % 8)
            {
            case 0: return 1073741823 - static_cast<int32_t>((nBits >> 4) % 3); // 2^30 - 1 down
            case 1: return -1073741824 + static_cast<int32_t>((nBits >> 4) % 3); // -2^30 up
            case 2: return static_cast<int32_t>(nBits >> 1) - 1073741824; // anywhere in the range
            default: return static_cast<int32_t>((nBits >> 4) % 4000u) - 1500;
            }
        }
        switch (nBits % 16)
        {
        case 0: return INT32_MAX - static_cast<int32_t>((nBits >> 4) % 4);
        case 1: return INT32_MIN + static_cast<int32_t>((nBits >> 4) % 4);
        case 2: return static_cast<int32_t>(nBits); // anywhere
        case 3: return static_cast<int32_t>((nBits >> 4) % 33554432u) - 16777216; // around 2^24
        default: return static_cast<int32_t>((nBits >> 4) % 4000u) - 1500;
        }
    }

private:
    uint64_t m_nState;
    bool m_bSmall;
};

std::vector<velmar_point> Points(uint64_t nSeed, std::size_t nCount, bool bSmall = false)
{
    CPointSource source(nSeed, bSmall);
    std::vector<velmar_point> vecPoints(nCount);
    for (velmar_point& pt : vecPoints)
    {
        pt.x = source.Next();
        pt.y = source.Next();
    }
    return vecPoints;
}

SConfig Config(int nWidth, int nHeight, float fAngle, int nRadius, int nDistance,
               std::initializer_list<int> keystone)
{
    SConfig config;
    config.nWidth = nWidth;
    config.nHeight = nHeight;
    config.fAngle = fAngle;
    config.nRadius = nRadius;
    config.nDistance = nDistance;
    std::copy(keystone.begin(), keystone.end(), config.nKeystone);
    return config;
}

const struct
{
    const char* pszName;
    SConfig config;
} kConfigs[] = {
    {"rotation only", Config(640, 480, 30.0f, 0, 0, {-320, -240, 320, -240, -320, 240})},
    {"quarter turn", Config(641, 479, 90.0f, 0, 1000, {-320, -240, 320, -240, -320, 240})},
    {"spherical only", Config(640, 480, 0.0f, 900, 0, {-320, -240, 320, -240, -320, 240})},
    {"negative radius", Config(640, 480, 0.0f, -250, 0, {-320, -240, 320, -240, -320, 240})},
    {"keystone tilted", Config(640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, -160, 120})},
    {"keystone folding", Config(640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, 0, 0})},
    {"keystone collinear", Config(640, 480, 0.0f, 0, 1000, {-320, -240, 0, 0, 320, 240})},
    {"whole chain", Config(640, 480, 1.5f, 900, 1000, {-320, -240, 320, -240, -300, 230})},
    {"whole chain, negative angle", Config(1920, 1080, -12.25f, 700, 3000, {-900, -500, 960, -540, -100, 40})},
    {"0 x 0 image", Config(0, 0, 30.0f, 300, 1000, {-320, -240, 320, -240, -160, 120})},
    {"one size 0", Config(0, 480, 30.0f, 300, 1000, {-320, -240, 320, -240, -160, 120})},
    {"odd sizes", Config(1, 3, 179.0f, 1, 1, {0, 0, 1, 0, 0, 1})},
    {"32-bit limits", Config(INT32_MAX, INT32_MAX, 45.0f, INT32_MAX, INT32_MAX,
                             {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX})},
    {"negative limits", Config(INT32_MIN, INT32_MIN, -1e30f, INT32_MIN, INT32_MIN,
                               {INT32_MAX, 0, 0, INT32_MAX, INT32_MIN, INT32_MIN})},
    {"tiny angle", Config(640, 480, 1e-30f, 2, -5, {1, 1, 2, 2, 3, 5})},
    {"large image", Config(40000, 40000, 3.0f, 20000, 100000, {-20000, -20000, 20000, -20000, -20000, 15000})},
};

// 16 configurations of 2 x 8192 + 1 points: 262160 points in all.
const std::size_t kPointsPerConfig = 8192;

velmar_parameters ParametersOf(const SConfig& config)
{
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = config.nWidth;
    params.height = config.nHeight;
    params.rotation = config.fAngle;
    params.sphere_radius = config.nRadius;
    params.projection_distance = config.nDistance;
    std::copy(config.nKeystone, config.nKeystone + 6, params.keystone);
    params.shear_x = config.fShearX;
    params.shear_y = config.fShearY;
    params.scale_x = config.fScaleX;
    params.scale_y = config.fScaleY;
    return params;
}

TEST(CapiArray, EqualsCoordCorrectBitForBit)
{
    std::size_t nCompared = 0;
    for (std::size_t c = 0; c < sizeof kConfigs / sizeof kConfigs[0]; ++c)
    {
        const SConfig& config = kConfigs[c].config;
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(config));
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara());

        // The same file through the C interface, and the same values.
        velmar_handle* pLoaded = nullptr;
        velmar_handle* pFromValues = nullptr;
        ASSERT_EQ(velmar_create(&pLoaded), VELMAR_OK);
        ASSERT_EQ(velmar_load(pLoaded, (folder.Path() + "/CorrectPara.ini").c_str(), 0), VELMAR_OK);
        const velmar_parameters params = ParametersOf(config);
        ASSERT_EQ(velmar_create_from_parameters(&params, &pFromValues), VELMAR_OK);

        // Points anywhere, then points that the array path's blocks take
        // without saturation, and one just outside that range.
        std::vector<velmar_point> vecIn = Points(c + 1, kPointsPerConfig);
        const std::vector<velmar_point> vecSmall = Points(c + 101, kPointsPerConfig, true);
        vecIn.insert(vecIn.end(), vecSmall.begin(), vecSmall.end());
        vecIn.push_back(velmar_point{-1073741825, 1073741824});
        std::vector<velmar_point> vecArray(vecIn.size());
        std::vector<velmar_point> vecInPlace = vecIn;
        std::vector<velmar_point> vecFromValues(vecIn.size());
        ASSERT_EQ(velmar_correct_array(pLoaded, vecIn.data(), vecArray.data(), vecIn.size()), VELMAR_OK);
        ASSERT_EQ(velmar_correct_array(pLoaded, vecInPlace.data(), vecInPlace.data(), vecInPlace.size()),
                  VELMAR_OK);
        ASSERT_EQ(velmar_correct_array(pFromValues, vecIn.data(), vecFromValues.data(), vecIn.size()),
                  VELMAR_OK);
        int nMismatches = 0;
        for (std::size_t i = 0; i < vecIn.size() && nMismatches < 5; ++i)
        {
            POINT pt;
            pt.x = vecIn[i].x;
            pt.y = vecIn[i].y;
            const POINT expected = velmar.CoordCorrect(pt);
            velmar_point single;
            ASSERT_EQ(velmar_correct(pLoaded, pt.x, pt.y, &single), VELMAR_OK);
            const velmar_point* pResults[4] = {&vecArray[i], &vecInPlace[i], &vecFromValues[i], &single};
            for (const velmar_point* pResult : pResults)
            {
                if (pResult->x != expected.x || pResult->y != expected.y)
                {
                    ++nMismatches;
                    ADD_FAILURE() << kConfigs[c].pszName << ": (" << pt.x << ", " << pt.y << ") gives ("
                                  << pResult->x << ", " << pResult->y << "), CoordCorrect ("
                                  << expected.x << ", " << expected.y << ")";
                }
            }
            ++nCompared;
        }
        velmar_destroy(pLoaded);
        velmar_destroy(pFromValues);
    }
    EXPECT_GE(nCompared, 100000u);
}

TEST(CapiArray, ValuesDeriveWhatTheFileDerives)
{
    for (const auto& c : kConfigs)
    {
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(c.config));
        velmar_handle* pLoaded = nullptr;
        velmar_handle* pFromValues = nullptr;
        ASSERT_EQ(velmar_create(&pLoaded), VELMAR_OK);
        ASSERT_EQ(velmar_load(pLoaded, "CorrectPara.ini", 0), VELMAR_OK);
        const velmar_parameters params = ParametersOf(c.config);
        ASSERT_EQ(velmar_create_from_parameters(&params, &pFromValues), VELMAR_OK);
        velmar_derived loaded;
        velmar_derived fromValues;
        loaded.struct_size = fromValues.struct_size = sizeof(velmar_derived);
        ASSERT_EQ(velmar_get_derived(pLoaded, &loaded), VELMAR_OK);
        ASSERT_EQ(velmar_get_derived(pFromValues, &fromValues), VELMAR_OK);
        // Every field, NaN included, as bytes (the struct has no padding).
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&loaded), sizeof loaded),
                  std::string(reinterpret_cast<const char*>(&fromValues), sizeof fromValues))
            << c.pszName;
        velmar_parameters back;
        back.struct_size = sizeof back;
        ASSERT_EQ(velmar_get_parameters(pLoaded, &back), VELMAR_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&back), sizeof back),
                  std::string(reinterpret_cast<const char*>(&params), sizeof params))
            << c.pszName;
        velmar_destroy(pLoaded);
        velmar_destroy(pFromValues);
    }
}

// The shared table's cases whose call the array call makes: the chain cases,
// and the keystone cases with no rotation and no sphere.
std::vector<SStageCase> ArrayCases()
{
    std::vector<SStageCase> vecAll(kWorkedCases, kWorkedCases + sizeof kWorkedCases / sizeof kWorkedCases[0]);
    vecAll.insert(vecAll.end(), kInPlaceCases, kInPlaceCases + sizeof kInPlaceCases / sizeof kInPlaceCases[0]);
    vecAll.insert(vecAll.end(), kLimitCases, kLimitCases + sizeof kLimitCases / sizeof kLimitCases[0]);
    std::vector<SStageCase> vecCases;
    for (const SStageCase& c : vecAll)
    {
        const bool bKeystoneAlone = c.eCall == kKeystone && c.config.fAngle == 0.0f && c.config.nRadius == 0;
        if (c.eCall == kChain || bKeystoneAlone)
            vecCases.push_back(c);
    }
    return vecCases;
}

velmar_handle* HandleOf(const SCaseConfig& config)
{
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = config.nWidth;
    params.height = config.nHeight;
    params.rotation = config.fAngle;
    params.sphere_radius = config.nRadius;
    params.projection_distance = config.nDistance;
    std::copy(config.anKeystone, config.anKeystone + 6, params.keystone);
    params.shear_x = config.fShearX;
    params.shear_y = config.fShearY;
    params.scale_x = config.fScaleX;
    params.scale_y = config.fScaleY;
    velmar_handle* pHandle = nullptr;
    EXPECT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    return pHandle;
}

// The shared table's expected points (derived beside each case) through the
// array call. Each point fills a group of four, so that the lanes of the
// four-at-a-time code see it, and again as the tail that the scalar kernels
// take.
TEST(CapiArray, GivesTheExpectedPointsOfTheSharedCases)
{
    int nRun = 0;
    for (const SStageCase& c : ArrayCases())
    {
        velmar_handle* pHandle = HandleOf(c.config);
        ASSERT_NE(pHandle, nullptr) << c.pszName;
        std::vector<velmar_point> vecIn(5, velmar_point{c.ptIn.x, c.ptIn.y});
        std::vector<velmar_point> vecOut(vecIn.size());
        ASSERT_EQ(velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size()), VELMAR_OK);
        for (std::size_t i = 0; i < vecOut.size(); ++i)
        {
            EXPECT_EQ(vecOut[i].x, c.ptExpected.x) << c.pszName << ", point " << i;
            EXPECT_EQ(vecOut[i].y, c.ptExpected.y) << c.pszName << ", point " << i;
        }
        velmar_destroy(pHandle);
        ++nRun;
    }
    EXPECT_GE(nRun, 10);
}

// The cases of one configuration in one array, so that the lanes of a group
// of four hold different points with different factors (and some with none):
// the group's points four times over, shifted by one each time, so that each
// point passes through several lanes.
TEST(CapiArray, GivesTheExpectedPointsOfTheSharedCasesSideBySide)
{
    const std::vector<SStageCase> vecCases = ArrayCases();
    std::vector<bool> vecDone(vecCases.size(), false);
    int nGroups = 0;
    for (std::size_t nFirst = 0; nFirst < vecCases.size(); ++nFirst)
    {
        if (vecDone[nFirst])
            continue;
        std::vector<const SStageCase*> vecGroup;
        for (std::size_t j = nFirst; j < vecCases.size(); ++j)
            if (!vecDone[j] && std::memcmp(&vecCases[j].config, &vecCases[nFirst].config, sizeof(SCaseConfig)) == 0)
            {
                vecGroup.push_back(&vecCases[j]);
                vecDone[j] = true;
            }
        if (vecGroup.size() < 2)
            continue;
        std::vector<const SStageCase*> vecOrder;
        for (std::size_t nShift = 0; nShift < 4; ++nShift)
            for (std::size_t k = 0; k < vecGroup.size(); ++k)
                vecOrder.push_back(vecGroup[(k + nShift) % vecGroup.size()]);
        std::vector<velmar_point> vecIn;
        for (const SStageCase* pCase : vecOrder)
            vecIn.push_back(velmar_point{pCase->ptIn.x, pCase->ptIn.y});
        std::vector<velmar_point> vecOut(vecIn.size());
        velmar_handle* pHandle = HandleOf(vecGroup[0]->config);
        ASSERT_NE(pHandle, nullptr) << vecGroup[0]->pszName;
        ASSERT_EQ(velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size()), VELMAR_OK);
        for (std::size_t i = 0; i < vecOut.size(); ++i)
        {
            EXPECT_EQ(vecOut[i].x, vecOrder[i]->ptExpected.x) << vecOrder[i]->pszName << ", point " << i;
            EXPECT_EQ(vecOut[i].y, vecOrder[i]->ptExpected.y) << vecOrder[i]->pszName << ", point " << i;
        }
        velmar_destroy(pHandle);
        ++nGroups;
    }
    EXPECT_GE(nGroups, 3);
}

// Where the plane reaches the projection point (depth 0), the projection
// distance is 0 or the keystone points lie on one line, the array call
// leaves the points in place without dividing by zero, in the four-at-a-time
// code as in the scalar tail: a host that watches the floating-point flags
// sees none raised.
TEST(CapiArray, UndefinedFactorsComeWithoutADivisionByZero)
{
    struct SGuardCase
    {
        const char* pszWhat;
        SCaseConfig config;
        int nY; // the screen row whose points have no factor
    };
    const SGuardCase cases[] = {
        // The folding plane has depth 0 along the centre row.
        {"depth 0 along the centre row", VELMAR_640(0.0f, 0, 1000, VELMAR_FOLDING_640), 240},
        // With D = 0 every keystone point is lifted to D (1 - r / R) = 0: a
        // plane at height 0, depth 0 - 0 everywhere.
        {"projection distance 0", VELMAR_640(0.0f, 0, 0, VELMAR_TILTED_640), 100},
        // Keystone points on one line: the plane has no height to solve for.
        {"keystone points on one line", VELMAR_640(0.0f, 0, 1000, VELMAR_COLLINEAR_640), 100},
    };
    for (const SGuardCase& c : cases)
    {
        velmar_handle* pHandle = HandleOf(c.config);
        ASSERT_NE(pHandle, nullptr) << c.pszWhat;
        std::vector<velmar_point> vecIn;
        for (int x = 0; x < 9; ++x)
            vecIn.push_back(velmar_point{x * 80, c.nY});
        std::vector<velmar_point> vecOut(vecIn.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        const int32_t nStatus = velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size());
        const int nFlags = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
        ASSERT_EQ(nStatus, VELMAR_OK) << c.pszWhat;
        EXPECT_EQ(nFlags, 0) << c.pszWhat << ": a division by zero or an invalid operation";
        for (std::size_t i = 0; i < vecOut.size(); ++i)
        {
            EXPECT_EQ(vecOut[i].x, vecIn[i].x) << c.pszWhat << ", point " << i;
            EXPECT_EQ(vecOut[i].y, vecIn[i].y) << c.pszWhat << ", point " << i;
        }
        velmar_destroy(pHandle);
    }
}

#ifdef _WIN32
DWORD WINAPI RunWork(LPVOID pWork)
{
    (*static_cast<const std::function<void()>*>(pWork))();
    return 0;
}
#endif

// A host that computes with another rounding gets the same points, and its
// rounding back.
TEST(CapiArray, TheHostsRoundingChangesNoResult)
{
    const velmar_parameters params = ParametersOf(kConfigs[7].config); // the whole chain
    velmar_handle* pHandle = nullptr;
    ASSERT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    const std::vector<velmar_point> vecIn = Points(7, 4096);
    std::vector<velmar_point> vecExpected(vecIn.size());
    ASSERT_EQ(velmar_correct_array(pHandle, vecIn.data(), vecExpected.data(), vecIn.size()), VELMAR_OK);
    for (int nRounding : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD})
    {
        ASSERT_EQ(std::fesetround(nRounding), 0);
        std::vector<velmar_point> vecOut(vecIn.size());
        const int32_t nStatus = velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size());
        velmar_point single = {0, 0};
        velmar_correct(pHandle, vecIn[1].x, vecIn[1].y, &single);
        const int nAfter = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(nStatus, VELMAR_OK);
        EXPECT_EQ(nAfter, nRounding);
        EXPECT_TRUE(std::equal(vecOut.begin(), vecOut.end(), vecExpected.begin(),
                               [](const velmar_point& a, const velmar_point& b) {
                                   return a.x == b.x && a.y == b.y;
                               }))
            << "rounding " << nRounding;
        EXPECT_TRUE(single.x == vecExpected[1].x && single.y == vecExpected[1].y);
    }
    velmar_destroy(pHandle);
}

#if defined(TEST_CAPI_MXCSR)

// What the C interface's calls that compute in floating point give, as bits:
// a handle from values, its derived values, traced and array corrections,
// both inverses, remap maps, a load from a file, and a fit when the build
// has one. Between two calls the host only copies bits.
struct SCapiOutputs
{
    std::vector<uint64_t> vecBits;
    // MXCSR without its flags after each call, which must be what the host
    // set before it.
    std::vector<unsigned> vecMxcsr;
};

template <typename T>
void Note(SCapiOutputs& out, const T& value)
{
    uint64_t nBits = 0;
    static_assert(sizeof(T) <= sizeof nBits, "one value at a time");
    std::memcpy(&nBits, &value, sizeof value);
    out.vecBits.push_back(nBits);
}

void NoteMxcsr(SCapiOutputs& out)
{
    out.vecMxcsr.push_back(_mm_getcsr() & 0xFFC0u);
}

void NoteDerived(SCapiOutputs& out, const velmar_handle* pHandle)
{
    velmar_derived derived = velmar_derived();
    derived.struct_size = sizeof derived;
    Note(out, velmar_get_derived(pHandle, &derived));
    NoteMxcsr(out);
    Note(out, derived.half_diagonal);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Note(out, derived.plane_points[i][j]);
    for (int j = 0; j < 3; ++j)
        Note(out, derived.plane_normal[j]);
    Note(out, derived.keystone_factor_min);
    Note(out, derived.keystone_factor_max);
}

// Runs the calls with whatever environment the thread has; vecPairs and
// pszFile were made beforehand, in the default environment.
void RunComputingCalls(const std::string& strFile, const std::vector<velmar_pair>& vecPairs,
                       const std::vector<velmar_point>& vecIn, SCapiOutputs& out)
{
    const velmar_parameters params = ParametersOf(kConfigs[7].config); // the whole chain
    velmar_handle* pHandle = nullptr;
    Note(out, velmar_create_from_parameters(&params, &pHandle));
    NoteMxcsr(out);
    if (pHandle == nullptr)
        return;
    NoteDerived(out, pHandle);
    for (const velmar_point& pt : vecIn)
    {
        velmar_point result = {0, 0};
        int32_t nSaturated = 0;
        Note(out, velmar_correct_traced(pHandle, pt.x, pt.y, &result, &nSaturated));
        Note(out, result.x);
        Note(out, result.y);
    }
    NoteMxcsr(out);
    std::vector<velmar_point> vecOut(vecIn.size());
    Note(out, velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecOut.size()));
    NoteMxcsr(out);
    for (const velmar_point& pt : vecOut)
    {
        Note(out, pt.x);
        Note(out, pt.y);
    }
    for (std::size_t i = 0; i < 64; ++i)
    {
        double dRawX = 0.0;
        double dRawY = 0.0;
        Note(out, velmar_invert(pHandle, vecIn[i].x % 700 + 0.375, vecIn[i].y % 500 - 0.625, &dRawX, &dRawY));
        Note(out, dRawX);
        Note(out, dRawY);
        velmar_point aFound[8];
        uint32_t nCount = 0;
        Note(out, velmar_invert_exact(pHandle, vecIn[i].x % 700, vecIn[i].y % 500, aFound, 8, &nCount));
        Note(out, nCount);
        for (uint32_t k = 0; k < nCount && k < 8; ++k)
        {
            Note(out, aFound[k].x);
            Note(out, aFound[k].y);
        }
    }
    NoteMxcsr(out);

    velmar_parameters small = params;
    small.width = 64;
    small.height = 48;
    small.sphere_radius = 40;
    const int32_t anSmallKeystone[6] = {-32, -24, 32, -24, -30, 23};
    std::copy(anSmallKeystone, anSmallKeystone + 6, small.keystone);
    Note(out, velmar_set_parameters(pHandle, &small));
    NoteMxcsr(out);
    NoteDerived(out, pHandle);
    std::vector<float> vecMapX(64 * 48);
    std::vector<float> vecMapY(64 * 48);
    Note(out, velmar_remap_maps(pHandle, vecMapX.data(), vecMapY.data(), vecMapX.size()));
    NoteMxcsr(out);
    for (std::size_t i = 0; i < vecMapX.size(); ++i)
    {
        Note(out, vecMapX[i]);
        Note(out, vecMapY[i]);
    }

    Note(out, velmar_load(pHandle, strFile.c_str(), 0));
    NoteMxcsr(out);
    NoteDerived(out, pHandle);

    velmar_fit_result fit = velmar_fit_result();
    fit.struct_size = sizeof fit;
    Note(out, velmar_fit(pHandle, vecPairs.data(), vecPairs.size(), VELMAR_STAGE_ROTATION, &fit));
    NoteMxcsr(out);
    Note(out, fit.rms);
    Note(out, fit.max);
    velmar_parameters fitted = velmar_parameters();
    fitted.struct_size = sizeof fitted;
    Note(out, velmar_get_parameters(pHandle, &fitted));
    Note(out, fitted.rotation);
    velmar_destroy(pHandle);
}

// Every call of the C interface that computes in floating point gives the
// default environment's results bit for bit, whatever MXCSR the host set
// (each rounding direction, flush to zero, denormals are zero, exceptions
// unmasked), and hands the host's MXCSR back. MXCSR is set here with the
// intrinsics, not with the library's guard.
TEST(CapiEnvironment, EveryComputingCallGivesTheDefaultEnvironmentsResults)
{
    const unsigned nStart = _mm_getcsr();
    ASSERT_EQ(nStart & 0xFFC0u, 0x1F80u) << "the test did not start in the default environment";
    SConfig config = kConfigs[4].config; // a tilted keystone plane
    config.fAngle = 7.25f;
    config.nRadius = 650;
    const CScratchFolder folder;
    folder.Write("CorrectPara.ini", ParamFileText(config));
    const std::string strFile = folder.Path() + "/CorrectPara.ini";
    const std::vector<velmar_point> vecIn = Points(11, 512);
    // A rotation of 3 degrees about (320, 240), in the default environment.
    std::vector<velmar_pair> vecPairs;
    for (int i = 0; i < 12; ++i)
    {
        const double dX = -300.0 + 50.0 * i;
        const double dY = 200.0 - 35.0 * i;
        const double dAngle = 3.0 * 3.14159265358979323846 / 180.0;
        velmar_pair pair;
        pair.x = static_cast<int32_t>(320.0 + dX);
        pair.y = static_cast<int32_t>(240.0 + dY);
        pair.target_x = 320.0 + dX * std::cos(dAngle) - dY * std::sin(dAngle);
        pair.target_y = 240.0 + dX * std::sin(dAngle) + dY * std::cos(dAngle);
        vecPairs.push_back(pair);
    }
    SCapiOutputs reference;
    RunComputingCalls(strFile, vecPairs, vecIn, reference);
    for (unsigned nMxcsr : reference.vecMxcsr)
        ASSERT_EQ(nMxcsr, 0x1F80u);

    const struct
    {
        const char* pszName;
        unsigned nMxcsr;
    } kEnvironments[] = {
        {"toward zero", 0x7F80u},  {"upward", 0x5F80u},        {"downward", 0x3F80u},
        {"flush to zero", 0x9F80u}, {"denormals are zero", 0x1FC0u},
        {"all at once", 0xFFC0u},  {"exceptions unmasked", 0x0000u},
    };
    for (const auto& env : kEnvironments)
    {
        SCapiOutputs out;
        out.vecBits.reserve(reference.vecBits.size());
        out.vecMxcsr.reserve(reference.vecMxcsr.size());
        _mm_setcsr(env.nMxcsr);
        RunComputingCalls(strFile, vecPairs, vecIn, out);
        _mm_setcsr(nStart);
        ASSERT_EQ(out.vecBits.size(), reference.vecBits.size()) << env.pszName;
        std::size_t nDiffering = 0;
        for (std::size_t i = 0; i < out.vecBits.size(); ++i)
            nDiffering += out.vecBits[i] != reference.vecBits[i] ? 1 : 0;
        EXPECT_EQ(nDiffering, 0u) << env.pszName;
        for (unsigned nMxcsr : out.vecMxcsr)
            EXPECT_EQ(nMxcsr, env.nMxcsr) << env.pszName;
    }
}

#endif

// Runs each function on a thread of its own and waits for all of them.
void RunTogether(const std::vector<std::function<void()>>& vecWork)
{
#ifdef _WIN32
    std::vector<HANDLE> vecThreads;
    for (const std::function<void()>& work : vecWork)
        vecThreads.push_back(
            CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr));
    for (HANDLE hThread : vecThreads)
    {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
#else
    std::vector<std::thread> vecThreads;
    for (const std::function<void()>& work : vecWork)
        vecThreads.emplace_back(work);
    for (std::thread& thread : vecThreads)
        thread.join();
#endif
}

// Corrections change nothing in a handle: many threads may use one at once.
TEST(CapiThreads, OneHandleServesManyThreadsAtOnce)
{
    const SConfig& config = kConfigs[7].config; // the whole chain
    const velmar_parameters params = ParametersOf(config);
    velmar_handle* pHandle = nullptr;
    ASSERT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    const std::vector<velmar_point> vecIn = Points(99, 4096);
    std::vector<velmar_point> vecExpected(vecIn.size());
    ASSERT_EQ(velmar_correct_array(pHandle, vecIn.data(), vecExpected.data(), vecIn.size()), VELMAR_OK);

    const int kThreads = 8;
    std::vector<int> vecMismatches(kThreads, 0);
    std::vector<std::function<void()>> vecWork;
    for (int t = 0; t < kThreads; ++t)
    {
        vecWork.push_back([&, t]() {
            std::vector<velmar_point> vecOut(vecIn.size());
            for (int nRound = 0; nRound < 20; ++nRound)
            {
                velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecOut.size());
                for (std::size_t i = 0; i < vecIn.size(); ++i)
                {
                    velmar_point single;
                    velmar_correct(pHandle, vecIn[i].x, vecIn[i].y, &single);
                    if (vecOut[i].x != vecExpected[i].x || vecOut[i].y != vecExpected[i].y ||
                        single.x != vecExpected[i].x || single.y != vecExpected[i].y)
                        ++vecMismatches[t];
                }
                velmar_derived derived;
                derived.struct_size = sizeof derived;
                velmar_get_derived(pHandle, &derived);
                velmar_warning warning;
                warning.struct_size = sizeof warning;
                velmar_get_warning(pHandle, 0, &warning);
            }
        });
    }
    // Handles share nothing: others are made, configured and destroyed
    // meanwhile.
    vecWork.push_back([&]() {
        for (int i = 0; i < 50; ++i)
        {
            velmar_handle* pOther = nullptr;
            if (velmar_create_from_parameters(&params, &pOther) == VELMAR_OK)
            {
                velmar_set_parameters(pOther, &params);
                velmar_destroy(pOther);
            }
        }
    });
    RunTogether(vecWork);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(vecMismatches[t], 0) << "thread " << t;
    velmar_destroy(pHandle);
}

// Handles share nothing, loading included: cameras whose handles load their
// own files on threads of their own, all at the same time, each get what
// their values give, and each its own file's diagnostics.
TEST(CapiThreads, HandlesLoadTheirFilesAtTheSameTime)
{
    const std::size_t kCameras[] = {0, 4, 7, 8}; // indices of kConfigs
    const int kCount = static_cast<int>(sizeof kCameras / sizeof kCameras[0]);
    CScratchFolder folder;
    const std::vector<velmar_point> vecIn = Points(5, 1024);
    std::vector<std::string> vecPaths;
    std::vector<std::vector<velmar_point>> vecExpected;
    std::vector<uint32_t> vecWarnings;
    for (int t = 0; t < kCount; ++t)
    {
        const SConfig& config = kConfigs[kCameras[t]].config;
        // Each file with one unknown key of its own, so that the reports differ.
        const std::string strName = "camera " + std::to_string(t) + ".ini";
        folder.Write(strName, ParamFileText(config) + "Gain" + std::to_string(t) + "=1\r\n");
        vecPaths.push_back(folder.Path() + "/" + strName);
        const velmar_parameters params = ParametersOf(config);
        velmar_handle* pValues = nullptr;
        ASSERT_EQ(velmar_create_from_parameters(&params, &pValues), VELMAR_OK);
        std::vector<velmar_point> vecOut(vecIn.size());
        ASSERT_EQ(velmar_correct_array(pValues, vecIn.data(), vecOut.data(), vecIn.size()), VELMAR_OK);
        vecExpected.push_back(vecOut);
        velmar_load_info info;
        info.struct_size = sizeof info;
        ASSERT_EQ(velmar_get_load_info(pValues, &info), VELMAR_OK);
        vecWarnings.push_back(info.warning_count);
        velmar_destroy(pValues);
    }

    std::vector<int> vecFailures(kCount, 0);
    std::vector<std::function<void()>> vecWork;
    for (int t = 0; t < kCount; ++t)
    {
        vecWork.push_back([&, t]() {
            velmar_handle* pHandle = nullptr;
            if (velmar_create(&pHandle) != VELMAR_OK)
            {
                ++vecFailures[t];
                return;
            }
            const std::string strUnknown = "Gain" + std::to_string(t);
            std::vector<velmar_point> vecOut(vecIn.size());
            for (int nRound = 0; nRound < 25; ++nRound)
            {
                velmar_load_info info;
                info.struct_size = sizeof info;
                velmar_unknown_key unknown;
                unknown.struct_size = sizeof unknown;
                if (velmar_load(pHandle, vecPaths[t].c_str(), 0) != VELMAR_OK ||
                    velmar_get_load_info(pHandle, &info) != VELMAR_OK || info.key_count != 15 ||
                    info.unknown_key_count != 1 || info.warning_count != vecWarnings[t] ||
                    velmar_get_unknown_key(pHandle, 0, &unknown) != VELMAR_OK || strUnknown != unknown.key ||
                    velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecOut.size()) != VELMAR_OK)
                {
                    ++vecFailures[t];
                    continue;
                }
                for (std::size_t i = 0; i < vecIn.size(); ++i)
                    if (vecOut[i].x != vecExpected[t][i].x || vecOut[i].y != vecExpected[t][i].y)
                        ++vecFailures[t];
            }
            velmar_destroy(pHandle);
        });
    }
    RunTogether(vecWork);
    for (int t = 0; t < kCount; ++t)
        EXPECT_EQ(vecFailures[t], 0) << kConfigs[kCameras[t]].pszName;
}

} // namespace
