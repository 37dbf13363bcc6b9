// The parameter-file reader: line syntax, name matching (GBK-aware, ASCII
// case), first occurrences, integer and float values, long lines, junk bytes
// and files that cannot be read.
#include "Orvane.h"
#include "TestSupport.h"
#include "VelmarParameters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace std::string_literals;

namespace
{

// A reader of the given bytes, saved as a file in a fresh scratch folder.
class CReaderOf
{
public:
    // The reader gets only the bare file name, so that name must lead to the scratch folder while
    // this constructor runs. The write comes first because the reader is expected to find the file
    // already there.
    explicit CReaderOf(const std::string& strBytes)
    {
        m_folder.Write("reader.ini", strBytes);
        // A writable array, since the reader takes its file name as a plain char pointer, to which
        // a string literal does not convert.
        char szName[] = "reader.ini";
        m_pReader.reset(new COrvane(szName));
    }
    COrvane& operator*() { return *m_pReader; }
    COrvane* operator->() { return m_pReader.get(); }

private:
    // Declared before the reader, so it is built first and destroyed last: the reader is gone
    // before its folder is.
    CScratchFolder m_folder;
    // Held by pointer because the reader can only be made in the constructor body, after the file
    // is written; a direct member would be built before that.
    std::unique_ptr<COrvane> m_pReader;
};

// One file and one lookup in it. The file is a std::string, not a char pointer, so that it can
// hold NUL bytes.
struct STextCase
{
    const char* pszName;
    std::string strFile;
    std::string strSection;
    std::string strKey;
    bool bFound;
    // Compared only when bFound is true; the cases that find nothing leave it empty.
    std::string strValue;
};

const std::string kAcquisition = velmar::kszAcquisition;
// Kept as a std::string, like the section name above, so that the GBK case can join it to literals
// with '+'.
const std::string kWidth = velmar::kParamNames[velmar::kImageWidth].pszKey;

// Each case checks three things: the file loads, its encoding is reported, and the lookup either
// gives the exact text or leaves the caller's pointer alone.
TEST(OrvaneTest, FindsValueTextByTheLineRules)
{
    // Two spellings in this table matter. The s suffix keeps the bytes after an embedded NUL,
    // which a plain literal would lose when turned into a string. Literals split as "\x81" "A" end
    // the hex escape early; written together, the A would be taken as a third hex digit.
    const STextCase cases[] = {
        {"plain key", "[s]\nk=v\n", "s", "k", true, "v"},
        {"CRLF line ends", "[s]\r\nk=v\r\n", "s", "k", true, "v"},
        {"last line without a line end", "[s]\nk=v", "s", "k", true, "v"},
        {"CR ending the last line", "[s]\r\nk=v\r", "s", "k", true, "v"},
        {"CR inside a line is kept", "[s]\nk=a\rb\n", "s", "k", true, "a\rb"},
        {"CR CR LF line ends", "[s]\r\r\nk=v\r\r\n", "s", "k", true, "v"},
        {"CR CR LF after a key name", "[s]\r\r\nk\r\r\n=v\n", "s", "k", false, ""},
        {"CR, VT and FF around names and values", "[\v s\f\r]\n\f\vk\r\v\f=\r\f\v v w\v\f\r\n", "s", "k", true, "v w"},
        {"VT and FF before a comment", "[s]\n\v\f; k=1\nk=2\n", "s", "k", true, "2"},
        {"VT and FF inside a value are kept", "[s]\nk=a\v\fb\n", "s", "k", true, "a\v\fb"},
        {"CR alone ends no line", "[s]\rk=1\n", "s", "k", false, ""},
        {"blanks around names and value", " \t[ s \t]\t\n \tk \t= \t v w \t\n", "s", "k", true, "v w"},
        {"the first '=' splits", "[s]\nk=a=b\n", "s", "k", true, "a=b"},
        {"empty value", "[s]\nk=\n", "s", "k", true, ""},
        {"double quotes removed", "[s]\nk=\" a \"\n", "s", "k", true, " a "},
        {"single quotes removed", "[s]\nk='a'\n", "s", "k", true, "a"},
        {"one pair of quotes only", "[s]\nk=\"\"a\"\"\n", "s", "k", true, "\"a\""},
        {"quotes that do not match", "[s]\nk=\"a'\n", "s", "k", true, "\"a'"},
        {"a single quote character", "[s]\nk=\"\n", "s", "k", true, "\""},
        {"quotes not around the whole value", "[s]\nk=\"5\" ; c\n", "s", "k", true, "\"5\" ; c"},
        {"a trailing comment is value text", "[s]\nk=5 ; five\n", "s", "k", true, "5 ; five"},
        {"comment lines", "[s]\n;k=1\n#k=2\n \t; k=3\nk=4\n", "s", "k", true, "4"},
        {"blank lines", "\n\n[s]\n\n \t\nk=1\n\n", "s", "k", true, "1"},
        {"UTF-8 mark skipped", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", true, "1"},
        {"section name in another case", "[Section]\nk=1\n", "sECTION", "k", true, "1"},
        {"key name in another case", "[s]\nImageWidth=1\n", "s", "IMAGEWIDTH", true, "1"},
        {"names otherwise exact", "[s]\nk1=1\n", "s", "k 1", false, ""},
        {"first key wins", "[s]\nk=1\nK=2\n", "s", "k", true, "1"},
        {"first section wins", "[s]\nk=1\n[t]\nk=2\n[S]\nk=3\nm=4\n", "s", "k", true, "1"},
        {"a repeated section adds no keys", "[s]\nk=1\n[t]\nk=2\n[S]\nk=3\nm=4\n", "s", "m", false, ""},
        {"keys of the section between", "[s]\nk=1\n[t]\nk=2\n[S]\nk=3\nm=4\n", "t", "k", true, "2"},
        {"keys before any section", "k=1\n[s]\n", "", "k", false, ""},
        {"an empty section name", "[]\nk=1\n", "", "k", true, "1"},
        {"text after ']' ignored", "[s] x ; c\nk=1\n", "s", "k", true, "1"},
        {"a section without ']'", "[t\nk=1\n", "t", "k", false, ""},
        {"keys after a broken section stay out of the one before", "[s]\n[t\nm=2\n", "s", "m", false, ""},
        {"a line without '='", "[s]\nk\nk=1\n", "s", "k", true, "1"},
        {"an empty key", "[s]\n=1\n", "s", "", false, ""},
        {"GBK names", "[" + kAcquisition + "]\r\n" + kWidth + "=640\r\n", kAcquisition, kWidth, true, "640"},
        {"GBK trail byte ']' in a section name", "[\x81]]\nk=1\n", "\x81]", "k", true, "1"},
        {"GBK trail byte ']' closes no section", "[s]\n[ab\x81]\nk=1\n", "ab\x81", "k", false, ""},
        {"nor do its keys go to the section before", "[s]\n[ab\x81]\nk=1\n", "s", "k", false, ""},
        {"GBK trail letter keeps its case", "[s]\n\x81" "A=1\n", "s", "\x81" "a", false, ""},
        {"GBK trail letter as it stands", "[s]\n\x81" "A=1\n", "s", "\x81" "A", true, "1"},
        {"letters after a GBK character fold", "[s]\n\xB5\xE3" "Ax=1\n", "s", "\xB5\xE3" "aX", true, "1"},
        {"a lead byte before '=' stands alone", "[s]\nk\x81=1\n", "s", "k\x81", true, "1"},
        {"a lead byte ending the line", "[s]\nk=1\x81\n", "s", "k", true, "1\x81"},
        {"control bytes kept", "[s]\nk=a\x01\x7F" "b\n", "s", "k", true, "a\x01\x7F" "b"},
        {"a NUL byte ends the value", "[s]\nk=1\0 2\n"s, "s", "k", true, "1"},
        {"a NUL byte ends a key line before its '='", "[s]\nk\0=1\nk=2\n"s, "s", "k", true, "2"},
        {"a NUL byte ends a section line before its ']'", "[s]\nk=1\n[s\0]\nm=2\n"s, "s", "m", false, ""},
        {"a NUL byte after the ']'", "[s]\n[t]\0x\nm=2\n"s, "t", "m", true, "2"},
        {"zero bytes after the last line", "[s]\r\nk=640\0\0\0\0\0\0\0\0"s, "s", "k", true, "640"},
        {"zero bytes after the last line end", "[s]\r\nk=640\r\n\0\0\0\0"s, "s", "k", true, "640"},
        {"the line after the NUL byte is read", "[s]\nk=1\0\0\n\0m=2\nm=3\n"s, "s", "m", true, "3"},
        {"a section name ends at its first ']'", "[a]b]\nk=1\n", "a", "k", true, "1"},
        {"not at its last", "[a]b]\nk=1\n", "a]b", "k", false, ""},
    };
    for (const STextCase& c : cases)
    {
        CReaderOf reader(c.strFile);
        ASSERT_TRUE(reader->IsLoaded()) << c.pszName;
        // Comparing from position 0 is also fine for a file shorter than three bytes: it just
        // comes out unequal. All unmarked files in this table must count as GBK, those in plain
        // ASCII included.
        const bool bMarked = c.strFile.compare(0, 3, "\xEF\xBB\xBF") == 0;
        EXPECT_EQ(reader->GetEncoding(), bMarked ? kEncodingUtf8Bom : kEncodingGbk) << c.pszName;
        // A failed lookup must not write its output. The last check compares pointers, not text,
        // so even a write of an equal string from elsewhere would show.
        const char* pszSentinel = "untouched";
        const char* pszValue = pszSentinel;
        EXPECT_EQ(reader->GetText(c.strSection.c_str(), c.strKey.c_str(), pszValue), c.bFound)
            << c.pszName;
        // Wrapped in std::string to compare the characters; EXPECT_EQ on two char pointers would
        // compare addresses.
        if (c.bFound)
            EXPECT_EQ(std::string(pszValue), c.strValue) << c.pszName;
        else
            EXPECT_EQ(pszValue, pszSentinel) << c.pszName;
    }
}

// One value text, and whether it reads as an int. nValue counts only when bFound is true.
struct SIntCase
{
    const char* pszValue;
    bool bFound;
    int nValue;
};

// GetInt is stricter than GetText. The text case above keeps "5 ; five" whole, while here "12 ;
// pixels" reads as 12, because a comment mark after a blank ends the number. Without the blank, as
// in "12;pixels", the whole value is refused.
TEST(OrvaneTest, ReadsIntegers)
{
    // Numbers out of range are refused, not clamped: 2147483647 reads, 2147483648 does not. The
    // range goes by the value and not by the count of digits, so the long zero-padded case still
    // reads as INT32_MAX. That case also shows that leading zeros do not mean octal, since it
    // holds an 8; "007" alone would be 7 either way.
    const SIntCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-42", true, -42},
        {"+42", true, 42},
        {"-0", true, 0},
        {"007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"+000000000000000000002147483647", true, INT32_MAX},
        {"99999999999999999999999999", false, 0},
        {"12 ; pixels", true, 12},
        {"12\t# pixels", true, 12},
        {"12\v; pixels", true, 12},
        {"12\f# pixels", true, 12},
        {"\"12\"", true, 12},
        {"12;pixels", false, 0},
        {"12 pixels", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"12abc", false, 0},
        {"\xA3\xB1\xA3\xB2", false, 0}, // full-width digits
    };
    for (const SIntCase& c : cases)
    {
        CReaderOf reader("[s]\nk=" + std::string(c.pszValue) + "\n");
        // A start value that no case expects, so a refused number that still wrote its output
        // would be seen below.
        int nValue = 123456;
        EXPECT_EQ(reader->GetInt("s", "k", nValue), c.bFound) << "'" << c.pszValue << "'";
        EXPECT_EQ(nValue, c.bFound ? c.nValue : 123456) << "'" << c.pszValue << "'";
    }
}

struct SFloatCase
{
    const char* pszValue;
    bool bFound;
    // The expected float as its bit pattern, because 0.0f == -0.0f is true and a lost sign on zero
    // would otherwise pass.
    uint32_t nBits;
};

// Copies the bytes with memcpy, since reading a float through a uint32_t pointer would break the
// aliasing rules.
uint32_t BitsOf(float fValue)
{
    uint32_t nBits;
    std::memcpy(&nBits, &fValue, sizeof nBits);
    return nBits;
}

// Overflow and underflow end differently: "1e39" is refused, while "1e-50" is found and gives
// zero, and "-1e-99999" gives zero with its sign kept. An exponent too big for any integer type
// does no harm when the digits are zero, as in "0e999999999999999999".
TEST(OrvaneTest, ReadsFloatsCorrectlyRounded)
{
    // From 2^24 on, floats are 2 apart, so 16777217 lies midway between 16777216 (0x4B800000) and
    // 16777218 (0x4B800001) and goes to the even one, down. With a 1 far behind the point it is
    // just above the middle and must go up. Converting through double would drop that last digit,
    // see a tie and round down. The pair near 3.4e38 tests the same edge at the top of the range,
    // where one side is infinity.
    const SFloatCase cases[] = {
        {"1.5", true, 0x3FC00000},
        {"-0.5", true, 0xBF000000},
        {"+2", true, 0x40000000},
        {"12", true, 0x41400000},
        {"1e3", true, 0x447A0000},
        {"1E-3", true, 0x3A83126F},
        {".5", true, 0x3F000000},
        {"5.", true, 0x40A00000},
        {"0.1", true, 0x3DCCCCCD},
        {"1.5 ; degrees", true, 0x3FC00000},
        {"'1.5'", true, 0x3FC00000},
        {"0", true, 0x00000000},
        {"-0.0", true, 0x80000000},
        {"0e999999999999999999", true, 0x00000000},
        {"16777217", true, 0x4B800000},          // a tie: to even, down
        {"16777219", true, 0x4B800002},          // a tie: to even, up
        {"16777217.000000000000000000000000000000000000001", true, 0x4B800001},
        {"3.4028234663852886e38", true, 0x7F7FFFFF}, // the largest float
        {"340282356779733661637539395458142568447.999", true, 0x7F7FFFFF},
        {"340282356779733661637539395458142568448", false, 0}, // the tie rounds to infinity
        {"3.5e38", false, 0},
        {"1e39", false, 0},
        {"-1e99999999999999999999", false, 0},
        {"1.17549435e-38", true, 0x00800000},    // the smallest normal
        {"1.4e-45", true, 0x00000001},           // the smallest subnormal
        // Exactly half the smallest subnormal: a tie that goes to even, zero.
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
         true, 0x00000000},
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015626e-46",
         true, 0x00000001},
        {"1e-50", true, 0x00000000},
        {"-1e-99999", true, 0x80000000},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-infinity", false, 0},
        {"0x1p3", false, 0},
        {"1,5", false, 0},
        {"1.5.2", false, 0},
        {"e5", false, 0},
        {".", false, 0},
        {"-.e1", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"--1", false, 0},
        {"1.5f", false, 0},
        {"1.5;c", false, 0},
        {"", false, 0},
    };
    for (const SFloatCase& c : cases)
    {
        CReaderOf reader("[s]\nk=" + std::string(c.pszValue) + "\n");
        // 42 is the value of no case, so a refused text must leave exactly these bits behind.
        float fValue = 42.0f;
        EXPECT_EQ(reader->GetFloat("s", "k", fValue), c.bFound) << "'" << c.pszValue << "'";
        EXPECT_EQ(BitsOf(fValue), c.bFound ? c.nBits : BitsOf(42.0f)) << "'" << c.pszValue << "'";
    }
}

