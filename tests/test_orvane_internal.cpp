// The reader's internals: the keyed hash of its name table and the table's
// bounds against files crafted to collide in it; GBK names turned into UTF-8
// for messages.
#include "Orvane.h"
#include "OrvanePrivate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{

// GBK names shown as UTF-8; the expected forms come from Python's own GBK
// codec, which shares no code with iconv or Windows.
TEST(OrvaneInternalTest, GbkToUtf8)
{
    struct SCase
    {
        const char* pszName;
        std::string strGbk;
        std::string strUtf8;
    } const cases[] = {
        {"empty", "", ""},
        {"ASCII", "Width = 640", "Width = 640"},
        {"采集参数", "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD", "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"},
        {"Chinese and ASCII", "\xB5\xE3" "Ax", "\xE7\x82\xB9" "Ax"},
        {"the first character of GBK's first extension row", "\x81\x40", "\xE4\xB8\x82"}, // U+4E02
        {"a byte that starts nothing", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"a lead byte at the end", "a\xB2", "a\xEF\xBF\xBD"},
        {"a lead byte before a digit", "\xB2" "1", "\xEF\xBF\xBD" "1"},
        {"a lead byte before a letter is one character", "\xB2" "a", "\xE7\x9E\x90"}, // U+7790
        {"NUL", "a\0b"s, "a\0b"s},
    };
    for (const SCase& c : cases)
    {
        std::vector<unsigned char> out(3 * c.strGbk.size() + 1);
        const std::size_t nOut = orvane::GbkToUtf8(reinterpret_cast<const unsigned char*>(c.strGbk.data()),
                                                   c.strGbk.size(), out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), nOut), c.strUtf8) << c.pszName;
    }
}

// The unreadable bytes written as "\xNN" instead: the byte itself, and the
// conversion goes on from the next byte.
TEST(OrvaneInternalTest, GbkToUtf8WithEscapes)
{
    struct SCase
    {
        const char* pszName;
        std::string strGbk;
        std::string strUtf8;
    } const cases[] = {
        {"ASCII", "Ax=1", "Ax=1"},
        {"采集参数", "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD", "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"},
        {"a lead byte at the end", "a\xB2", "a\\xB2"},
        {"a byte that starts nothing, then 图", "\xFF\xCD\xBC", "\\xFF\xE5\x9B\xBE"},
        {"a lead byte before a digit", "\xB2" "1", "\\xB2" "1"},
    };
    for (const SCase& c : cases)
    {
        std::vector<unsigned char> out(4 * c.strGbk.size() + 1);
        const std::size_t nOut = orvane::GbkToUtf8(reinterpret_cast<const unsigned char*>(c.strGbk.data()),
                                                   c.strGbk.size(), out.data(), orvane::kGbkUnreadableEscaped);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), nOut), c.strUtf8) << c.pszName;
    }
}

// A float's text: the fewest decimals that read back as it from 1e-4 to below
// 1e15, else the fewest significant digits with an exponent.
TEST(OrvaneInternalTest, FloatText)
{
    struct SCase
    {
        float fValue;
        const char* pszText;
    } const cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {30.0f, "30"},            // not the equally short "3e+01"
        {0.0001f, "0.0001"},      // not "1e-04"
        {100000.0f, "100000"},    // not "1e+05"
        {0.1f, "0.1"},            // 0.100000001490116 as a float; "0.1" reads back as it
        {-2.5f, "-2.5"},
        {1.0f / 3.0f, "0.33333334"}, // 0.333333343; 0.3333333 is another float
        {1e-5f, "1e-05"},
        {1e15f, "999999986991104"}, // the float nearest 1e15 is below it
        {1e16f, "1e+16"},
        {3.40282347e+38f, "3.4028235e+38"}, // above the largest float by less than half a step
        {1.40129846e-45f, "1e-45"}, // the smallest subnormal: "1e-45" rounds to it
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const SCase& c : cases)
    {
        char szText[orvane::kFloatTextSize];
        const std::size_t nLength = orvane::FloatText(c.fValue, szText);
        EXPECT_STREQ(szText, c.pszText) << c.fValue;
        EXPECT_EQ(nLength, std::strlen(c.pszText)) << c.fValue;
    }
}

// The reader's number syntax: the length of the leading number.
TEST(OrvaneInternalTest, NumberLength)
{
    struct SCase
    {
        const char* pszText;
        std::size_t nReal;
        std::size_t nInteger;
    } const cases[] = {
        {"", 0, 0},         {"640", 3, 3},        {"-12px", 3, 3},      {"+.5", 3, 0},
        {"1.", 2, 1},       {".", 0, 0},          {"-", 0, 0},          {"1e5", 3, 1},
        {"1e", 1, 1},       {"1e+", 1, 1},        {"2.5E-3;c", 6, 1},   {"e5", 0, 0},
        {" 1", 0, 0},       {"12 ; note", 2, 2},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(orvane::NumberLength(c.pszText, std::strlen(c.pszText), false), c.nReal) << c.pszText;
        EXPECT_EQ(orvane::NumberLength(c.pszText, std::strlen(c.pszText), true), c.nInteger) << c.pszText;
    }
}

// The reference vectors of SipHash-2-4 (the authors' vectors.h): key 00 01
// ... 0F, message 00 01 ... of each length.
TEST(OrvaneInternalTest, SipHashReferenceVectors)
{
    const orvane::SHashKey key = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    struct SCase
    {
        std::size_t nLength;
        uint64_t nHash;
    } const cases[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull},  {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull},
    };
    unsigned char szMessage[64];
    for (int i = 0; i < 64; ++i)
        szMessage[i] = static_cast<unsigned char>(i);
    for (const SCase& c : cases)
        EXPECT_EQ(orvane::SipHash24(key, szMessage, c.nLength), c.nHash) << c.nLength << " bytes";
}

