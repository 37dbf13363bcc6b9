// The remap maps over several threads: velmar_remap_maps_with gives
// velmar_remap_maps's maps bit for bit for every number of threads, over
// configurations that reach the sphere's rim and the keystone fold; its
// progress callback is called from the calling
// thread with the pixels done, and cancels.
#include "velmarc.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <cstddef>
#include <cstring>
#include <vector>

#ifndef _WIN32
#  include <pthread.h>
#endif

namespace
{

struct SMapsConfig
{
    const char* pszName;
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int anKeystone[6];
};

// Small images of odd sizes (bands of rows that do not divide the height, a
// single row, a single column), the sphere's rim and the keystone fold inside
// the image.
const SMapsConfig kConfigs[] = {
    {"example", 640, 480, 1.5f, 900, 1000, {-320, -240, 320, -240, -300, 230}},
    {"rim inside", 641, 479, -3.0f, 300, 1000, {-320, -240, 320, -240, -300, 230}},
    {"keystone fold", 333, 257, 0.0f, 0, 1000, {-166, -128, 166, -128, -20, 15}},
    {"flat plane", 500, 300, 30.0f, -700, 1000, {-250, -150, 250, -150, -250, 150}},
    {"one row", 4000, 1, 10.0f, 250, 900, {-2000, 0, 2000, 0, 0, 1}},
    {"one column", 1, 3000, 0.0f, 100, 900, {0, -1500, 0, 1500, 1, 0}},
    {"wide", 70000, 3, 45.0f, 20000, 5000, {-35000, -1, 35000, -1, 0, 1}},
    // C at the centre, lifted to the projection point.
    {"plane through the projection point", 321, 243, 2.0f, 0, 1000, {-160, -121, 160, -121, 0, 0}},
};

velmar_handle* HandleOf(const SMapsConfig& config)
{
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = config.nWidth;
    params.height = config.nHeight;
    params.rotation = config.fAngle;
    params.sphere_radius = config.nRadius;
    params.projection_distance = config.nDistance;
    for (int i = 0; i < 6; ++i)
        params.keystone[i] = config.anKeystone[i];
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    velmar_handle* pHandle = nullptr;
    EXPECT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    return pHandle;
}

velmar_maps_options Options(uint32_t nThreads)
{
    velmar_maps_options options;
    options.struct_size = sizeof options;
    options.threads = nThreads;
    options.progress = nullptr;
    options.progress_context = nullptr;
    options.imprecise_pixels = nullptr;
    return options;
}

struct SProgressLog
{
    std::vector<uint64_t> vecDone;
    uint64_t nTotal = 0;
    bool bOtherThread = false;
    bool bTotalChanged = false;
    int nCancelAfter = -1; // calls before the one that cancels; -1: never
#ifndef _WIN32
    pthread_t caller = pthread_self();
#endif
};

int32_t VELMAR_CALL LogProgress(void* pContext, uint64_t nDone, uint64_t nTotal)
{
    SProgressLog& log = *static_cast<SProgressLog*>(pContext);
#ifndef _WIN32
    if (!pthread_equal(log.caller, pthread_self()))
        log.bOtherThread = true;
#endif
    if (!log.vecDone.empty() && nTotal != log.nTotal)
        log.bTotalChanged = true;
    log.nTotal = nTotal;
    log.vecDone.push_back(nDone);
    return log.nCancelAfter >= 0 && log.vecDone.size() > static_cast<size_t>(log.nCancelAfter) ? 1 : 0;
}

TEST(CapiMaps, EveryThreadCountGivesTheSingleThreadedMapsBitForBit)
{
    for (const SMapsConfig& config : kConfigs)
    {
        SCOPED_TRACE(config.pszName);
        velmar_handle* pHandle = HandleOf(config);
        ASSERT_NE(pHandle, nullptr);
        const size_t nPixels = static_cast<size_t>(config.nWidth) * static_cast<size_t>(config.nHeight);
        std::vector<float> vecX(nPixels), vecY(nPixels);
        ASSERT_EQ(velmar_remap_maps(pHandle, vecX.data(), vecY.data(), nPixels), VELMAR_OK);
        for (const uint32_t nThreads : {0u, 1u, 2u, 3u, 7u, 16u, 1000u})
        {
            SCOPED_TRACE(nThreads);
            // Filled with a value the maps never hold, so that a pixel left
            // out shows.
            std::vector<float> vecThreadsX(nPixels, 12345.5f), vecThreadsY(nPixels, 12345.5f);
            const velmar_maps_options options = Options(nThreads);
            ASSERT_EQ(velmar_remap_maps_with(pHandle, vecThreadsX.data(), vecThreadsY.data(), nPixels, &options),
                      VELMAR_OK);
            EXPECT_EQ(std::memcmp(vecX.data(), vecThreadsX.data(), nPixels * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(vecY.data(), vecThreadsY.data(), nPixels * sizeof(float)), 0);
        }
        std::vector<float> vecNullX(nPixels), vecNullY(nPixels);
        ASSERT_EQ(velmar_remap_maps_with(pHandle, vecNullX.data(), vecNullY.data(), nPixels, nullptr), VELMAR_OK);
        EXPECT_EQ(std::memcmp(vecX.data(), vecNullX.data(), nPixels * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(vecY.data(), vecNullY.data(), nPixels * sizeof(float)), 0);
        velmar_destroy(pHandle);
    }
}

// The imprecise pixels that the maps call counts are those whose inverse
// velmar_invert_array marks VELMAR_ERROR_IMPRECISE, for every thread count;
// a caller of the first size of the options (without the count) is still
// served.
TEST(CapiMaps, CountTheImprecisePixelsAsTheArrayInverseMarksThem)
{
    bool bSomeImprecise = false;
    for (const SMapsConfig& config : kConfigs)
    {
        SCOPED_TRACE(config.pszName);
        velmar_handle* pHandle = HandleOf(config);
        ASSERT_NE(pHandle, nullptr);
        const size_t nPixels = static_cast<size_t>(config.nWidth) * static_cast<size_t>(config.nHeight);
        std::vector<double> vecPixels;
        for (int y = 0; y < config.nHeight; ++y)
            for (int x = 0; x < config.nWidth; ++x)
            {
                vecPixels.push_back(x);
                vecPixels.push_back(y);
            }
        std::vector<double> vecRaw(vecPixels.size());
        std::vector<int32_t> vecStatuses(nPixels);
        ASSERT_EQ(velmar_invert_array(pHandle, vecPixels.data(), vecRaw.data(), vecStatuses.data(), nPixels),
                  VELMAR_OK);
        uint64_t nExpected = 0;
        for (const int32_t nStatus : vecStatuses)
            if (nStatus == VELMAR_ERROR_IMPRECISE)
                ++nExpected;
        bSomeImprecise |= nExpected > 0;
        std::vector<float> vecX(nPixels), vecY(nPixels);
        for (const uint32_t nThreads : {1u, 3u, 16u})
        {
            SCOPED_TRACE(nThreads);
            velmar_maps_options options = Options(nThreads);
            uint64_t nImprecise = 12345;
            options.imprecise_pixels = &nImprecise;
            ASSERT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels, &options), VELMAR_OK);
            EXPECT_EQ(nImprecise, nExpected);
        }
        // The first size: the pointer is not read.
        velmar_maps_options options = Options(2);
        options.struct_size = static_cast<uint32_t>(offsetof(velmar_maps_options, imprecise_pixels));
        uint64_t nUntouched = 777;
        options.imprecise_pixels = &nUntouched;
        EXPECT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels, &options), VELMAR_OK);
        EXPECT_EQ(nUntouched, 777u);
        velmar_destroy(pHandle);
    }
    // The plane through the projection point gives some.
    EXPECT_TRUE(bSomeImprecise);
}