// A host that set a locale with a decimal comma still gets "1.5" as 1.5.
TEST(OrvaneTest, FloatsIgnoreTheLocale)
{
    // The same kind of locale goes by different names on different systems; the first one that can
    // be set is used.
    const char* const pszLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                      "German_Germany.1252", "German"};
    // Copied at once, because the text setlocale returns may be overwritten by the next call to
    // it.
    std::string strPrevious = std::setlocale(LC_ALL, nullptr);
    const char* pszSet = nullptr;
    // A setlocale call that returns null changes nothing, so if every name fails, the assertion
    // below can leave the test with the locale as it was.
    for (const char* pszLocale : pszLocales)
        if ((pszSet = std::setlocale(LC_ALL, pszLocale)) != nullptr)
            break;
    // The test scripts build de_DE.UTF-8 (scripts/lib.sh, velmar_comma_locale);
    // without such a locale the test cannot show anything, so it fails.
    ASSERT_NE(pszSet, nullptr) << "no locale with a decimal comma is installed (LOCPATH?)";

    // The reader is both built and asked while the comma locale is set, so neither loading nor
    // converting may depend on it.
    CReaderOf reader("[s]\na=1.5\nb=1,5\n");
    float fA = 0.0f;
    float fB = 0.0f;
    const bool bA = reader->GetFloat("s", "a", fA);
    const bool bB = reader->GetFloat("s", "b", fB);
    // The results are held in variables until the old locale is back, so the checks, their
    // messages and the tests that follow run under it.
    std::setlocale(LC_ALL, strPrevious.c_str());
    EXPECT_TRUE(bA);
    EXPECT_EQ(fA, 1.5f);
    // "1,5" must be refused outright; a conversion that followed the locale would take it as 1.5.
    EXPECT_FALSE(bB);
}

