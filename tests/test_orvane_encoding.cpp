// Parameter files saved in GBK, UTF-8 (with and without a mark) and UTF-16
// (little- and big-endian, with and without a mark) read the same: the same values, the
// same loaded object, the same corrections. Files that are not quite UTF-8
// fall back to GBK; cut or broken UTF-16 loads what it can.
#include "Orvane.h"
#include "TestSupport.h"
#include "VelmarParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using A = CVelmarTestAccess;

// The UTF-8 forms of the file's names, written out independently of the GBK
// table (which is what the reader's conversion must arrive at).
struct SNamePair
{
    const char* pszGbk;
    const char* pszUtf8;
};

#define UTF8_KEYSTONE "\xE6\xA2\xAF\xE5\xBD\xA2\xE6\xA0\xA1\xE6\xAD\xA3\xE5\xB9\xB3\xE9\x9D\xA2\xE7\x82\xB9"

const SNamePair kNames[] = {
    {velmar::kszAcquisition, "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"}, // 采集参数
    {velmar::kszCorrection, "\xE6\xA0\xA1\xE6\xAD\xA3\xE5\x8F\x82\xE6\x95\xB0"},  // 校正参数
    {velmar::kParamNames[0].pszKey, "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD\xE5\xBA\xA6"}, // 图像宽度
    {velmar::kParamNames[1].pszKey, "\xE5\x9B\xBE\xE5\x83\x8F\xE9\xAB\x98\xE5\xBA\xA6"}, // 图像高度
    {velmar::kParamNames[2].pszKey, "\xE6\x97\x8B\xE8\xBD\xAC\xE8\xA7\x92\xE5\xBA\xA6"}, // 旋转角度
    {velmar::kParamNames[3].pszKey,                                                      // 变形球面半径
     "\xE5\x8F\x98\xE5\xBD\xA2\xE7\x90\x83\xE9\x9D\xA2\xE5\x8D\x8A\xE5\xBE\x84"},
    {velmar::kParamNames[4].pszKey, // 投影点到投影平面距离
     "\xE6\x8A\x95\xE5\xBD\xB1\xE7\x82\xB9\xE5\x88\xB0\xE6\x8A\x95\xE5\xBD\xB1\xE5\xB9\xB3\xE9\x9D"
     "\xA2\xE8\xB7\x9D\xE7\xA6\xBB"},
    {velmar::kParamNames[5].pszKey, UTF8_KEYSTONE "Ax"}, // 梯形校正平面点Ax
    {velmar::kParamNames[6].pszKey, UTF8_KEYSTONE "Ay"},
    {velmar::kParamNames[7].pszKey, UTF8_KEYSTONE "Bx"},
    {velmar::kParamNames[8].pszKey, UTF8_KEYSTONE "By"},
    {velmar::kParamNames[9].pszKey, UTF8_KEYSTONE "Cx"},
    {velmar::kParamNames[10].pszKey, UTF8_KEYSTONE "Cy"},
    {velmar::kParamNames[11].pszKey, "X\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0"}, // X方向切变系数
    {velmar::kParamNames[12].pszKey, "Y\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0"}, // Y方向切变系数
    {velmar::kParamNames[13].pszKey, "X\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0"}, // X方向缩放系数
    {velmar::kParamNames[14].pszKey, "Y\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0"}, // Y方向缩放系数
};

// 梯形校正平面点AX: point A's x, its letters in capitals.
const char kszGbkKeystoneAX[] = "\xCC\xDD\xD0\xCE\xD0\xA3\xD5\xFD\xC6\xBD\xC3\xE6\xB5\xE3" "AX";

const char kUtf8Smiley[] = "\xF0\x9F\x98\x80"; // U+1F600, which GBK lacks

std::string Utf8Of(const std::string& strGbk)
{
    for (const SNamePair& name : kNames)
        if (strGbk == name.pszGbk)
            return name.pszUtf8;
    ADD_FAILURE() << "no UTF-8 form for a name";
    return strGbk;
}

