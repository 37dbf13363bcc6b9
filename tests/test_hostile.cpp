// Hostile parameter files: what loading takes from files that are empty,
// junk, huge, overlong, out of range, duplicated or tricky in GBK, and from a
// file that is replaced, removed or turned into a folder between two loads.
// Every case loads with its documented result, takes exactly the parameters
// listed and leaves every other one at its starting value.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace
{

using A = CVelmarTestAccess;
using velmar::kParamNames;

// The parameter nIndex of the name table as loaded (keystone indices give
// the array slot).
double Field(CVelmar& velmar, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return A::ImageWidth(velmar);
    case velmar::kImageHeight: return A::ImageHeight(velmar);
    case velmar::kRotateAngle: return A::RotateAngle(velmar);
    case velmar::kSphereRadius: return A::SphereRadius(velmar);
    case velmar::kProjDistance: return A::ProjDistance(velmar);
    case velmar::kShearX: return A::ShearX(velmar);
    case velmar::kShearY: return A::ShearY(velmar);
    case velmar::kScaleX: return A::ScaleX(velmar);
    case velmar::kScaleY: return A::ScaleY(velmar);
    default:
        if (A::KeystonePts(velmar) == nullptr)
            return NAN;
        return A::KeystonePts(velmar)[nIndex - velmar::kKeystoneAx];
    }
}

double StartValue(int nIndex)
{
    return nIndex == velmar::kScaleX || nIndex == velmar::kScaleY ? 1.0 : 0.0;
}

typedef std::vector<std::pair<int, double>> TTaken;

// Every parameter holds its value in taken, or else its starting value.
void ExpectFields(CVelmar& velmar, const TTaken& taken, const std::string& strCase)
{
    for (int nIndex = 0; nIndex < velmar::kParamCount; ++nIndex)
    {
        double dExpected = StartValue(nIndex);
        for (const auto& entry : taken)
            if (entry.first == nIndex)
                dExpected = entry.second;
        EXPECT_EQ(Field(velmar, nIndex), dExpected)
            << strCase << ": " << kParamNames[nIndex].pszGloss;
    }
}

std::string Section(const char* pszName)
{
    return std::string("[") + pszName + "]\r\n";
}

std::string Key(int nIndex, const std::string& strValue)
{
    return std::string(kParamNames[nIndex].pszKey) + "=" + strValue + "\r\n";
}

const std::string kAcquisition = Section(velmar::kszAcquisition);
const std::string kCorrection = Section(velmar::kszCorrection);
const std::string kWidth640 = Key(velmar::kImageWidth, "640");
const std::string kHeight480 = Key(velmar::kImageHeight, "480");
const std::string kAngle30 = Key(velmar::kRotateAngle, "30");

// Bytes from a fixed seed, the same on every run and platform.
std::string Junk(size_t nSize, unsigned nSeed)
{
    std::mt19937 generator(nSeed);
    std::string strJunk(nSize, '\0');
    for (char& c : strJunk)
        c = static_cast<char>(generator() & 0xFF);
    return strJunk;
}

const size_t kMegabyte = 1u << 20;

struct SHostileCase
{
    const char* pszName;
    std::string strFile;
    TTaken taken;
};