const orvane::SHashKey kCraftKey = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};

// Every reader made while it lives hashes with kCraftKey.
class CCraftKey
{
public:
    CCraftKey() { orvane::SetFixedHashKey(&kCraftKey); }
    ~CCraftKey() { orvane::SetFixedHashKey(nullptr); }
    CCraftKey(const CCraftKey&) = delete;
    CCraftKey& operator=(const CCraftKey&) = delete;
};

// Section names ("s" and digits, which folding leaves as they are) whose
// hash under kCraftKey, computed as the table documents it, has the same low
// bits under nMask: the same chain at every table size up to nMask + 1.
std::vector<std::string> CollidingSections(uint32_t nMask, std::size_t nCount)
{
    std::vector<std::string> names;
    uint64_t nTarget = 0;
    for (uint32_t i = 0; names.size() < nCount; ++i)
    {
        const std::string strName = "s" + std::to_string(i);
        std::string strBytes = "\xFE\xFF\xFF\xFF" + strName; // kSectionScope, little-endian
        const uint64_t nHash = orvane::SipHash24(
            kCraftKey, reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size());
        if (names.empty())
            nTarget = nHash & nMask;
        if ((nHash & nMask) == nTarget)
            names.push_back(strName);
    }
    return names;
}

// Each colliding section with one key, then a repeat of every section.
std::string FileOf(const std::vector<std::string>& names)
{
    std::string strFile;
    for (const std::string& strName : names)
        strFile += "[" + strName + "]\nk=1\n";
    for (const std::string& strName : names)
        strFile += "[" + strName + "]\n";
    return strFile;
}

std::unique_ptr<COrvane> ReaderOf(const CScratchFolder& folder, const std::string& strBytes)
{
    folder.Write("reader.ini", strBytes);
    char szName[] = "reader.ini";
    return std::unique_ptr<COrvane>(new COrvane(szName));
}

// Names that collide in every bit the table indexes with: one chain keeps
// kMaxChainLength of them and no more, however large the table grows; the
// next is lost as an entry beyond the limits is, and so is every later one.
TEST(OrvaneInternalTest, ACraftedChainIsBounded)
{
    ASSERT_EQ(orvane::kMaxChainLength, 16u);
    const std::vector<std::string> names = CollidingSections(orvane::kMaxChains - 1, 40);
    CScratchFolder folder;
    CCraftKey key;
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, FileOf(names));
    ASSERT_TRUE(pReader->IsLoaded());
    SOrvaneSummary summary;
    pReader->GetSummary(summary);
    EXPECT_TRUE(summary.bLimitReached);
    EXPECT_EQ(summary.nLimitLine, 2u * 16 + 1) << "the 17th section";
    EXPECT_EQ(pReader->GetEntryCount(), 2u * 16);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        int nValue = 0;
        EXPECT_EQ(pReader->GetInt(names[i].c_str(), "k", nValue), i < 16) << names[i];
        if (i < 16)
        {
            SOrvaneEntry entry;
            ASSERT_TRUE(pReader->GetEntry(static_cast<uint32_t>(2 * i), entry));
            EXPECT_STREQ(entry.pszName, names[i].c_str());
            // The repeats after the limit are still found and counted.
            EXPECT_EQ(entry.nRepeats, 1u) << names[i];
            EXPECT_EQ(entry.nRepeatLine, 2 * names.size() + 1 + i) << names[i];
        }
    }
}

// Names that share a chain only while the table is small: the table grows
// and splits them, and every one is kept.
TEST(OrvaneInternalTest, ChainsOfASmallTableSplitAsItGrows)
{
    const std::vector<std::string> names = CollidingSections(orvane::kMinChains - 1, 300);
    CScratchFolder folder;
    CCraftKey key;
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, FileOf(names));
    SOrvaneSummary summary;
    pReader->GetSummary(summary);
    EXPECT_FALSE(summary.bLimitReached);
    EXPECT_EQ(pReader->GetEntryCount(), 2u * names.size());
    for (const std::string& strName : names)
    {
        int nValue = 0;
        EXPECT_TRUE(pReader->GetInt(strName.c_str(), "k", nValue)) << strName;
    }
}

// The file crafted against one key is an ordinary file for a reader with a
// key of its own.
TEST(OrvaneInternalTest, ACraftedFileIsOrdinaryForAReadersOwnKey)
{
    const std::vector<std::string> names = CollidingSections(orvane::kMaxChains - 1, 40);
    CScratchFolder folder;
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, FileOf(names));
    SOrvaneSummary summary;
    pReader->GetSummary(summary);
    EXPECT_FALSE(summary.bLimitReached);
    EXPECT_EQ(pReader->GetEntryCount(), 2u * names.size());
    // Two readers, or one at two moments, do not share a key.
    const int nA = 0;
    const int nB = 0;
    const orvane::SHashKey keyA = orvane::MakeHashKey(&nA);
    const orvane::SHashKey keyB = orvane::MakeHashKey(&nB);
    EXPECT_FALSE(keyA.n0 == keyB.n0 && keyA.n1 == keyB.n1);
    EXPECT_FALSE(keyA.n0 == kCraftKey.n0 && keyA.n1 == kCraftKey.n1);
}

} // namespace
