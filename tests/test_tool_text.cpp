// The tool's text conversions and number parsing, on their own.
#include "CommandLine.h"
#include "TextConvert.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmar::tool;

namespace
{

// One row of a conversion table, holding the input bytes and the exact output they must give. The
// loops use EXPECT_EQ, which goes on after a mismatch, so pszName is what tells the failing rows
// apart.
struct STextCase
{
    const char* pszName;
    std::string strIn;
    std::string strOut;
};

// Bytes that form no GBK pair must come out as a visible \xNN, with conversion resuming at the
// very next byte: FF CD BC gives \xFF and then the character for CD BC. A lead byte must not
// swallow an ASCII byte after it, so the space after 81 survives.
TEST(ToolText, GbkToUtf8)
{
    // A literal is split where a letter that is also a hex digit follows an escape. In one piece,
    // \xE3Cy would read the C as part of the escape.
    const STextCase cases[] = {
        {"ascii", "Ax=1", "Ax=1"},
        {"section", "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD", "采集参数"},
        {"key with letters", "\xCC\xDD\xD0\xCE\xD0\xA3\xD5\xFD\xC6\xBD\xC3\xE6\xB5\xE3" "Cy",
         "梯形校正平面点Cy"},
        {"lead byte at the end", "A\xB2", "A\\xB2"},
        {"lead byte before ascii", "\x81 x", "\\x81 x"},
        {"byte that starts nothing", "\xFF\xCD\xBC", "\\xFF图"},
        {"empty", "", ""},
    };
    for (const STextCase& c : cases)
        EXPECT_EQ(GbkToUtf8(c.strIn), c.strOut) << c.pszName;
}

TEST(ToolText, TerminalSafe)
{
    const STextCase cases[] = {
        {"plain", "640 图像", "640 图像"},
        {"escape sequence", "\x1b[2J", "\\x1B[2J"},
        {"newline and delete", "a\nb\x7f", "a\\x0Ab\\x7F"},
        {"C1 control", "\xC2\x9B" "1m", "\\xC2\\x9B1m"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"not UTF-8", "\xB2\xC9", "\\xB2\\xC9"},
        {"right-to-left override", "a\xE2\x80\xAE" "b", "a\\u202Eb"},
        {"isolates and marks", "\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
         "\\u2066\\u2069\\u200F\\u061C"},
        {"line separator", "\xE2\x80\xA8", "\\u2028"},
        {"byte-order mark", "\xEF\xBB\xBF" "1 2", "\\uFEFF1 2"},
    };
    for (const STextCase& c : cases)
        EXPECT_EQ(TerminalSafe(c.strIn), c.strOut) << c.pszName;
}

// What XML can't carry becomes U+FFFD (EF BF BD), one for each bad character, not one for each
// byte. U+FFFE is well-formed UTF-8 but not an XML character, so it is replaced too, while tab is
// allowed and stays.
TEST(ToolText, XmlEscape)
{
    const STextCase cases[] = {
        {"markup", "a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
        {"chinese", "参数.ini", "参数.ini"},
        {"not UTF-8", "\xFF" "x", "\xEF\xBF\xBD" "x"},
        {"control", std::string("a\x01" "b", 3), "a\xEF\xBF\xBD" "b"},
        {"tab kept", "a\tb", "a\tb"},
        {"U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
        // Invisible characters that would reorder or hide text in the picture.
        {"right-to-left override", "a\xE2\x80\xAE" "gnp.ini", "a\xEF\xBF\xBD" "gnp.ini"},
        {"isolate and mark", "\xE2\x81\xA6" "x" "\xE2\x80\x8F", "\xEF\xBF\xBD" "x" "\xEF\xBF\xBD"},
        {"byte-order mark", "\xEF\xBB\xBF" "p", "\xEF\xBF\xBD" "p"},
    };
    for (const STextCase& c : cases)
        EXPECT_EQ(XmlEscape(c.strIn), c.strOut) << c.pszName;
}

TEST(ToolText, IsValidUtf8)
{
    // The rejected rows sit on the edges of the encoding: C0 80 would be U+0000 in two bytes, ED
    // A0 80 is U+D800, and F4 90 80 80 is U+110000, one past the last code point.
    const struct
    {
        const char* pszName;
        std::string strIn;
        bool bValid;
    } cases[] = {
        {"ascii", "abc", true},
        {"three bytes", "图", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"overlong", "\xC0\x80", false},
        {"overlong three", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE5\x9B", false},
        {"GBK", "\xB2\xC9\xBC\xAF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.strIn), c.bValid) << c.pszName;
}

TEST(ToolText, DisplayWidthCountsWideCharactersTwice)
{
    EXPECT_EQ(DisplayWidth("Ax"), 2u);
    // Seven wide characters at two columns each and two letters: 7 * 2 + 2 = 16.
    EXPECT_EQ(DisplayWidth("梯形校正平面点Ax"), 16u);
    EXPECT_EQ(DisplayWidth("\xEF\xBC\x88"), 2u); // full-width parenthesis
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);     // e and a combining acute accent
    EXPECT_EQ(DisplayWidth("a\xE2\x80\x8B" "b"), 2u); // a zero-width space between
}

TEST(ToolCommandLine, ParseInt32)
{
    // The smallest int is written as a subtraction because 2147483648 doesn't fit an int before
    // the minus is applied. nValue is not compared in rows that must fail.
    const struct
    {
        const char* pszText;
        bool bOk;
        int nValue;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+17", true, 17},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases)
    {
        const std::string strText = c.pszText;
        // A marker value: a failed parse must leave the output as it was, so 12345 has to be still
        // there afterwards.
        int nValue = 12345;
        const bool bOk = ParseInt32(strText.data(), strText.data() + strText.size(), nValue);
        EXPECT_EQ(bOk, c.bOk) << '"' << c.pszText << '"';
        EXPECT_EQ(nValue, c.bOk ? c.nValue : 12345) << '"' << c.pszText << '"';
    }
}

TEST(ToolCommandLine, ParsePoint)
{
    // The numbers are parted by blanks or by one comma with optional blanks around it. A carriage
    // return is accepted at the end, but not as a separator.
    const struct
    {
        const char* pszText;
        bool bOk;
        int nX;
        int nY;
    } cases[] = {
        {"420,240", true, 420, 240},
        {"-5,-7", true, -5, -7},
        {"2147483647,-2147483648", true, 2147483647, -2147483647 - 1},
        {"1 2", true, 1, 2},
        {"1, 2", true, 1, 2},
        {"1\t2", true, 1, 2},
        {" \t3 ,4 \r", true, 3, 4},
        {"1,2,3", false, 0, 0},
        {"1 2 3", false, 0, 0},
        {"1,", false, 0, 0},
        {",1", false, 0, 0},
        {"1,,2", false, 0, 0},
        {"1 ,", false, 0, 0},
        {"", false, 0, 0},
        {"1\r2", false, 0, 0},
        {"2147483648,0", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        POINT pt = {0, 0};
        EXPECT_EQ(ParsePointArgument(c.pszText, pt), c.bOk) << c.pszText;
        // The coordinates are checked only after success, so this test sets no rule for what pt
        // holds after a failure.
        if (c.bOk)
        {
            EXPECT_EQ(pt.x, c.nX) << c.pszText;
            EXPECT_EQ(pt.y, c.nY) << c.pszText;
        }
    }
}

} // namespace
