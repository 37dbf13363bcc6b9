// Separate objects share nothing: threads that load, copy and use objects of
// their own at the same time get the results that one thread gets.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

const int kThreads = 8;

SConfig Chain()
{
    SConfig config;
    config.fAngle = 17.25f;
    config.nRadius = 420;
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    return config;
}

std::vector<POINT> Corrected(CVelmar& velmar)
{
    std::vector<POINT> results;
    for (int y = -40; y < 520; y += 7)
        for (int x = -40; x < 680; x += 7)
            results.push_back(velmar.CoordCorrect(Pt(x, y)));
    return results;
}

TEST(ThreadsTest, SeparateObjectsShareNothing)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(Chain()));
    CVelmar reference;
    ASSERT_TRUE(reference.ReadInitPara());
    const std::vector<POINT> expected = Corrected(reference);

    // Other objects of other configurations, copied by the threads.
    SConfig tilted;
    tilted.nKeystone[4] = -160;
    tilted.nKeystone[5] = 120;
    SConfig rotated;
    rotated.fAngle = 90.0f;
    CVelmar sources[2] = {LoadedFrom(tilted), LoadedFrom(rotated)};
    const std::vector<POINT> expectedOf[2] = {Corrected(sources[0]), Corrected(sources[1])};

    std::atomic<int> nMismatches{0};
    std::atomic<int> nFailedLoads{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&, i] {
            for (int nRound = 0; nRound < 20; ++nRound)
            {
                // Loading from the same file at the same time as the others.
                CVelmar velmar;
                if (!velmar.ReadInitPara())
                    ++nFailedLoads;
                else if (Corrected(velmar) != expected)
                    ++nMismatches;
                CVelmar copy(sources[i % 2]);
                if (Corrected(copy) != expectedOf[i % 2])
                    ++nMismatches;
                copy = velmar;
                if (Corrected(copy) != expected)
                    ++nMismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nFailedLoads.load(), 0);
    EXPECT_EQ(nMismatches.load(), 0);
}

} // namespace
