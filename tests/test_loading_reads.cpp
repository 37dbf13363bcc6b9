// Loading against a reader of the test's own that records every call: the
// file name, the fifteen reads in their order with their exact GBK names, and
// where each value goes. The names are written out here byte by byte, not
// taken from the library's table, so that a wrong byte in it shows.
#include "Orvane.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// A construction is stored in the same form: "construct" as the operation, the file name in
// strSection and an empty key.
struct SCall
{
    std::string strOperation;
    std::string strSection;
    std::string strKey;
};

// What the recording reader does.
struct SReaderScript
{
    bool bLoaded = true;
    bool bThrowInConstructor = false;
    // Position in g_calls of the record that throws. The construction takes position 0, so 1 is
    // the first read; a negative value switches this off.
    int nThrowAtRead = -1;
    std::map<std::string, std::string> values; // by key
};

std::vector<SCall> g_calls;
SReaderScript g_script;
// Raised by a completed constructor and lowered by the destructor, so it shows both a reader that
// leaks and one that is released.
int g_nLiveReaders = 0;
// How many readers were alive at each construction.
std::vector<int> g_nLiveAtConstruction;

void Record(const char* pszOperation, const char* pszSection, const char* pszKey)
{
    // Stored before the check below, so a read that throws is still the last entry in g_calls.
    g_calls.push_back({pszOperation, pszSection, pszKey});
    if (g_script.nThrowAtRead >= 0 && static_cast<int>(g_calls.size()) - 1 == g_script.nThrowAtRead)
        throw std::runtime_error("reader failure");
}

} // namespace

COrvane::COrvane(char* pszFileName) : m_pData(nullptr)
{
    g_calls.push_back({"construct", pszFileName, ""});
    // Taken before the count is raised, so the reader being built is not included.
    g_nLiveAtConstruction.push_back(g_nLiveReaders);
    // An object whose constructor throws gets no destructor call, so this must come before the
    // increment, or the count would stay one too high.
    if (g_script.bThrowInConstructor)
        throw std::bad_alloc();
    ++g_nLiveReaders;
}

COrvane::~COrvane()
{
    --g_nLiveReaders;
}

bool COrvane::IsLoaded()
{
    return g_script.bLoaded;
}

EOrvaneEncoding COrvane::GetEncoding()
{
    return kEncodingGbk;
}

// Looks the value up by key alone; the section is only recorded. For a key that the script lacks,
// nValue is left untouched and the result is false, so a test can see whether the field keeps its
// value.
bool COrvane::GetInt(const char* pszSection, const char* pszKey, int& nValue)
{
    Record("GetInt", pszSection, pszKey);
    auto it = g_script.values.find(pszKey);
    if (it == g_script.values.end())
        return false;
    nValue = std::stoi(it->second);
    return true;
}

bool COrvane::GetFloat(const char* pszSection, const char* pszKey, float& fValue)
{
    Record("GetFloat", pszSection, pszKey);
    auto it = g_script.values.find(pszKey);
    if (it == g_script.values.end())
        return false;
    fValue = std::stof(it->second);
    return true;
}

bool COrvane::GetText(const char*, const char*, const char*&)
{
    return false;
}

namespace
{

using A = CVelmarTestAccess;

const char kAcquisition[] = "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD";
const char kCorrection[] = "\xD0\xA3\xD5\xFD\xB2\xCE\xCA\xFD";
// A macro, because only literals can be joined with the suffixes Ax to Cy. Escapes are converted
// before literals are joined, so the A of "Ax" is not taken as a further hex digit of the last
// byte.
#define KEYSTONE "\xCC\xDD\xD0\xCE\xD0\xA3\xD5\xFD\xC6\xBD\xC3\xE6\xB5\xE3"

struct SExpectedRead
{
    const char* pszOperation;
    const char* pszSection;
    const char* pszKey;
};

const SExpectedRead kReads[15] = {
    {"GetInt", kAcquisition, "\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8"},
    {"GetInt", kAcquisition, "\xCD\xBC\xCF\xF1\xB8\xDF\xB6\xC8"},
    {"GetFloat", kCorrection, "\xD0\xFD\xD7\xAA\xBD\xC7\xB6\xC8"},
    {"GetInt", kCorrection, "\xB1\xE4\xD0\xCE\xC7\xF2\xC3\xE6\xB0\xEB\xBE\xB6"},
    {"GetInt", kCorrection, "\xCD\xB6\xD3\xB0\xB5\xE3\xB5\xBD\xCD\xB6\xD3\xB0\xC6\xBD\xC3\xE6\xBE\xE0\xC0\xEB"},
    {"GetInt", kCorrection, KEYSTONE "Ax"},
    {"GetInt", kCorrection, KEYSTONE "Ay"},
    {"GetInt", kCorrection, KEYSTONE "Bx"},
    {"GetInt", kCorrection, KEYSTONE "By"},
    {"GetInt", kCorrection, KEYSTONE "Cx"},
    {"GetInt", kCorrection, KEYSTONE "Cy"},
    {"GetFloat", kCorrection, "X\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD"},
    {"GetFloat", kCorrection, "Y\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD"},
    {"GetFloat", kCorrection, "X\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD"},
    {"GetFloat", kCorrection, "Y\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD"},
};

// The records and the script are globals that outlive a test, so they are reset before each one.
class LoadingReadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_script = SReaderScript();
        g_nLiveReaders = 0;
        g_nLiveAtConstruction.clear();
    }
    // Runs after the objects of the test body are gone, so a reader still counted here was not
    // released by its CVelmar.
    void TearDown() override { EXPECT_EQ(g_nLiveReaders, 0) << "a reader was not destroyed"; }
};

