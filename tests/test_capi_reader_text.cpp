// The reader's text rules as the C interface gives them to hosts: the number
// syntax and its rounding to float, the UTF-8 rule, and GBK to UTF-8 with
// either form for what has no reading. The expected values are worked out
// by hand (the float's neighbours, the UTF-8 encoding's ranges) and, for
// the GBK names, by Python's own "gbk" codec.
#include "velmarc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

struct SNumberCase
{
    const char* pszText;
    size_t nLength;   // bytes of pszText given; the rest is never read
    size_t nNumber;   // the number's length
    float fValue;     // when nNumber > 0
};

const float kInf = HUGE_VALF;

const SNumberCase kNumberCases[] = {
    {"30", 2, 2, 30.0f},
    {"+7", 2, 2, 7.0f},
    {".5", 2, 2, 0.5f},
    {"5.", 2, 2, 5.0f},
    {"0.1", 3, 3, 0.1f},
    // What follows the number is not read as part of it.
    {"1e-5x", 5, 4, 1e-5f},
    {"1,5", 3, 1, 1.0f},
    {"2 ; comment", 11, 1, 2.0f},
    // An exponent without digits is no part of the number.
    {"1e", 2, 1, 1.0f},
    {"1e+", 3, 1, 1.0f},
    {"123", 2, 2, 12.0f},
    // Ties to even: 2^24 + 1 lies halfway between 2^24 and 2^24 + 2 (odd
    // mantissa), 2^24 + 3 halfway between 2^24 + 2 and 2^24 + 4 (even).
    {"16777217", 8, 8, 16777216.0f},
    {"16777219", 8, 8, 16777220.0f},
    // Digits far beyond what a float holds still round once.
    {"16777217.000000000000000000000000000001", 39, 39, 16777218.0f},
    {"3.4028235e38", 12, 12, FLT_MAX},
    {"3.5e38", 6, 6, kInf},
    {"-1e39", 5, 5, -kInf},
    {"1e-50", 5, 5, 0.0f},
    // No number: nothing is skipped before one.
    {" 7", 2, 0, 0.0f},
    {"e5", 2, 0, 0.0f},
    {"-", 1, 0, 0.0f},
    {".", 1, 0, 0.0f},
    {"", 0, 0, 0.0f},
};

TEST(CapiReadNumber, TheReadersSyntaxAndRounding)
{
    for (const SNumberCase& test : kNumberCases)
    {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(velmar_read_number(test.pszText, test.nLength, nullptr), test.nNumber);
        float fValue = 123.0f;
        EXPECT_EQ(velmar_read_number(test.pszText, test.nLength, &fValue), test.nNumber);
        if (test.nNumber == 0)
            EXPECT_EQ(fValue, 123.0f);
        else
            EXPECT_EQ(fValue, test.fValue);
    }
    // A zero keeps its sign.
    float fZero = 1.0f;
    EXPECT_EQ(velmar_read_number("-0", 2, &fZero), 2u);
    EXPECT_TRUE(fZero == 0.0f && std::signbit(fZero));
    EXPECT_EQ(velmar_read_number("-1e-50", 6, &fZero), 6u);
    EXPECT_TRUE(fZero == 0.0f && std::signbit(fZero));
    EXPECT_EQ(velmar_read_number(nullptr, 3, &fZero), 0u);
}

TEST(CapiReadNumber, ReadsBackWhatFormatFloatWrites)
{
    const float fValues[] = {0.0001f, 1.0f / 3.0f, -2.5e-7f, 1e15f, FLT_MAX, FLT_MIN, 1e-45f};
    for (float fValue : fValues)
    {
        char szText[VELMAR_FLOAT_TEXT_SIZE];
        const size_t nText = velmar_format_float(fValue, szText);
        float fRead = 0.0f;
        EXPECT_EQ(velmar_read_number(szText, nText, &fRead), nText) << szText;
        EXPECT_EQ(std::memcmp(&fRead, &fValue, sizeof fValue), 0) << szText;
    }
}