// The GBK parameter file with every section and key name in UTF-8.
std::string Utf8File(const std::string& strGbkFile)
{
    std::string strOut;
    std::size_t nStart = 0;
    while (nStart < strGbkFile.size())
    {
        std::size_t nEnd = strGbkFile.find("\r\n", nStart);
        const std::string strLine = strGbkFile.substr(nStart, nEnd - nStart);
        nStart = nEnd == std::string::npos ? strGbkFile.size() : nEnd + 2;
        if (strLine.size() > 2 && strLine.front() == '[' && strLine.back() == ']')
            strOut += "[" + Utf8Of(strLine.substr(1, strLine.size() - 2)) + "]";
        else
        {
            const std::size_t nEquals = strLine.find('=');
            strOut += Utf8Of(strLine.substr(0, nEquals)) + strLine.substr(nEquals);
        }
        strOut += "\r\n";
    }
    return strOut;
}

// UTF-8 text (valid, as the test writes it) in UTF-16 with a mark.
std::string Utf16File(const std::string& strUtf8, bool bBigEndian)
{
    std::vector<uint16_t> units = {0xFEFF};
    for (std::size_t i = 0; i < strUtf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(strUtf8[i]);
        const int nLength = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t nCode = nLength == 1 ? c : c & (0x3F >> (nLength - 1));
        for (int n = 1; n < nLength; ++n)
            nCode = (nCode << 6) | (static_cast<unsigned char>(strUtf8[i + n]) & 0x3F);
        i += nLength;
        if (nCode >= 0x10000)
        {
            units.push_back(static_cast<uint16_t>(0xD800 + ((nCode - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((nCode - 0x10000) & 0x3FF)));
        }
        else
            units.push_back(static_cast<uint16_t>(nCode));
    }
    std::string strOut;
    for (uint16_t nUnit : units)
    {
        const char cHigh = static_cast<char>(nUnit >> 8);
        const char cLow = static_cast<char>(nUnit & 0xFF);
        strOut += bBigEndian ? cHigh : cLow;
        strOut += bBigEndian ? cLow : cHigh;
    }
    return strOut;
}

// A configuration in which every stage moves points.
SConfig TiltedConfig()
{
    SConfig config;
    config.nWidth = 640;
    config.nHeight = 480;
    config.fAngle = 12.5f;
    config.nRadius = 1500;
    config.nDistance = 900;
    const int nKeystone[6] = {-320, -240, 320, -240, -160, 120};
    std::memcpy(config.nKeystone, nKeystone, sizeof nKeystone);
    config.fShearX = 0.25f;
    config.fShearY = -0.125f;
    config.fScaleX = 1.5f;
    config.fScaleY = 0.75f;
    return config;
}

struct SSavedAs
{
    const char* pszName;
    std::string strFile;
    EOrvaneEncoding eEncoding;
};

std::vector<SSavedAs> TheFileInEveryEncoding()
{
    const std::string strGbk = ParamFileText(TiltedConfig());
    const std::string strUtf8 = Utf8File(strGbk);
    return {
        {"GBK", strGbk, kEncodingGbk},
        {"UTF-8", strUtf8, kEncodingUtf8},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + strUtf8, kEncodingUtf8Bom},
        {"UTF-16LE", Utf16File(strUtf8, false), kEncodingUtf16Le},
        {"UTF-16BE", Utf16File(strUtf8, true), kEncodingUtf16Be},
        {"UTF-16LE without a mark", Utf16File(strUtf8, false).substr(2), kEncodingUtf16LeNoMark},
        {"UTF-16BE without a mark", Utf16File(strUtf8, true).substr(2), kEncodingUtf16BeNoMark},
    };
}

std::unique_ptr<COrvane> ReaderOf(const CScratchFolder& folder, const std::string& strBytes)
{
    folder.Write("reader.ini", strBytes);
    char szName[] = "reader.ini";
    return std::unique_ptr<COrvane>(new COrvane(szName));
}

// Every key's value as text, or "(missing)".
std::vector<std::string> AllValues(COrvane& reader)
{
    std::vector<std::string> values;
    for (const velmar::SParamName& name : velmar::kParamNames)
    {
        const char* pszValue = nullptr;
        values.push_back(reader.GetText(name.pszSection, name.pszKey, pszValue) ? pszValue : "(missing)");
    }
    return values;
}

TEST(OrvaneEncodingTest, EveryEncodingReadsTheSameValues)
{
    CScratchFolder folder;
    const std::vector<SSavedAs> files = TheFileInEveryEncoding();
    std::unique_ptr<COrvane> pGbk = ReaderOf(folder, files[0].strFile);
    const std::vector<std::string> expected = AllValues(*pGbk);
    for (const std::string& strValue : expected)
        ASSERT_NE(strValue, "(missing)");

    for (const SSavedAs& file : files)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, file.strFile);
        ASSERT_TRUE(pReader->IsLoaded()) << file.pszName;
        EXPECT_EQ(pReader->GetEncoding(), file.eEncoding) << file.pszName;
        EXPECT_EQ(AllValues(*pReader), expected) << file.pszName;
        int nWidth = 0;
        float fAngle = 0.0f;
        EXPECT_TRUE(pReader->GetInt(velmar::kszAcquisition, velmar::kParamNames[0].pszKey, nWidth))
            << file.pszName;
        EXPECT_EQ(nWidth, 640) << file.pszName;
        EXPECT_TRUE(pReader->GetFloat(velmar::kszCorrection, velmar::kParamNames[2].pszKey, fAngle))
            << file.pszName;
        EXPECT_EQ(fAngle, 12.5f) << file.pszName;
        // ASCII letters after Chinese ones still match in any case.
        EXPECT_TRUE(pReader->GetInt(velmar::kszCorrection, kszGbkKeystoneAX, nWidth)) << file.pszName;
        EXPECT_EQ(nWidth, -320) << file.pszName;
    }
}