TEST_F(LoadingReadsTest, IssuesTheFifteenReadsInOrder)
{
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    // One construction and fifteen reads. The test stops here otherwise, because the loop indexes
    // up to g_calls[15].
    ASSERT_EQ(g_calls.size(), 16u);
    EXPECT_EQ(g_calls[0].strOperation, "construct");
    EXPECT_EQ(g_calls[0].strSection, "CorrectPara.ini");
    for (int i = 0; i < 15; ++i)
    {
        const SCall& call = g_calls[i + 1];
        EXPECT_EQ(call.strOperation, kReads[i].pszOperation) << "read " << i + 1;
        EXPECT_EQ(call.strSection, kReads[i].pszSection) << "read " << i + 1;
        EXPECT_EQ(call.strKey, kReads[i].pszKey) << "read " << i + 1;
    }
}

TEST_F(LoadingReadsTest, AReaderThatSuppliesNothingStillLoads)
{
    CVelmar velmar;
    // Set by hand to values other than the starting ones, so that a load that reset the fields
    // would show.
    A::ImageWidth(velmar) = 33;
    A::RotateAngle(velmar) = 2.5f;
    ASSERT_TRUE(velmar.ReadInitPara());
    EXPECT_EQ(A::ImageWidth(velmar), 33);
    EXPECT_EQ(A::RotateAngle(velmar), 2.5f);
    EXPECT_EQ(A::ScaleX(velmar), 1.0f);
    EXPECT_EQ(g_nLiveReaders, 1);
}

TEST_F(LoadingReadsTest, AReaderThatCannotReadTheFileIsReleasedAndNothingIsRead)
{
    g_script.bLoaded = false;
    CVelmar velmar;
    EXPECT_FALSE(velmar.ReadInitPara());
    EXPECT_EQ(g_calls.size(), 1u);
    // Already 0 while velmar still exists: the failed load itself released the reader, not the
    // destructor.
    EXPECT_EQ(g_nLiveReaders, 0);
    EXPECT_EQ(A::Reader(velmar), nullptr);
    EXPECT_NE(A::KeystonePts(velmar), nullptr);
}

TEST_F(LoadingReadsTest, ASecondLoadReleasesTheFirstReaderBeforeCreatingOne)
{
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    // Set between the loads, so the 77 found in slot 5 can only come from the second one.
    g_script.values[KEYSTONE "Cy"] = "77";
    ASSERT_TRUE(velmar.ReadInitPara());
    ASSERT_EQ(g_nLiveAtConstruction.size(), 2u);
    EXPECT_EQ(g_nLiveAtConstruction[1], 0) << "the first reader was still alive";
    EXPECT_EQ(g_nLiveReaders, 1);
    EXPECT_EQ(A::KeystonePts(velmar)[5], 77);
}

TEST_F(LoadingReadsTest, ExceptionsFromTheReaderReachTheCaller)
{
    {
        g_script.bThrowInConstructor = true;
        CVelmar velmar;
        EXPECT_THROW(velmar.ReadInitPara(), std::bad_alloc);
        EXPECT_EQ(A::Reader(velmar), nullptr);
    }
    {
        g_script = SReaderScript();
        // Positions count from the last clear. Without it the failed construction above would stay
        // at 0 and move every later record up by one.
        g_calls.clear();
        g_script.nThrowAtRead = 7; // the read of By
        CVelmar velmar;
        EXPECT_THROW(velmar.ReadInitPara(), std::runtime_error);
        // The object stays usable and destructible.
        g_script.nThrowAtRead = -1;
        // The same bytes as the first key of kReads, so the 640 goes to the width.
        g_script.values["\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8"] = "640";
        EXPECT_TRUE(velmar.ReadInitPara());
        EXPECT_EQ(A::ImageWidth(velmar), 640);
    }
}

} // namespace