std::vector<SHostileCase> HostileCases()
{
    using namespace velmar;
    const std::string strLong(kMegabyte, 'x');
    // A line of exactly nLength bytes before its end that gives the width.
    const auto WidthLine = [](size_t nLength) {
        std::string strLine = std::string(kParamNames[kImageWidth].pszKey) + "=";
        strLine += std::string(nLength - strLine.size() - 3, ' ') + "640\n";
        return strLine;
    };
    return {
        {"empty file", "", {}},
        {"a byte-order mark only", "\xEF\xBB\xBF", {}},
        {"binary junk", Junk(65536, 1), {}},
        {"zero bytes and lone lead bytes around the keys",
         kAcquisition + std::string("\0\0\x81\r\n", 5) + kWidth640 + std::string("\x81\0=\0\r\n", 6) + kHeight480,
         {{kImageWidth, 640}, {kImageHeight, 480}}},
        {"junk lines between the keys", kAcquisition + kWidth640 + "\r\n" + Junk(4000, 2) + "\r\n" + kCorrection + kAngle30,
         {{kImageWidth, 640}, {kRotateAngle, 30}}},
        {"keys before the first section", kWidth640 + kAcquisition + kHeight480, {{kImageHeight, 480}}},

        // Lines longer than the reader keeps are skipped, whatever they hold.
        {"a 1 MB comment line", kAcquisition + kWidth640 + ";" + strLong + "\r\n" + kHeight480,
         {{kImageWidth, 640}, {kImageHeight, 480}}},
        {"a 1 MB line without '='", kAcquisition + kWidth640 + strLong + "\r\n" + kHeight480,
         {{kImageWidth, 640}, {kImageHeight, 480}}},
        {"a 1 MB value of another key", kAcquisition + kWidth640 + "k=" + strLong + "\r\n" + kHeight480,
         {{kImageWidth, 640}, {kImageHeight, 480}}},
        {"a 1 MB value of digits", kAcquisition + Key(kImageWidth, std::string(kMegabyte, '1')) + kHeight480,
         {{kImageHeight, 480}}},
        {"a key padded to 1 MB", kAcquisition + kHeight480 + Key(kImageWidth, "640" + std::string(kMegabyte, ' ')),
         {{kImageHeight, 480}}},
        {"a 1 MB section name", kAcquisition + kWidth640 + "[" + strLong + "]\r\n" + kHeight480 + kCorrection + kAngle30,
         {{kImageWidth, 640}, {kRotateAngle, 30}}},
        {"a line of 4096 bytes", kAcquisition + WidthLine(4096), {{kImageWidth, 640}}},
        {"a line of 4097 bytes", kAcquisition + WidthLine(4097), {}},

        // The first occurrence wins; a later section of the same name is
        // ignored with all its keys.
        {"duplicated key", kAcquisition + kWidth640 + Key(kImageWidth, "800") + kHeight480,
         {{kImageWidth, 640}, {kImageHeight, 480}}},
        {"duplicated section",
         kAcquisition + kWidth640 + kCorrection + kAngle30 + kAcquisition + Key(kImageWidth, "800") + kHeight480,
         {{kImageWidth, 640}, {kRotateAngle, 30}}},

        // GBK: ASCII letters outside double-byte characters match in either
        // case; a trail byte that looks like ']' or a letter is part of its
        // character.
        {"keystone keys in other letter cases",
         kCorrection + std::string(kParamNames[kKeystoneAx].pszKey).substr(0, 14) + "aX=5\r\n" +
             std::string(kParamNames[kKeystoneAy].pszKey).substr(0, 14) + "aY=-6\r\n",
         {{kKeystoneAx, 5}, {kKeystoneAy, -6}, {kKeystoneBx, 5}, {kKeystoneBy, -6}, {kKeystoneCx, 5}, {kKeystoneCy, -6}}},
        {"a section name ending in a trail byte ']'", "[\x81]]\r\n" + kWidth640 + kAcquisition + kHeight480,
         {{kImageHeight, 480}}},
        {"a trail byte ']' before the section name",
         std::string("[\x81]") + kszAcquisition + "]\r\n" + kWidth640 + kAcquisition + kHeight480, {{kImageHeight, 480}}},
        {"a section name whose closing ']' is a trail byte",
         std::string("[") + kszAcquisition + "\x81]\r\n" + kWidth640 + kAcquisition + kHeight480, {{kImageHeight, 480}}},
        {"a key behind a lead byte", kCorrection + "\x81" + kParamNames[kShearX].pszKey + "=9\r\n" + kAngle30,
         {{kRotateAngle, 30}}},
        {"a key with a trail byte 'X'", kCorrection + "\x81X=9\r\n\x81]=9\r\n" + Key(kShearX, "2"),
         {{kShearX, 2}}},
    };
}

TEST(HostileTest, FilesLoadWithTheDocumentedResult)
{
    for (const SHostileCase& c : HostileCases())
    {
        CScratchFolder folder;
        folder.WriteParams(c.strFile);
        CVelmar velmar;
        EXPECT_TRUE(velmar.ReadInitPara()) << c.pszName;
        EXPECT_NE(A::Reader(velmar), nullptr) << c.pszName;
        ExpectFields(velmar, c.taken, c.pszName);
    }
}