TEST(OrvaneEncodingTest, EveryEncodingLoadsTheSameObject)
{
    const POINT points[] = {Pt(0, 0),     Pt(320, 240), Pt(420, 240), Pt(100, 400), Pt(639, 479),
                            Pt(-50, 700), Pt(600, 10),  Pt(1, 478),   Pt(333, 111)};
    std::vector<POINT> expected;
    for (const SSavedAs& file : TheFileInEveryEncoding())
    {
        CScratchFolder folder;
        folder.WriteParams(file.strFile);
        CVelmar velmar;
        ASSERT_TRUE(velmar.ReadInitPara()) << file.pszName;
        EXPECT_EQ(A::ImageWidth(velmar), 640) << file.pszName;
        EXPECT_EQ(A::ImageHeight(velmar), 480) << file.pszName;
        EXPECT_EQ(A::RotateAngle(velmar), 12.5f) << file.pszName;
        EXPECT_EQ(A::SphereRadius(velmar), 1500) << file.pszName;
        EXPECT_EQ(A::ProjDistance(velmar), 900) << file.pszName;
        EXPECT_EQ(A::KeystonePts(velmar)[4], -160) << file.pszName;
        EXPECT_EQ(A::KeystonePts(velmar)[5], 120) << file.pszName;
        EXPECT_EQ(A::ShearX(velmar), 0.25f) << file.pszName;
        EXPECT_EQ(A::ScaleY(velmar), 0.75f) << file.pszName;

        std::vector<POINT> corrected;
        for (const POINT& pt : points)
            corrected.push_back(velmar.CoordCorrect(pt));
        if (expected.empty())
        {
            expected = corrected;
            // The tilted plane makes the keystone stage move points.
            EXPECT_FALSE(corrected[3] == points[3]);
        }
        for (std::size_t i = 0; i < corrected.size(); ++i)
            EXPECT_EQ(corrected[i], expected[i]) << file.pszName << ", point " << points[i];
    }
}