TEST(CapiMaps, ProgressComesFromTheCallingThreadAndEndsAtTheTotal)
{
    velmar_handle* pHandle = HandleOf(kConfigs[0]);
    ASSERT_NE(pHandle, nullptr);
    const size_t nPixels = 640u * 480u;
    std::vector<float> vecX(nPixels), vecY(nPixels);
    for (const uint32_t nThreads : {1u, 4u})
    {
        SProgressLog log;
        velmar_maps_options options = Options(nThreads);
        options.progress = LogProgress;
        options.progress_context = &log;
        ASSERT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels, &options), VELMAR_OK);
        ASSERT_GE(log.vecDone.size(), 1u);
        EXPECT_EQ(log.nTotal, nPixels);
        EXPECT_FALSE(log.bTotalChanged);
        EXPECT_FALSE(log.bOtherThread);
        EXPECT_EQ(log.vecDone.back(), nPixels);
        for (size_t i = 1; i < log.vecDone.size(); ++i)
            EXPECT_LE(log.vecDone[i - 1], log.vecDone[i]);
        for (size_t i = 0; i + 1 < log.vecDone.size(); ++i)
        {
            // Whole rows, fewer than all before the end.
            EXPECT_EQ(log.vecDone[i] % 640u, 0u);
            EXPECT_LT(log.vecDone[i], nPixels);
        }
    }
    velmar_destroy(pHandle);
}