// One text read as an integer (the width) and as a real (the X scale, which
// starts at 1): whether each read takes it, and the value.
struct SValueCase
{
    const char* pszText;
    bool bInt;
    int nInt;
    bool bFloat;
    float fFloat;
};

const SValueCase kValueCases[] = {
    {"2147483647", true, INT_MAX, true, 2147483648.0f},
    {"-2147483648", true, INT_MIN, true, -2147483648.0f},
    {"2147483648", false, 0, true, 2147483648.0f},
    {"-2147483649", false, 0, true, -2147483648.0f},
    // Wraps to 0 in 32-bit arithmetic.
    {"4294967296", false, 0, true, 4294967296.0f},
    {"99999999999999999999", false, 0, true, 1e20f},
    {"010", true, 10, true, 10.0f},
    {"3.4028235e38", false, 0, true, FLT_MAX},
    // Just below and at the midpoint between FLT_MAX and 2^128: the midpoint
    // rounds to even, which is infinity. Rounding through a double would
    // take the first to the midpoint too.
    {"340282356779733661637539395458142568447", false, 0, true, FLT_MAX},
    {"340282356779733661637539395458142568448", false, 0, false, 0.0f},
    {"3.5e38", false, 0, false, 0.0f},
    {"-1e39", false, 0, false, 0.0f},
    {"1e-45", false, 0, true, FLT_TRUE_MIN},
    {"1e-46", false, 0, true, 0.0f},
    {"nan", false, 0, false, 0.0f},
    {"NaN", false, 0, false, 0.0f},
    {"inf", false, 0, false, 0.0f},
    {"-inf", false, 0, false, 0.0f},
    {"infinity", false, 0, false, 0.0f},
    {"0x10", false, 0, false, 0.0f},
    {"0x1p3", false, 0, false, 0.0f},
    {"1,5", false, 0, false, 0.0f},
    {"1.5", false, 0, true, 1.5f},
    {"1e3", false, 0, true, 1000.0f},
};

TEST(HostileTest, ValuesBeyondTheRangesAndInOtherNotations)
{
    for (const SValueCase& c : kValueCases)
    {
        CScratchFolder folder;
        folder.WriteParams(kAcquisition + Key(velmar::kImageWidth, c.pszText) + kCorrection +
                           Key(velmar::kScaleX, c.pszText));
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara()) << c.pszText;
        TTaken taken;
        if (c.bInt)
            taken.push_back({velmar::kImageWidth, c.nInt});
        if (c.bFloat)
            taken.push_back({velmar::kScaleX, c.fFloat});
        ExpectFields(velmar, taken, c.pszText);
    }
}

#ifdef __linux__
long PeakKilobytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
#endif

TEST(HostileTest, HundredMegabytesOfJunkLoadInBoundedMemory)
{
    CScratchFolder folder;
    {
        // Written piece by piece, so that the test itself stays small.
        std::ofstream file(std::filesystem::path(folder.Path()) / "CorrectPara.ini", std::ios::binary);
        const std::string strHead = kAcquisition + kWidth640 + kHeight480;
        file.write(strHead.data(), static_cast<std::streamsize>(strHead.size()));
        std::mt19937 generator(100);
        std::string strJunk(kMegabyte, '\0');
        for (unsigned nPiece = 0; nPiece < 100; ++nPiece)
        {
            for (char& c : strJunk)
                c = static_cast<char>(generator() & 0xFF);
            file.write(strJunk.data(), static_cast<std::streamsize>(strJunk.size()));
        }
        const std::string strTail = "\r\n" + kCorrection + kAngle30;
        file.write(strTail.data(), static_cast<std::streamsize>(strTail.size()));
        ASSERT_TRUE(file.good());
    }
#ifdef __linux__
    const long nPeakBefore = PeakKilobytes();
#endif
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    // The junk holds far more sections and keys than the reader keeps, so
    // the section after it is not kept either.
    ExpectFields(velmar, {{velmar::kImageWidth, 640}, {velmar::kImageHeight, 480}}, "100 MB of junk");
#ifdef __linux__
    // The reader keeps what it finds, not the file: a reader that held the
    // file would grow by more than 100 MB.
    EXPECT_LT(PeakKilobytes() - nPeakBefore, 64 * 1024) << "peak memory growth in KB";
#endif
}