// The complete parameter file as other writers leave it: written once more
// through a text-mode stream (CR CR LF), followed by zero bytes, with
// vertical tabs and form feeds around names and values. Every key reads as
// in the plain file.
TEST(OrvaneTest, FilesOfOtherWriters)
{
    // The width is not set here, so the check for 640 at the end rests on the default in SConfig.
    SConfig config;
    config.fAngle = 12.5f;
    config.nRadius = 1500;
    const std::string strPlain = ParamFileText(config);
    // The search goes on behind the inserted text. This matters when the new text contains the
    // old: "a\r\n" becomes "a\r\r\n", and a search resumed just one byte later would find "\r\n"
    // again and never end. strText is taken by value, so the plain text stays as it is.
    auto Replace = [](std::string strText, const std::string& strFrom, const std::string& strTo) {
        for (std::size_t n = strText.find(strFrom); n != std::string::npos;
             n = strText.find(strFrom, n + strTo.size()))
            strText.replace(n, strFrom.size(), strTo);
        return strText;
    };
    // For the zero bytes the last two bytes, the final CR LF, are cut off first, so that the zeros
    // follow the last value directly. That line is then longer than 4096 bytes, yet its key must
    // still be found, so the zeros may not count toward the line limit.
    struct SCase
    {
        const char* pszName;
        std::string strFile;
    } const cases[] = {
        {"CR CR LF", Replace(strPlain, "\r\n", "\r\r\n")},
        {"zero bytes after the last line", strPlain.substr(0, strPlain.size() - 2) + std::string(4096, '\0')},
        {"VT and FF around names and values", Replace(Replace(strPlain, "=", "\v\f=\f\v"), "\r\n", "\f\v\r\n")},
    };
    CReaderOf plain(strPlain);
    for (const SCase& c : cases)
    {
        CReaderOf reader(c.strFile);
        for (const velmar::SParamName& name : velmar::kParamNames)
        {
            const char* pszExpected = nullptr;
            const char* pszValue = nullptr;
            // Asserted for the plain file too: if both lookups failed, both pointers would still
            // be null and EXPECT_STREQ would accept them as equal.
            ASSERT_TRUE(plain->GetText(name.pszSection, name.pszKey, pszExpected));
            ASSERT_TRUE(reader->GetText(name.pszSection, name.pszKey, pszValue)) << c.pszName;
            EXPECT_STREQ(pszValue, pszExpected) << c.pszName;
        }
        int nWidth = 0;
        EXPECT_TRUE(reader->GetInt(velmar::kszAcquisition, kWidth.c_str(), nWidth)) << c.pszName;
        EXPECT_EQ(nWidth, 640) << c.pszName;
    }
}