struct SUtf8Case
{
    const char* pszName;
    const char* pszBytes;
    size_t nLength;
    size_t nExpected;
    uint32_t nCode; // the code point of a well-formed character
};

const SUtf8Case kUtf8Cases[] = {
    {"ASCII", "A", 1, 1, 0x41},
    {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
    {"three bytes", "\xE4\xB8\xAD", 3, 3, 0x4E2D},
    {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
    {"only the first character", "\xC3\xA9\xC3\xA9", 4, 2, 0xE9},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4, 0},
    {"overlong two bytes", "\xC0\xAF", 2, 0},
    {"overlong three bytes", "\xE0\x80\x80", 3, 0},
    {"overlong four bytes", "\xF0\x80\x80\x80", 4, 0},
    {"a surrogate", "\xED\xA0\x80", 3, 0},
    {"a trail byte first", "\x80", 1, 0},
    {"cut short", "\xE4\xB8\xAD", 2, 0},
    {"nothing", "", 0, 0},
};

TEST(CapiDecodeUtf8, TheWellFormedCharacterAtTheStart)
{
    for (const SUtf8Case& test : kUtf8Cases)
    {
        uint32_t nCode = 0xDEAD;
        EXPECT_EQ(velmar_decode_utf8(test.pszBytes, test.nLength, &nCode), test.nExpected) << test.pszName;
        // Nothing found leaves the code point as it was.
        EXPECT_EQ(nCode, test.nExpected != 0 ? test.nCode : 0xDEADu) << test.pszName;
        EXPECT_EQ(velmar_decode_utf8(test.pszBytes, test.nLength, nullptr), test.nExpected) << test.pszName;
    }
    EXPECT_EQ(velmar_decode_utf8(nullptr, 4, nullptr), 0u);
}

struct SGbkCase
{
    const char* pszName;
    std::string strGbk;
    std::string strEscaped;
    std::string strReplaced;
};

const SGbkCase kGbkCases[] = {
    {"a section name", "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD",
     "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0", "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"},
    {"ASCII and GBK", "X\xB7\xBD\xCF\xF2", "X\xE6\x96\xB9\xE5\x90\x91", "X\xE6\x96\xB9\xE5\x90\x91"},
    {"a lead byte at the end", "Ax\xB2", "Ax\\xB2", "Ax\xEF\xBF\xBD"},
    {"a byte that starts nothing", "\xFF" "A", "\\xFFA", "\xEF\xBF\xBD" "A"},
    {"ASCII alone", "Ay", "Ay", "Ay"},
};

TEST(CapiGbkToUtf8, ConvertsAndMarksWhatHasNoReading)
{
    for (const SGbkCase& test : kGbkCases)
    {
        SCOPED_TRACE(test.pszName);
        std::string strOut(4 * test.strGbk.size(), '\0');
        size_t nOut = velmar_gbk_to_utf8(test.strGbk.data(), test.strGbk.size(), &strOut[0], VELMAR_GBK_ESCAPE);
        EXPECT_EQ(strOut.substr(0, nOut), test.strEscaped);
        nOut = velmar_gbk_to_utf8(test.strGbk.data(), test.strGbk.size(), &strOut[0], 0);
        EXPECT_EQ(strOut.substr(0, nOut), test.strReplaced);
    }
}

TEST(CapiGbkToUtf8, RefusesBadArguments)
{
    char szOut[16] = "unchanged";
    EXPECT_EQ(velmar_gbk_to_utf8(nullptr, 2, szOut, 0), 0u);
    EXPECT_EQ(velmar_gbk_to_utf8("Ax", 2, nullptr, 0), 0u);
    EXPECT_EQ(velmar_gbk_to_utf8("Ax", 2, szOut, 2u), 0u);
    EXPECT_EQ(velmar_gbk_to_utf8("Ax", static_cast<size_t>(-1) / 4 + 1, szOut, 0), 0u);
    EXPECT_STREQ(szOut, "unchanged");
    EXPECT_EQ(velmar_gbk_to_utf8("Ax", 0, szOut, 0), 0u);
}

} // namespace