// Steps on one object, each changing what lies at "CorrectPara.ini" first.
struct SStep
{
    const char* pszName;
    std::function<void(CScratchFolder&)> fnPrepare;
    bool bResult;
    TTaken taken; // every parameter after the step
};

const char* const kFirstValues[15] = {"640", "480", "30", "300", "1000", "-320", "-240",
                                      "320", "-240", "-160", "120", "0.5", "0.25", "2", "4"};
const char* const kSecondValues[15] = {"800", "600", "-45", "0", "500", "-400", "-300",
                                       "400", "-300", "-400", "300", "0", "0", "1", "1"};

TTaken Values(const char* const pszValues[15])
{
    TTaken taken;
    for (int i = 0; i < velmar::kParamCount; ++i)
        taken.push_back({i, std::stod(pszValues[i])});
    return taken;
}

// After a load that took no keystone key the array holds the local x and y,
// which start at 0.
TTaken WithoutKeystone(TTaken taken)
{
    for (auto& entry : taken)
        if (entry.first >= velmar::kKeystoneAx && entry.first <= velmar::kKeystoneCy)
            entry.second = 0;
    return taken;
}

TEST(HostileTest, FileReplacedOrRemovedBetweenLoads)
{
    const auto Remove = [](CScratchFolder& folder) { folder.Remove("CorrectPara.ini"); };
    const auto Write = [](const std::string& strText) {
        return [strText](CScratchFolder& folder) {
            folder.Remove("CorrectPara.ini");
            folder.WriteParams(strText);
        };
    };
    const auto Folder = [](CScratchFolder& folder) {
        folder.Remove("CorrectPara.ini");
        folder.MakeFolder("CorrectPara.ini");
    };
    const TTaken first = Values(kFirstValues);
    const TTaken second = Values(kSecondValues);
    // A load that fails keeps every parameter, but its new array is not
    // filled.
    std::vector<SStep> steps = {
        {"no file yet", Remove, false, WithoutKeystone({})},
        {"a folder in its place", Folder, false, WithoutKeystone({})},
        {"a file", Write(ParamFileText(kFirstValues)), true, first},
        {"the file replaced", Write(ParamFileText(kSecondValues)), true, second},
        {"the file removed", Remove, false, WithoutKeystone(second)},
        {"the file back", Write(ParamFileText(kFirstValues)), true, first},
        {"the file emptied", Write(""), true, WithoutKeystone(first)},
        {"a folder in its place again", Folder, false, WithoutKeystone(first)},
        {"a file again", Write(ParamFileText(kSecondValues)), true, second},
    };
#ifndef _WIN32
    namespace fs = std::filesystem;
    const auto Link = [](const std::string& strTarget) {
        return [strTarget](CScratchFolder& folder) {
            folder.Remove("CorrectPara.ini");
            fs::create_symlink(strTarget, fs::path(folder.Path()) / "CorrectPara.ini");
        };
    };
    steps.push_back({"a link to itself", Link("CorrectPara.ini"), false, WithoutKeystone(second)});
    steps.push_back({"a link to nothing", Link("missing.ini"), false, WithoutKeystone(second)});
    steps.push_back({"a link to a file",
                     [&](CScratchFolder& folder) {
                         folder.Write("other.ini", ParamFileText(kFirstValues));
                         Link("other.ini")(folder);
                     },
                     true, first});
#endif

    CScratchFolder folder;
    CVelmar velmar;
    for (const SStep& step : steps)
    {
        step.fnPrepare(folder);
        CVelmar before(velmar);
        const POINT ptBefore = before.CoordCorrect(Pt(100, 50));
        EXPECT_EQ(velmar.ReadInitPara(), step.bResult) << step.pszName;
        EXPECT_EQ(A::Reader(velmar) != nullptr, step.bResult) << step.pszName;
        ExpectFields(velmar, step.taken, step.pszName);
        // A copy made before the load is not touched by it.
        EXPECT_EQ(before.CoordCorrect(Pt(100, 50)), ptBefore) << step.pszName;
    }
}

} // namespace