// One flaw anywhere makes an unmarked file GBK: the UTF-8 names then match
// nothing, while plain ASCII keys still do.
TEST(OrvaneEncodingTest, InvalidUtf8FallsBackToGbk)
{
    const std::string strUtf8 = Utf8File(ParamFileText(TiltedConfig())) + "[ascii]\r\nk=1\r\n";
    struct SCase
    {
        const char* pszName;
        std::string strFile;
        EOrvaneEncoding eEncoding;
    } const cases[] = {
        {"valid", strUtf8, kEncodingUtf8},
        {"plain ASCII", "[ascii]\r\nk=1\r\n", kEncodingGbk},
        {"a byte that never occurs", ";\xFF\r\n" + strUtf8, kEncodingGbk},
        {"a lone continuation byte", strUtf8 + ";\x80", kEncodingGbk},
        {"an overlong form", strUtf8 + ";\xC0\xAF", kEncodingGbk},
        {"an overlong three-byte form", strUtf8 + ";\xE0\x80\xAF", kEncodingGbk},
        {"a surrogate", strUtf8 + ";\xED\xA0\x80", kEncodingGbk},
        {"beyond U+10FFFF", strUtf8 + ";\xF4\x90\x80\x80", kEncodingGbk},
        {"a sequence cut by the end", strUtf8 + ";\xE5\x9B", kEncodingGbk},
        {"a sequence cut by a line end", ";\xE5\x9B\r\n" + strUtf8, kEncodingGbk},
        {"the largest character", strUtf8 + ";\xF4\x8F\xBF\xBF", kEncodingUtf8},
    };
    CScratchFolder folder;
    for (const SCase& c : cases)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, c.strFile);
        ASSERT_TRUE(pReader->IsLoaded()) << c.pszName;
        EXPECT_EQ(pReader->GetEncoding(), c.eEncoding) << c.pszName;
        int nValue = 0;
        EXPECT_TRUE(pReader->GetInt("ascii", "k", nValue)) << c.pszName;
        const bool bUtf8 = c.eEncoding == kEncodingUtf8;
        EXPECT_EQ(pReader->GetInt(velmar::kszAcquisition, velmar::kParamNames[0].pszKey, nValue), bUtf8)
            << c.pszName;
    }
}

// A GBK trail byte can be ']' or a letter, a UTF-8 one never: a UTF-8 file
// must be split into lines and names as UTF-8, not as GBK.
TEST(OrvaneEncodingTest, Utf8NamesAreSplitAsUtf8)
{
    // 大 is E5 A4 A7 in UTF-8; read as GBK, A7 and the ']' after it would be
    // one character. In GBK it is B4 F3.
    CScratchFolder folder;
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, "[\xE5\xA4\xA7]\nk\xE5\xA4\xA7" "A=1\n");
    EXPECT_EQ(pReader->GetEncoding(), kEncodingUtf8);
    int nValue = 0;
    EXPECT_TRUE(pReader->GetInt("\xB4\xF3", "k\xB4\xF3" "a", nValue));
    EXPECT_EQ(nValue, 1);
}