// A caller's names are trimmed as the file's are.
TEST(OrvaneTest, QueryNamesAreTrimmed)
{
    CReaderOf reader("[Size]\nWidth=640\n");
    // The four sections and four keys are tried in all 16 pairs, mixing blanks, tabs, CR, VT and
    // FF with changes of case.
    const char* const pszSections[] = {"Size", " Size", "Size\t", "\r\v\fsize \r"};
    const char* const pszKeys[] = {"Width", "Width ", "\tWIDTH\r", "\v\fwidth\f\v"};
    for (const char* pszSection : pszSections)
        for (const char* pszKey : pszKeys)
        {
            // Set anew for each pair, so that a 640 from the pair before cannot hide a failure.
            int nValue = 0;
            EXPECT_TRUE(reader->GetInt(pszSection, pszKey, nValue)) << "'" << pszSection << "' '" << pszKey << "'";
            EXPECT_EQ(nValue, 640);
        }
    int nValue = 0;
    // Only the ends are trimmed; a blank inside a name makes it another name.
    EXPECT_FALSE(reader->GetInt("Si ze", "Width", nValue));
    EXPECT_FALSE(reader->GetInt("Size", "Wid th", nValue));
    // A name of blanks only is trimmed to an empty one, and a line with an empty key is not kept,
    // so this finds nothing.
    EXPECT_FALSE(reader->GetInt("Size", " ", nValue));
    // Blanks do not count toward the length limit of a name.
    EXPECT_TRUE(reader->GetInt((std::string(5000, ' ') + "Size").c_str(), "Width", nValue));
}

