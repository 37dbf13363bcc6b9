// Many cycles of loading, reloading, copying, assigning and destroying, on
// good files, hostile files and no file at all. The checks here are on the
// results; the memory is checked by the tools that run this program
// (valgrind memcheck, or LeakSanitizer in the sanitizer build).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

using A = CVelmarTestAccess;

const int kCycles = 60;

SConfig ConfigOfCycle(int nCycle)
{
    SConfig config;
    config.fAngle = static_cast<float>(nCycle % 7) * 15.0f;
    config.nRadius = (nCycle % 3) * 150;
    config.nKeystone[4] = -320 + (nCycle % 5) * 40;
    config.nKeystone[5] = 240 - (nCycle % 4) * 30;
    return config;
}

// Files that load but give few or no keys, and files with much to skip.
std::string HostileText(int nCycle)
{
    switch (nCycle % 4)
    {
    case 0:
        return std::string();
    case 1:
        return std::string(5000, '[') + "\n" + std::string(5000, '=') + "\n";
    case 2:
    {
        std::string strText = ParamFileText(ConfigOfCycle(nCycle));
        for (int i = 0; i < 200; ++i)
            strText += "k" + std::to_string(i) + "=" + std::string(static_cast<size_t>(i), 'v') + "\n";
        return strText;
    }
    default:
    {
        // A mark, a section name and a key with GBK trail bytes that look
        // like ']', bytes that are no text, and zero bytes.
        static const char kBytes[] = "\xEF\xBB\xBF[\x81]]\n\x81\x5D=\xFF\xFE\n\0\0\0";
        return std::string(kBytes, sizeof kBytes - 1);
    }
    }
}

const POINT kProbes[] = {{420, 240}, {439, 6}, {0, 0}, {INT_MAX, INT_MIN}};

std::vector<POINT> Results(CVelmar& velmar)
{
    std::vector<POINT> results;
    for (const POINT& pt : kProbes)
        results.push_back(velmar.CoordCorrect(pt));
    return results;
}

TEST(LeaksTest, LoadReloadCopyAssignDestroy)
{
    CScratchFolder folder;
    CVelmar kept;
    std::vector<CVelmar> objects;
    for (int nCycle = 0; nCycle < kCycles; ++nCycle)
    {
        folder.WriteParams(ParamFileText(ConfigOfCycle(nCycle)));
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara()) << "cycle " << nCycle;
        // A reload on top of a load releases the first reader and array.
        ASSERT_TRUE(velmar.ReadInitPara()) << "cycle " << nCycle;
        const std::vector<POINT> expected = Results(velmar);

        CVelmar copy(velmar);
        EXPECT_EQ(Results(copy), expected) << "cycle " << nCycle;
        copy = kept;
        copy = velmar;
        copy = copy;
        EXPECT_EQ(Results(copy), expected) << "cycle " << nCycle;

        // Assignment onto an object that holds a reader releases it.
        kept = velmar;
        EXPECT_EQ(Results(kept), expected) << "cycle " << nCycle;

        // Growth of the vector copies and destroys every object it holds.
        objects.push_back(velmar);
        if (objects.size() > 8)
            objects.erase(objects.begin());
        EXPECT_EQ(Results(objects.back()), expected) << "cycle " << nCycle;
    }
}

TEST(LeaksTest, HostileFilesAndMissingFiles)
{
    CScratchFolder folder;
    CVelmar velmar;
    for (int nCycle = 0; nCycle < kCycles; ++nCycle)
    {
        folder.WriteParams(HostileText(nCycle));
        EXPECT_TRUE(velmar.ReadInitPara()) << "cycle " << nCycle;
        CVelmar copy(velmar);
        EXPECT_EQ(Results(copy), Results(velmar)) << "cycle " << nCycle;

        // No file, then a folder in its place: the load fails, and still
        // replaces the keystone point array.
        folder.Remove("CorrectPara.ini");
        EXPECT_FALSE(velmar.ReadInitPara()) << "cycle " << nCycle;
        EXPECT_EQ(A::Reader(velmar), nullptr);
        folder.MakeFolder("CorrectPara.ini");
        EXPECT_FALSE(velmar.ReadInitPara()) << "cycle " << nCycle;
        folder.Remove("CorrectPara.ini");
        copy = velmar;
    }
}

} // namespace