TEST(CapiMaps, ACallbackThatAsksToStopCancelsTheCall)
{
    velmar_handle* pHandle = HandleOf(kConfigs[0]);
    ASSERT_NE(pHandle, nullptr);
    const size_t nPixels = 640u * 480u;
    std::vector<float> vecX(nPixels), vecY(nPixels);
    for (const uint32_t nThreads : {1u, 3u})
    {
        SProgressLog log;
        log.nCancelAfter = 0;
        velmar_maps_options options = Options(nThreads);
        options.progress = LogProgress;
        options.progress_context = &log;
        EXPECT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels, &options),
                  VELMAR_ERROR_CANCELLED);
        // The first report comes after the calling thread's first band, the
        // work being far from done; nothing is reported after the refusal.
        ASSERT_EQ(log.vecDone.size(), 1u);
        EXPECT_LT(log.vecDone[0], nPixels);
    }
    // The handle still makes its maps.
    std::vector<float> vecAgainX(nPixels), vecAgainY(nPixels);
    EXPECT_EQ(velmar_remap_maps(pHandle, vecX.data(), vecY.data(), nPixels), VELMAR_OK);
    const velmar_maps_options options = Options(2);
    EXPECT_EQ(velmar_remap_maps_with(pHandle, vecAgainX.data(), vecAgainY.data(), nPixels, &options), VELMAR_OK);
    EXPECT_EQ(std::memcmp(vecX.data(), vecAgainX.data(), nPixels * sizeof(float)), 0);
    velmar_destroy(pHandle);
}

TEST(CapiMaps, ArgumentsAreCheckedAsForTheMapsWithoutOptions)
{
    velmar_handle* pHandle = HandleOf(kConfigs[0]);
    ASSERT_NE(pHandle, nullptr);
    const size_t nPixels = 640u * 480u;
    std::vector<float> vecX(nPixels, 7.0f), vecY(nPixels, 7.0f);
    velmar_maps_options options = Options(2);
    EXPECT_EQ(velmar_remap_maps_with(nullptr, vecX.data(), vecY.data(), nPixels, &options),
              VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_remap_maps_with(pHandle, nullptr, vecY.data(), nPixels, &options), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), nullptr, nPixels, &options), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels - 1, &options),
              VELMAR_ERROR_IMAGE_SIZE);
    options.struct_size = sizeof options - 1;
    EXPECT_EQ(velmar_remap_maps_with(pHandle, vecX.data(), vecY.data(), nPixels, &options),
              VELMAR_ERROR_STRUCT_SIZE);
    // Nothing was written by the refused calls.
    EXPECT_EQ(vecX[0], 7.0f);
    EXPECT_EQ(vecY[nPixels - 1], 7.0f);
    velmar_destroy(pHandle);
}

} // namespace
