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
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

} // namespace