// A line holds at most 4096 bytes, so no name of 4095 bytes or more can be in
// a file: "[" + 4094 bytes + "]" and 4094 bytes + "=1" are the longest. A
// query name of 4096 bytes or more gets false without being looked up.
TEST(OrvaneTest, QueryNamesUpToTheLineLimit)
{
    const std::string strSection(4094, 's');
    const std::string strKey(4094, 'k');
    // The short section at the end gives the overlong queries below an existing key "k" and
    // section "s" to be paired with, so that it is the long name that makes them fail.
    CReaderOf reader("[" + strSection + "]\n" + strKey + "=1\n[s]\nk=2\n");
    int nValue = 7;
    EXPECT_TRUE(reader->GetInt(strSection.c_str(), strKey.c_str(), nValue));
    EXPECT_EQ(nValue, 1);
    for (const size_t nLength : {4096u, 4097u, 100000u})
    {
        const std::string strLong(nLength, 's');
        nValue = 7;
        EXPECT_FALSE(reader->GetInt(strLong.c_str(), "k", nValue)) << "section name of " << nLength;
        EXPECT_FALSE(reader->GetInt("s", strLong.c_str(), nValue)) << "key name of " << nLength;
        EXPECT_EQ(nValue, 7);
    }
    // The refused queries leave the reader usable.
    EXPECT_TRUE(reader->GetInt("s", "k", nValue));
    EXPECT_EQ(nValue, 2);
}