// A character with no GBK form makes its name match nothing, the substitute
// included; in a value it shows as '?'.
TEST(OrvaneEncodingTest, CharactersWithoutGbkForm)
{
    const std::string strWidth = kNames[2].pszUtf8;
    const std::string strHeight = kNames[3].pszUtf8;
    const std::string strUtf8 = std::string("[") + kNames[0].pszUtf8 + "]\r\n" + strWidth + kUtf8Smiley +
                                "=1\r\n" + strWidth + "=2\r\n" + strHeight + "=3 ; " + kUtf8Smiley + "\r\n";
    const std::string strAcquisition = velmar::kszAcquisition;
    const std::string strGbkWidth = velmar::kParamNames[0].pszKey;
    const SSavedAs files[] = {
        {"UTF-8", strUtf8, kEncodingUtf8},
        {"UTF-16LE", Utf16File(strUtf8, false), kEncodingUtf16Le},
        {"UTF-16BE", Utf16File(strUtf8, true), kEncodingUtf16Be},
    };
    CScratchFolder folder;
    for (const SSavedAs& file : files)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, file.strFile);
        EXPECT_EQ(pReader->GetEncoding(), file.eEncoding) << file.pszName;
        const char* pszValue = nullptr;
        EXPECT_FALSE(pReader->GetText(strAcquisition.c_str(), (strGbkWidth + "?").c_str(), pszValue))
            << file.pszName;
        int nValue = 0;
        EXPECT_TRUE(pReader->GetInt(strAcquisition.c_str(), strGbkWidth.c_str(), nValue)) << file.pszName;
        EXPECT_EQ(nValue, 2) << file.pszName << ": the name with the smiley is another key";
        ASSERT_TRUE(pReader->GetText(velmar::kszAcquisition, velmar::kParamNames[1].pszKey, pszValue))
            << file.pszName;
        EXPECT_STREQ(pszValue, "3 ; ?") << file.pszName;
        EXPECT_TRUE(pReader->GetInt(velmar::kszAcquisition, velmar::kParamNames[1].pszKey, nValue))
            << file.pszName;
        EXPECT_EQ(nValue, 3) << file.pszName;
    }
}

// The file cut at every length: whatever it holds up to its last whole
// line reads as in the whole file, and nothing breaks on a cut character.
TEST(OrvaneEncodingTest, CutUtf16LoadsWhatItCan)
{
    const std::string strUtf8 = Utf8File(ParamFileText(TiltedConfig()));
    CScratchFolder folder;
    for (bool bBigEndian : {false, true})
    {
        const std::string strWhole = Utf16File(strUtf8, bBigEndian);
        std::unique_ptr<COrvane> pWhole = ReaderOf(folder, strWhole);
        const std::vector<std::string> whole = AllValues(*pWhole);
        const std::string strLineEnd = bBigEndian ? std::string("\0\n", 2) : std::string("\n\0", 2);
        for (std::size_t nLength = 0; nLength <= strWhole.size(); ++nLength)
        {
            const std::string strCut = strWhole.substr(0, nLength);
            std::unique_ptr<COrvane> pReader = ReaderOf(folder, strCut);
            ASSERT_TRUE(pReader->IsLoaded()) << nLength << " bytes";
            if (nLength >= 2)
                EXPECT_EQ(pReader->GetEncoding(), bBigEndian ? kEncodingUtf16Be : kEncodingUtf16Le);
            // Keys whose lines ended before the cut: as in the whole file.
            std::size_t nWholeLines = 0;
            for (std::size_t i = 2; i + 1 < nLength; i += 2)
                if (strCut.compare(i, 2, strLineEnd) == 0)
                    ++nWholeLines;
            const std::vector<std::string> values = AllValues(*pReader);
            // Two section lines are among the lines: the first ends line 1,
            // the second comes after the two acquisition keys.
            const std::size_t nKeys = nWholeLines <= 1 ? 0 : nWholeLines <= 3 ? nWholeLines - 1 : nWholeLines - 2;
            for (std::size_t k = 0; k < nKeys && k < values.size(); ++k)
                ASSERT_EQ(values[k], whole[k]) << nLength << " bytes, key " << k;
        }
    }
}