// The check report's escapes, called on their own: each expectation is the
// rule written out by hand.
struct SEscapeCase
{
    const char* pszName;
    std::string strText;
    uint32_t nForm;
    std::string strExpected;
};

TEST(CapiEscapeText, TheReportsTwoForms)
{
    const SEscapeCase kCases[] = {
        {"JSON quote and backslash", "a\"b\\c", VELMAR_ESCAPE_JSON, "a\\\"b\\\\c"},
        {"JSON controls", std::string("\t\x1F\x7F", 3), VELMAR_ESCAPE_JSON, "\\u0009\\u001f\\u007f"},
        {"JSON zero byte", std::string("a\0b", 3), VELMAR_ESCAPE_JSON, "a\\u0000b"},
        {"JSON byte that is not UTF-8", "\xFF" "a", VELMAR_ESCAPE_JSON, "\xEF\xBF\xBD" "a"},
        {"JSON wide text passes", "\xE4\xB8\xAD", VELMAR_ESCAPE_JSON, "\xE4\xB8\xAD"},
        {"terminal escape byte", "\x1B[2J", VELMAR_ESCAPE_TERMINAL, "\\x1B[2J"},
        {"terminal backslash doubled", "a\\b", VELMAR_ESCAPE_TERMINAL, "a\\\\b"},
        {"terminal right-to-left override", "\xE2\x80\xAE", VELMAR_ESCAPE_TERMINAL, "\\u202E"},
        {"terminal C1 control as its bytes", "\xC2\x9B", VELMAR_ESCAPE_TERMINAL, "\\xC2\\x9B"},
        {"terminal quote passes", "\"", VELMAR_ESCAPE_TERMINAL, "\""},
    };
    for (const SEscapeCase& test : kCases)
    {
        std::string strOut(6 * test.strText.size(), '#');
        const size_t nOut = velmar_escape_text(test.strText.data(), test.strText.size(), test.nForm, &strOut[0]);
        EXPECT_EQ(strOut.substr(0, nOut), test.strExpected) << test.pszName;
    }
    char szOut[16];
    EXPECT_EQ(velmar_escape_text("a", 1, 3u, szOut), 0u);
    EXPECT_EQ(velmar_escape_text("a", 1, 0u, szOut), 0u);
    EXPECT_EQ(velmar_escape_text(nullptr, 1, VELMAR_ESCAPE_JSON, szOut), 0u);
    EXPECT_EQ(velmar_escape_text("a", 1, VELMAR_ESCAPE_JSON, nullptr), 0u);
    EXPECT_EQ(velmar_escape_text("a", SIZE_MAX / 6 + 1, VELMAR_ESCAPE_JSON, szOut), 0u);
}

TEST(CapiDisplayWidth, ColumnsOnATerminal)
{
    // "中" and a fullwidth "Ａ" take two columns each, a combining acute none,
    // a byte that is not UTF-8 one.
    EXPECT_EQ(velmar_display_width("ab", 2), 2u);
    EXPECT_EQ(velmar_display_width("\xE4\xB8\xAD" "a", 4), 3u);
    EXPECT_EQ(velmar_display_width("\xEF\xBC\xA1", 3), 2u);
    EXPECT_EQ(velmar_display_width("e\xCC\x81", 3), 1u);
    EXPECT_EQ(velmar_display_width("\xFF", 1), 1u);
    EXPECT_EQ(velmar_display_width(nullptr, 3), 0u);
    EXPECT_EQ(velmar_is_invisible_format(0x202E), 1);
    EXPECT_EQ(velmar_is_invisible_format(0xFEFF), 1);
    EXPECT_EQ(velmar_is_invisible_format(0x2029), 1);
    EXPECT_EQ(velmar_is_invisible_format(0x200B), 0);
    EXPECT_EQ(velmar_is_invisible_format('a'), 0);
}