// A comment line is no key even when it holds an '=': neither its whole text
// before the '=' nor the name behind the comment mark is found.
TEST(OrvaneTest, CommentLinesHoldNoKeys)
{
    // The third comment mark stands behind blanks, so the line must be trimmed before its first
    // character is judged.
    CReaderOf reader("[s]\n;a=1\n#b=2\n  # c=3\nd=4\n");
    const char* const pszNames[] = {";a", "a", "#b", "b", "# c", "c"};
    for (const char* pszName : pszNames)
    {
        const char* pszValue = nullptr;
        EXPECT_FALSE(reader->GetText("s", pszName, pszValue)) << pszName;
    }
    // The key after the comments shows that they were passed over without ending the section.
    int nValue = 0;
    EXPECT_TRUE(reader->GetInt("s", "d", nValue));
    EXPECT_EQ(nValue, 4);
}

// GetText finds an empty value, but no number can be made of it, so the number methods answer
// false. The key "nul" is the same case in another form: its value ends at the NUL byte, before
// any digit.
TEST(OrvaneTest, NumbersAnswerOnlyForUsableKeys)
{
    CReaderOf reader("[s]\nempty=\nnul=\0\nk=1\n"s);
    int nValue = 7;
    float fValue = 7.0f;
    EXPECT_FALSE(reader->GetInt("s", "empty", nValue));
    EXPECT_FALSE(reader->GetFloat("s", "empty", fValue));
    EXPECT_FALSE(reader->GetInt("s", "nul", nValue));
    EXPECT_FALSE(reader->GetFloat("s", "nul", fValue));
    EXPECT_FALSE(reader->GetInt("s", "missing", nValue));
    EXPECT_FALSE(reader->GetInt("missing", "k", nValue));
    // A null section or key name is answered with false, just like a missing one.
    EXPECT_FALSE(reader->GetInt(nullptr, "k", nValue));
    EXPECT_FALSE(reader->GetFloat("s", nullptr, fValue));
    const char* pszValue = nullptr;
    EXPECT_FALSE(reader->GetText(nullptr, nullptr, pszValue));
    // One check after all the refused calls is enough, since a write by any of them would remain
    // visible here.
    EXPECT_EQ(nValue, 7);
    EXPECT_EQ(fValue, 7.0f);
    EXPECT_EQ(pszValue, nullptr);
    EXPECT_TRUE(reader->GetInt("s", "k", nValue));
    EXPECT_EQ(nValue, 1);
}