// UTF-16 without a mark is told by an ASCII first character (one of its
// bytes NUL) and a second character that is not NUL; anything else stays
// GBK or UTF-8.
TEST(OrvaneEncodingTest, Utf16WithoutAMark)
{
    const std::string strLe = Utf16File("[s]\nk=1\n", false).substr(2);
    const std::string strBe = Utf16File("[s]\nk=1\n", true).substr(2);
    struct SCase
    {
        const char* pszName;
        std::string strFile;
        EOrvaneEncoding eEncoding;
        bool bFound;
    } const cases[] = {
        {"little-endian", strLe, kEncodingUtf16LeNoMark, true},
        {"big-endian", strBe, kEncodingUtf16BeNoMark, true},
        {"starting with a comment", Utf16File(";c\n[s]\nk=1", false).substr(2), kEncodingUtf16LeNoMark, true},
        {"starting with a blank line", Utf16File("\r\n[s]\r\nk=1", true).substr(2), kEncodingUtf16BeNoMark, true},
        {"two characters", Utf16File("k=", false).substr(2), kEncodingUtf16LeNoMark, false},
        {"one character", Utf16File("[", false).substr(2), kEncodingGbk, false},
        {"one character and zero bytes", Utf16File("[", false).substr(2) + std::string(64, '\0'), kEncodingGbk, false},
        {"a Chinese first character", Utf16File("\xE6\xA0\xA1[s]\nk=1\n", false).substr(2), kEncodingGbk, false},
        {"a control character first", "\x01" + strLe.substr(1), kEncodingGbk, false},
    };
    CScratchFolder folder;
    for (const SCase& c : cases)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, c.strFile);
        ASSERT_TRUE(pReader->IsLoaded()) << c.pszName;
        EXPECT_EQ(pReader->GetEncoding(), c.eEncoding) << c.pszName;
        int nValue = 0;
        EXPECT_EQ(pReader->GetInt("s", "k", nValue), c.bFound) << c.pszName;
    }
}

// Broken UTF-16: an odd byte at the end, surrogates without their partner,
// a NUL character in a name. Only the names that hold them are lost.
TEST(OrvaneEncodingTest, BrokenUtf16)
{
    auto Units = [](std::initializer_list<uint16_t> units) {
        std::string strOut;
        for (uint16_t nUnit : units)
        {
            strOut += static_cast<char>(nUnit & 0xFF);
            strOut += static_cast<char>(nUnit >> 8);
        }
        return strOut;
    };
    const std::string strHead = Units({0xFEFF, '[', 's', ']', '\n'});
    struct SCase
    {
        const char* pszName;
        std::string strFile;
        const char* pszKey;
        bool bFound;
    } const cases[] = {
        {"an odd byte at the end", strHead + Units({'k', '=', '1', '\n'}) + "k", "k", true},
        {"a lone high surrogate in a name", strHead + Units({'a', 0xD800, '=', '1', '\n', 'k', '=', '1'}), "k", true},
        {"which then matches nothing", strHead + Units({'a', 0xD800, '=', '1', '\n'}), "a?", false},
        {"a lone low surrogate", strHead + Units({'a', 0xDC00, '=', '1', '\n', 'k', '=', '1'}), "k", true},
        {"a high surrogate cut by the end", strHead + Units({'k', '=', '1', '\n', 'a', '=', 0xD800}), "k", true},
        {"a NUL character in a name", strHead + Units({'k', 0, '=', '1', '\n', 'k', '=', '2'}), "k", true},
    };
    CScratchFolder folder;
    for (const SCase& c : cases)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, c.strFile);
        ASSERT_TRUE(pReader->IsLoaded()) << c.pszName;
        EXPECT_EQ(pReader->GetEncoding(), kEncodingUtf16Le) << c.pszName;
        const char* pszValue = nullptr;
        EXPECT_EQ(pReader->GetText("s", c.pszKey, pszValue), c.bFound) << c.pszName;
    }
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, strHead + Units({'k', 0, '=', '1', '\n', 'k', '=', '2'}));
    int nValue = 0;
    EXPECT_TRUE(pReader->GetInt("s", "k", nValue));
    EXPECT_EQ(nValue, 2);
}

} // namespace