TEST(OrvaneTest, FilesThatCannotBeRead)
{
    CScratchFolder folder;
    // A folder under a file's name is a case of its own: on some systems it can be opened for
    // reading and only the read itself fails.
    folder.MakeFolder("folder.ini");
    folder.Write("empty.ini", "");
    struct SCase
    {
        const char* pszName;
        // An empty file counts as loaded although it has no keys; a missing file and a folder do
        // not.
        bool bLoaded;
    } const cases[] = {{"missing.ini", false}, {"folder.ini", false}, {"empty.ini", true}};
    for (const SCase& c : cases)
    {
        // A fresh copy that the reader could write to, so that the comparison at the end of the
        // loop can tell whether it did.
        std::string strName = c.pszName;
        COrvane reader(&strName[0]);
        EXPECT_EQ(reader.IsLoaded(), c.bLoaded) << c.pszName;
        // GBK is also the answer when nothing was loaded.
        EXPECT_EQ(reader.GetEncoding(), kEncodingGbk) << c.pszName;
        int nValue = 5;
        float fValue = 5.0f;
        const char* pszValue = nullptr;
        EXPECT_FALSE(reader.GetInt("s", "k", nValue)) << c.pszName;
        EXPECT_FALSE(reader.GetFloat("s", "k", fValue)) << c.pszName;
        EXPECT_FALSE(reader.GetText("s", "k", pszValue)) << c.pszName;
        EXPECT_EQ(nValue, 5) << c.pszName;
        EXPECT_EQ(strName, c.pszName) << "the name must only be read";
    }
    // The cast gives the null the type of a file name. Such a reader must come up as not loaded.
    COrvane reader(static_cast<char*>(nullptr));
    EXPECT_FALSE(reader.IsLoaded());
}

// Lines up to the limit are read; longer ones are skipped without stopping
// the lines after them, and a skipped section takes its keys with it.
TEST(OrvaneTest, LongLines)
{
    const std::size_t kLimit = 4096;
    // "k=" takes 2 of the 4096 bytes, which leaves 4094 for the value.
    const std::string strAtLimit = "k=" + std::string(kLimit - 2, 'v');
    const std::string strJunk(1 << 20, 'x');
    // Overlong lines are dropped whole, not cut: one byte over the limit and "k" is missing. After
    // a dropped "k" a later "k=22" counts as the first. The CR of a CR LF does not count, nor do
    // blanks before the text. A dropped section line still ends the section before it, so the
    // "m=2" behind it is not found under "s".
    struct SCase
    {
        const char* pszName;
        std::string strFile;
        std::string strSection;
        std::string strKey;
        bool bFound;
        // The length is enough to tell which line was read, because the short values that could be
        // confused differ in length, as 1, 22 and 333 do.
        std::size_t nValueLength;
    } const cases[] = {
        {"a line at the limit", "[s]\n" + strAtLimit + "\n", "s", "k", true, kLimit - 2},
        {"at the limit with CRLF", "[s]\r\n" + strAtLimit + "\r\n", "s", "k", true, kLimit - 2},
        {"one byte over", "[s]\n" + strAtLimit + "v\nm=1\n", "s", "k", false, 0},
        {"keys after a 1 MB line", "[s]\nk=1\n" + strJunk + "\nm=22\n", "s", "m", true, 2},
        {"a 1 MB value", "[s]\nk=" + strJunk + "\nk=22\n", "s", "k", true, 2},
        {"a 1 MB line without a line end", "[s]\nm=1\n" + strJunk, "s", "m", true, 1},
        {"a 1 MB section line", "[s]\nk=1\n[" + strJunk + "]\nm=2\n", "s", "m", false, 0},
        {"sections after it", "[s]\nk=1\n[" + strJunk + "]\nm=2\n[t]\nm=333\n", "t", "m", true, 3},
        // Leading blanks do not hide that an overlong line opens a section.
        {"a long section line after blanks",
         "[s]\nk=1\n" + std::string(5000, ' ') + "\t[" + strJunk + "]\nm=2\n", "s", "m", false, 0},
        {"blanks before a key do not count", "[s]\n" + std::string(5000, ' ') + strAtLimit + "\n", "s",
         "k", true, kLimit - 2},
    };
    for (const SCase& c : cases)
    {
        CReaderOf reader(c.strFile);
        const char* pszValue = nullptr;
        EXPECT_EQ(reader->GetText(c.strSection.c_str(), c.strKey.c_str(), pszValue), c.bFound)
            << c.pszName;
        // The check for null keeps strlen from being called on it when a lookup has wrongly
        // failed.
        if (c.bFound && pszValue != nullptr)
            EXPECT_EQ(std::strlen(pszValue), c.nValueLength) << c.pszName;
    }
}

// Repeated keys cost nothing; distinct entries are kept up to the limit and
// the rest ignored.
TEST(OrvaneTest, ManyLines)
{
    // These 200000 lines are far more than the entries a reader keeps. If repeats used up entries,
    // the "m" after them would be lost.
    std::string strRepeated = "[s]\n";
    for (int i = 0; i < 200000; ++i)
        strRepeated += "k=" + std::to_string(i) + "\n";
    strRepeated += "m=last\n";
    CReaderOf repeated(strRepeated);
    const char* pszValue = nullptr;
    ASSERT_TRUE(repeated->GetText("s", "k", pszValue));
    EXPECT_STREQ(pszValue, "0");
    ASSERT_TRUE(repeated->GetText("s", "m", pszValue));
    EXPECT_STREQ(pszValue, "last");

    // One section and 65535 keys make the 65536 entries kept.
    std::string strDistinct = "[s]\n";
    // The section takes one of the 65536 entries, so k0 to k65534 fit and k65535 is the first to
    // be ignored.
    for (int i = 0; i < 70000; ++i)
        strDistinct += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    CReaderOf distinct(strDistinct);
    int nValue = -1;
    EXPECT_TRUE(distinct->GetInt("s", "k0", nValue));
    EXPECT_TRUE(distinct->GetInt("s", "k65534", nValue));
    EXPECT_EQ(nValue, 65534);
    EXPECT_FALSE(distinct->GetInt("s", "k65535", nValue));

    // At the limit of the text kept, a later, shorter entry does not slip in:
    // neither a second occurrence of a key whose first one was lost, nor a
    // new section.
    std::string strFull = "[s]\n";
    // 300 values of 4000 bytes make 1200000 bytes of text. This has to exceed the text limit, or
    // the first "big" would be kept and the checks below would fail.
    const std::string strValue(4000, 'v');
    for (int i = 0; i < 300; ++i)
        strFull += "k" + std::to_string(i) + "=" + strValue + "\n";
    // "big=small" and "[late]" would fit in what little room may be left. Taking them would give a
    // second occurrence as the first, or later sections after earlier losses.
    strFull += "big=" + strValue + "\nbig=small\n[late]\nm=1\n";
    CReaderOf full(strFull);
    EXPECT_TRUE(full->GetText("s", "k0", pszValue));
    EXPECT_FALSE(full->GetText("s", "big", pszValue)) << pszValue;
    EXPECT_FALSE(full->GetText("late", "m", pszValue));
}

// Random bytes of every value, in lines of random length, around real keys:
// the keys before and after the junk are read.
TEST(OrvaneTest, JunkBytes)
{
    // The fixed seed gives the same bytes on every run, since the standard fixes the output of
    // mt19937. The generator is shared by the four rounds, so each gets different junk.
    std::mt19937 random(20240611u);
    for (int nRound = 0; nRound < 4; ++nRound)
    {
        // Real text comes first, so the junk cannot form an encoding mark at the start of the
        // file.
        std::string strFile = "[first-section-before-junk]\nkey=1\n";
        for (int i = 0; i < 256 * 1024; ++i)
        {
            // Values 0 to 255 are used as bytes and 256 to 299 become line ends. With byte 10
            // itself that is 45 in 300, so the 262144 bytes make about 39000 lines, fewer than the
            // 65536 entries kept, and the section after them still finds room.
            const unsigned nByte = random() % 300;
            strFile += nByte < 256 ? static_cast<char>(nByte) : '\n';
        }
        // The leading line end closes the last junk line; otherwise the '[' would stand inside it
        // and open no section.
        strFile += "\n[second-section-after-junk]\nkey=2\n";
        CReaderOf reader(strFile);
        ASSERT_TRUE(reader->IsLoaded()) << "round " << nRound;
        int nValue = 0;
        EXPECT_TRUE(reader->GetInt("first-section-before-junk", "key", nValue)) << "round " << nRound;
        EXPECT_EQ(nValue, 1) << "round " << nRound;
        EXPECT_TRUE(reader->GetInt("second-section-after-junk", "key", nValue)) << "round " << nRound;
        EXPECT_EQ(nValue, 2) << "round " << nRound;
    }
}

} // namespace
