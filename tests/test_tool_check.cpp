// velmar check, run on parameter files that the tests write.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The names as a UTF-8 terminal shows them, in read order.
const char* const kszSections[2] = {"采集参数", "校正参数"};
// The position of a name here is the 0-based parameter index that the whole file shares: the tests
// index their value arrays, SectionOf and Row with it, and the listing numbers the same parameter
// one higher. Reordering the names breaks all of these together.
const char* const kszKeys[15] = {
    "图像宽度",         "图像高度",         "旋转角度",         "变形球面半径",
    "投影点到投影平面距离", "梯形校正平面点Ax", "梯形校正平面点Ay", "梯形校正平面点Bx",
    "梯形校正平面点By", "梯形校正平面点Cx", "梯形校正平面点Cy", "X方向切变系数",
    "Y方向切变系数",    "X方向缩放系数",    "Y方向缩放系数",
};

// Indices 0 and 1 (the image size) belong to the first section, and 2 to 14 to the second, so a
// file without the second section lacks 13 parameters.
const char* SectionOf(int nIndex)
{
    return kszSections[nIndex < 2 ? 0 : 1];
}

// std::getline drops the line feed and yields no empty piece after a final one: "a\n\nb\n" gives
// "a", "" and "b". A carriage return would stay on its line.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    std::istringstream stream(strText);
    std::string strLine;
    while (std::getline(stream, strLine))
        vecLines.push_back(strLine);
    return vecLines;
}

// The listing row of parameter nIndex (0-based), or "" when there is none.
std::string Row(const std::string& strOut, int nIndex)
{
    // Row numbers are 1-based and padded to four places, so index 0 looks for "   1  " and index
    // 14 for "  15  ": six characters, the length compared below.
    char szStart[16];
    std::snprintf(szStart, sizeof szStart, "%4d  ", nIndex + 1);
    for (const std::string& strLine : Lines(strOut))
        if (strLine.compare(0, 6, szStart) == 0)
            return strLine;
    // With no such row the caller's Contains checks fail on the empty text, so a missing row is
    // reported without a check of its own.
    return std::string();
}

// An empty strPart is found in any text, so a check needs a non-empty one to mean something.
bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// Every "FILE: warning: " line, without that prefix.
std::vector<std::string> WarningsOf(const std::string& strOut, const std::string& strFile)
{
    std::vector<std::string> vecWarnings;
    // The closing summary starts with the same quoted name but goes on with "all 15 parameters
    // read", not "warning: ", so it is not counted as a warning.
    const std::string strPrefix = "velmar check: \"" + strFile + "\": warning: ";
    for (const std::string& strLine : Lines(strOut))
        if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
            vecWarnings.push_back(strLine.substr(strPrefix.size()));
    return vecWarnings;
}

// A configuration with each stage switched on. The size and the projection distance keep the
// defaults of SConfig, which the tests expect to be 640 x 480 and 1000.
SConfig TiltedConfig()
{
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 900;
    // The order is Ax, Ay, Bx, By, Cx, Cy, as at indices 5 to 10 of kszKeys. A and B share the row
    // y = -240 and C lies lower, so the plane tilts from top to bottom.
    const int nKeystone[6] = {-320, -240, 320, -240, -160, 120};
    std::copy(nKeystone, nKeystone + 6, config.nKeystone);
    // These four values are exact in binary floating point, so the listing can show them as the
    // short texts 0.25, -0.5, 1.5 and 2.
    config.fShearX = 0.25f;
    config.fShearY = -0.5f;
    config.fScaleX = 1.5f;
    config.fScaleY = 2.0f;
    return config;
}

TEST(ToolCheck, CompleteFileListsEveryParameterInReadOrder)
{
    CScratchFolder folder;
    folder.Write("params.ini", ParamFileText(TiltedConfig()));
    const SToolResult result = RunTool({"check", "params.ini"});
    // Stops the test here on failure, since without a listing each row check below would fail too
    // and bury the cause.
    ASSERT_EQ(result.nExitCode, 0) << result;
    EXPECT_EQ(result.strErr, "");

    // The values of TiltedConfig as the listing should print them, by parameter index; whole
    // floating-point values have no decimal point, so 30.0f is "30" and 2.0f is "2".
    const char* const kszAll[15] = {"640",  "480", "30",  "900",  "1000", "-320", "-240", "320",
                                    "-240", "-160", "120", "0.25", "-0.5", "1.5",  "2"};
    const std::vector<std::string> vecLines = Lines(result.strOut);
    // Starting at 0 with a strict comparison also demands that at least one line comes before the
    // first row.
    std::size_t nPreviousLine = 0;
    for (int i = 0; i < 15; ++i)
    {
        const std::string strRow = Row(result.strOut, i);
        // The space after the key ends it, so a longer name that merely begins with this one does
        // not match.
        EXPECT_TRUE(Contains(strRow, std::string(SectionOf(i)) + "  " + kszKeys[i] + " "))
            << "row " << i + 1 << ": " << strRow;
        // The spaces on both sides keep a value from matching inside a longer number, such as 240
        // inside -240.
        EXPECT_TRUE(Contains(strRow, std::string(" ") + kszAll[i] + " ")) << "row " << i + 1 << ": " << strRow;
        // The position of the row among all output lines. If the row is missing, strRow is empty
        // and this number means nothing, but the two checks above have failed by then.
        const std::size_t nLine = static_cast<std::size_t>(
            std::find(vecLines.begin(), vecLines.end(), strRow) - vecLines.begin());
        EXPECT_GT(nLine, nPreviousLine) << "row " << i + 1 << " out of order";
        nPreviousLine = nLine;
    }
    EXPECT_TRUE(Contains(result.strOut, "Encoding: GBK\n")) << result;
    // The centre is half of each side, and the half diagonal is the square root of 320 * 320 + 240
    // * 240 = 160000, which is 400.
    EXPECT_TRUE(Contains(result.strOut, "640 x 480, centre (320, 240), half diagonal 400\n")) << result;
    EXPECT_TRUE(Contains(result.strOut, "rotation      on: 30 degrees about the centre, clockwise")) << result;
    EXPECT_TRUE(Contains(result.strOut, "spherical     on: sphere radius 900\n")) << result;
    // The tilted plane: 0 along the top row, 665 of 1000 along the bottom one.
    EXPECT_TRUE(Contains(result.strOut, "A, B and C at heights 0, 0 and 500 (projection distance 1000)"))
        << result;
    // The plane rises 500 over the 360 rows from y = -240 to y = 120. The last row, y = 239, is
    // 479 rows down, so its height is 479 * 500 / 360 = 665.3, and 1000 / (1000 - 665.3) gives
    // 2.988. The top row has height 0 and factor 1.
    EXPECT_TRUE(Contains(result.strOut, "by 1 to 2.988 over the image")) << result;
    EXPECT_TRUE(Contains(result.strOut, "velmar check: \"params.ini\": all 15 parameters read, no warnings\n")) << result;
}

// Stages that are off: a case of tests/cli/check.cases.

TEST(ToolCheck, ReadsAFileOfAnyNameInAnyFolderWithoutTouchingIt)
{
    // The names below are relative, so the scratch folder has to exist before the first of them is
    // used.
    CScratchFolder folder;
    fs::create_directory("sub dir");
    fs::create_directory("tmp");
    const std::string strText = ParamFileText(TiltedConfig());
    folder.Write("sub dir/cal 1.ini", strText);
    // The two files differ in their rotation angle, 30 here above and the default 0 in this one,
    // so the listings show which file each run really read.
    folder.Write("sub dir/CorrectPara.ini", ParamFileText(SConfig()));
    // The tool's private folder goes under TMPDIR; it must be gone afterwards.
    const std::string strTmp = (fs::path(folder.Path()) / "tmp").string();
    const char* pszOldTmp = std::getenv("TMPDIR");
    // The old value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards the pointer is only tested for null, to tell an unset variable from an empty one.
    const std::string strOldTmp = pszOldTmp ? pszOldTmp : "";
    // The variable is changed in the test process itself, so it is put back right after the two
    // runs, before any check, and later tests find it as it was.
    setenv("TMPDIR", strTmp.c_str(), 1);
    const SToolResult result = RunTool({"check", "sub dir/cal 1.ini"});
    const SToolResult inPlace = RunTool({"check", "--file", "sub dir/CorrectPara.ini"});
    if (pszOldTmp)
        setenv("TMPDIR", strOldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");

    EXPECT_EQ(result.nExitCode, 0) << result;
    EXPECT_TRUE(Contains(Row(result.strOut, 2), " 30 ")) << result;
    EXPECT_EQ(inPlace.nExitCode, 0) << inPlace;
    EXPECT_TRUE(Contains(Row(inPlace.strOut, 2), " 0 ")) << inPlace;
    EXPECT_EQ(ReadFileBytes("sub dir/cal 1.ini"), strText);
    // The test wrote two files into this folder, so a third entry could only be something a run
    // left behind.
    int nEntries = 0;
    for (const auto& entry : fs::directory_iterator("sub dir"))
    {
        (void)entry;
        ++nEntries;
    }
    EXPECT_EQ(nEntries, 2) << "the tool left files beside the user's";
    // The test created this folder and put nothing in it, so whatever it holds now came from the
    // runs.
    EXPECT_TRUE(fs::is_empty(strTmp)) << "the private folder was not removed";
}

TEST(ToolCheck, MissingKeysAreNamedAndShowWhatTheLibraryUses)
{
    // Each case removes one key from an otherwise complete file, so exactly one parameter is
    // expected to be reported.
    const struct
    {
        int nIndex;
        const char* pszUses; // what the library keeps instead
        const char* pszGloss;
    } cases[] = {
        {velmar::kImageWidth, "0", "image width"},
        {velmar::kRotateAngle, "0", "rotation angle"},
        // Loading carries the keystone points in one x and one y: a missing
        // coordinate takes the previous point's.
        {velmar::kKeystoneBy, "-240", "keystone plane point B, y"},
        {velmar::kKeystoneCx, "320", "keystone plane point C, x"},
        {velmar::kScaleY, "1", "scale coefficient, Y direction"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        // For a missing Cx the expected 320 is the value of Bx, not the -160 that stands here for
        // Cx, which shows that the value was carried over from the previous point.
        const char* pszValues[15] = {"640", "480", "30", "900", "1000", "-320", "-240", "320",
                                     "-240", "-160", "120", "0", "0", "1", "1"};
        // A null entry leaves the key out, whereas ValuesThatDoNotParseAreQuoted uses an empty
        // string for a key that is there without a value. The tool must tell the two apart.
        pszValues[c.nIndex] = nullptr;
        folder.Write("params.ini", ParamFileText(pszValues));
        const SToolResult result = RunTool({"check", "params.ini"});
        const std::string strCase = kszKeys[c.nIndex];
        // The tests expect exit code 1 when parameters are missing or do not parse, 2 when the
        // file is refused as a whole, and 0 when there are only warnings.
        EXPECT_EQ(result.nExitCode, 1) << strCase << "\n" << result;
        EXPECT_TRUE(Contains(Row(result.strOut, c.nIndex),
                             std::string(" missing (the library uses ") + c.pszUses + ") "))
            << strCase << "\n" << result;
        // These errors are part of the report and are looked for on standard output; the refusal
        // of a too large file is expected on standard error instead.
        EXPECT_TRUE(Contains(result.strOut, std::string("velmar check: \"params.ini\": error: [") + SectionOf(c.nIndex) +
                                                "] " + kszKeys[c.nIndex] + " (" +
                                                c.pszGloss + ") is missing\n"))
            << strCase << "\n" << result;
        EXPECT_TRUE(Contains(result.strOut, "velmar check: \"params.ini\": 1 of 15 parameters missing or unreadable"))
            << strCase << "\n" << result;
    }
}

TEST(ToolCheck, AMissingSectionMissesAllItsKeys)
{
    CScratchFolder folder;
    folder.Write("params.ini", "[\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD]\r\n"
                               "\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8=640\r\n"
                               "\xCD\xBC\xCF\xF1\xB8\xDF\xB6\xC8=480\r\n");
    const SToolResult result = RunTool({"check", "params.ini"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_TRUE(Contains(Row(result.strOut, 1), " 480 ")) << result;
    // Rows 0 and 1 have their values, and the remaining 15 - 2 = 13 belong to the section that the
    // file lacks, which is the count in the summary below.
    for (int i = 2; i < 15; ++i)
        EXPECT_TRUE(Contains(Row(result.strOut, i), " missing ")) << kszKeys[i] << "\n" << result;
    EXPECT_TRUE(Contains(result.strOut, "velmar check: \"params.ini\": 13 of 15 parameters missing or unreadable")) << result;
}

TEST(ToolCheck, ValuesThatDoNotParseAreQuoted)
{
    // Each text fails in its own way: no text at all, a letter after the digits, a number above
    // the 32-bit limit of 2147483647, a fraction where a whole number is needed, no digits, and a
    // comma as decimal sign.
    const struct
    {
        int nIndex;
        const char* pszText;
    } cases[] = {
        {velmar::kImageHeight, ""},
        {velmar::kSphereRadius, "12x"},
        {velmar::kProjDistance, "99999999999"},
        {velmar::kKeystoneAx, "1.5"},
        {velmar::kRotateAngle, "abc"},
        {velmar::kShearX, "1,5"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        const char* pszValues[15] = {"640", "480", "30", "900", "1000", "-320", "-240", "320",
                                     "-240", "-160", "120", "0", "0", "1", "1"};
        pszValues[c.nIndex] = c.pszText;
        folder.Write("bad.ini", ParamFileText(pszValues));
        const SToolResult result = RunTool({"check", "bad.ini"});
        const std::string strCase = std::string(kszKeys[c.nIndex]) + " = \"" + c.pszText + "\"";
        EXPECT_EQ(result.nExitCode, 1) << strCase << "\n" << result;
        // The row must quote the text just as it stands in the file, so an empty value appears as
        // a pair of quotes.
        EXPECT_TRUE(Contains(Row(result.strOut, c.nIndex),
                             std::string(" does not parse: \"") + c.pszText + "\" "))
            << strCase << "\n" << result;
        EXPECT_TRUE(Contains(result.strOut, std::string("velmar check: \"bad.ini\": error: [") + SectionOf(c.nIndex) + "] " +
                                                kszKeys[c.nIndex]))
            << strCase << "\n" << result;
        EXPECT_TRUE(Contains(result.strOut, "velmar check: \"bad.ini\": 1 of 15 parameters missing or unreadable"))
            << strCase << "\n" << result;
    }
}

// Files that cannot be opened or read, each named with the system's reason:
// cases of tests/cli/check.cases.

// A parameter file is small: up to 16 MiB the tool reads it, one byte more
// and it refuses the file without reading it as parameters.
TEST(ToolCheck, FilesLargerThan16MiBAreRefused)
{
    CScratchFolder folder;
    const std::size_t kLimit = 16u * 1024u * 1024u;
    // This text must be shorter than kLimit: the padding length below is an unsigned difference
    // and would wrap around to a huge number otherwise.
    const std::string strParams = ParamFileText(SConfig());
    // Testing the limit of 16777216 bytes and the next size pins the comparison down: an error of
    // one in either direction fails one of the two runs.
    for (const std::size_t nSize : {kLimit, kLimit + 1})
    {
        // Blank lines pad the complete file to nSize bytes.
        folder.Write("big.ini", strParams + std::string(nSize - strParams.size(), '\n'));
        const SToolResult result = RunTool({"check", "big.ini"});
        if (nSize == kLimit)
        {
            EXPECT_EQ(result.nExitCode, 0) << result;
        }
        else
        {
            EXPECT_EQ(result.nExitCode, 2) << result;
            EXPECT_EQ(result.strErr, "velmar check: \"big.ini\": cannot read: larger than 16 MiB, not a parameter file\n");
            // A refused file gives no partial listing, so a reader of standard output gets nothing
            // to mistake for a report.
            EXPECT_EQ(result.strOut, "");
        }
    }
}

TEST(ToolCheck, WarningsSayWhatTheLibraryDoes)
{
    // The cases that expect a warning expect exactly one, even where another might seem due: the 0
    // x 0 image also has its three points on one line, and only the size may be reported. The
    // radii 400 and 399 stand on either side of the 400-pixel half diagonal.
    const struct
    {
        const char* pszName;
        int nWidth;
        int nHeight;
        int nRadius;
        int nDistance;
        int nKeystone[6];
        // A part of the message is enough, as it is searched for within the warning.
        const char* pszWarning; // the one warning expected, or null for none
    } cases[] = {
        {"flat plane", 640, 480, 0, 1000, {-320, -240, 320, -240, -320, 240}, nullptr},
        {"tilted plane", 640, 480, 0, 1000, {-320, -240, 320, -240, -160, 120}, nullptr},
        {"sphere reaching the corners", 640, 480, 400, 1000, {-320, -240, 320, -240, -320, 240}, nullptr},
        {"sphere inside the corners", 640, 480, 399, 1000, {-320, -240, 320, -240, -320, 240},
         "image corners lie up to 400 pixels from the centre, farther than the sphere radius 399 "
         "pixels: beyond the sphere's radius the spherical mapping continues past the rim with slope 1"},
        {"negative sphere radius", 640, 480, -300, 1000, {-320, -240, 320, -240, -320, 240},
         "image corners lie up to 400 pixels from the centre, farther than the sphere radius 300"},
        {"points on one line", 640, 480, 0, 1000, {-320, -240, 0, 0, 320, 240},
         "the keystone points A, B and C lie on one line: there is no keystone plane, and the "
         "keystone stage leaves every point where it is"},
        {"two equal points", 640, 480, 0, 1000, {-320, -240, -320, -240, 320, 240},
         "the keystone points A, B and C lie on one line"},
        {"projection distance 0", 640, 480, 0, 0, {-320, -240, 320, -240, -160, 120},
         "the projection distance is 0: the keystone stage leaves every point where it is"},
        {"keystone point at the centre", 640, 480, 0, 1000, {-320, -240, 320, -240, 0, 0},
         "the keystone plane reaches the projection point inside the image"},
        {"plane reaching the projection point", 640, 480, 0, 1000, {-320, -240, 320, -240, 0, 0},
         "where it does (depth 0) the keystone stage leaves points where they are, and beyond it "
         "points fold through the centre"},
        {"plane rising above the projection point", 640, 480, 0, 1000, {-320, -240, 320, -240, -160, 0},
         "the keystone plane reaches the projection point inside the image"},
        {"0 x 0 image", 0, 0, 300, 1000, {-320, -240, 0, 0, 320, 240},
         "the image is 0 x 0: every point is corrected to (0, 0)"},
        {"image beyond the supported range", 40000, 40000, 0, 1000,
         {-20000, -20000, 20000, -20000, -20000, 20000}, "beyond the supported range"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        // Angle, shear and scale keep their defaults, so a warning can come only from the fields
        // that the case sets.
        SConfig config;
        config.nWidth = c.nWidth;
        config.nHeight = c.nHeight;
        config.nRadius = c.nRadius;
        config.nDistance = c.nDistance;
        std::copy(c.nKeystone, c.nKeystone + 6, config.nKeystone);
        folder.Write("w.ini", ParamFileText(config));
        const SToolResult result = RunTool({"check", "w.ini"});
        // A warning does not make the check fail: the parameters were all read, so the exit code
        // stays 0.
        EXPECT_EQ(result.nExitCode, 0) << c.pszName << "\n" << result;
        const std::vector<std::string> vecWarnings = WarningsOf(result.strOut, "w.ini");
        if (c.pszWarning == nullptr)
        {
            EXPECT_TRUE(vecWarnings.empty()) << c.pszName << "\n" << result;
            EXPECT_TRUE(Contains(result.strOut, "velmar check: \"w.ini\": all 15 parameters read, no warnings\n"))
                << c.pszName << "\n" << result;
            // There is no first warning to look at in this case, so the checks below must be
            // skipped.
            continue;
        }
        // This has to be an ASSERT, because the next line reads element 0. A failure ends the
        // whole test, including the cases still to come.
        ASSERT_EQ(vecWarnings.size(), 1u) << c.pszName << "\n" << result;
        EXPECT_TRUE(Contains(vecWarnings[0], c.pszWarning)) << c.pszName << "\n" << result;
        EXPECT_TRUE(Contains(result.strOut, "velmar check: \"w.ini\": all 15 parameters read, 1 warning\n"))
            << c.pszName << "\n" << result;
    }
}

// UTF-8 text (characters of the basic plane only) as UTF-16 with a
// byte-order mark.
std::string Utf16(const std::string& strUtf8, bool bBigEndian)
{
    std::string strOut = bBigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // The loop has no step of its own: each branch moves i past the one, two or three bytes it
    // used. The text must end with a complete character, since the following bytes are read
    // without a length check.
    for (std::size_t i = 0; i < strUtf8.size();)
    {
        // Where char is signed, a byte from 0x80 up would be negative and would pass the ASCII
        // test below; the cast prevents that.
        const unsigned char c = static_cast<unsigned char>(strUtf8[i]);
        unsigned nCode;
        if (c < 0x80)
        {
            nCode = c;
            i += 1;
        }
        else if (c < 0xE0)
        {
            nCode = ((c & 0x1Fu) << 6) | (strUtf8[i + 1] & 0x3Fu);
            i += 2;
        }
        else
        {
            // Four bits come from the first byte and six from each of the others. For the first
            // character of kszKeys, E5 9B BE, that is 0x5000 | 0x06C0 | 0x003E = 0x56FE.
            nCode = ((c & 0x0Fu) << 12) | ((strUtf8[i + 1] & 0x3Fu) << 6) | (strUtf8[i + 2] & 0x3Fu);
            i += 3;
        }
        const char cHigh = static_cast<char>(nCode >> 8);
        const char cLow = static_cast<char>(nCode & 0xFFu);
        // The braces build the string from two characters, so a zero byte is kept: "[" becomes 5B
        // 00 in little-endian order and 00 5B in big-endian order.
        strOut += bBigEndian ? std::string{cHigh, cLow} : std::string{cLow, cHigh};
    }
    return strOut;
}

TEST(ToolCheck, ShowsTheEncodingAndWarnsWhenItIsNotGbk)
{
    // The same parameters as UTF-8 text, with and without a byte-order mark.
    std::string strUtf8 = std::string("[") + kszSections[0] + "]\r\n";
    const char* const kszValues[15] = {"640", "480", "30", "900", "1000", "-320", "-240", "320",
                                       "-240", "-160", "120", "0", "0", "1", "1"};
    for (int i = 0; i < 15; ++i)
    {
        // The second section header must come just before index 2, the same boundary that
        // SectionOf uses.
        if (i == 2)
            strUtf8 += std::string("[") + kszSections[1] + "]\r\n";
        strUtf8 += std::string(kszKeys[i]) + "=" + kszValues[i] + "\r\n";
    }
    const struct
    {
        const char* pszName;
        // A std::string and not a C string, because the UTF-16 texts contain zero bytes, at which
        // a C string would end.
        std::string strBytes;
        const char* pszEncoding;
    } cases[] = {
        {"UTF-8", strUtf8, "UTF-8"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + strUtf8, "UTF-8 with a byte-order mark"},
        {"UTF-16LE", Utf16(strUtf8, false), "UTF-16LE with a byte-order mark"},
        {"UTF-16BE", Utf16(strUtf8, true), "UTF-16BE with a byte-order mark"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        folder.Write("u.ini", c.strBytes);
        const SToolResult result = RunTool({"check", "u.ini"});
        EXPECT_EQ(result.nExitCode, 0) << c.pszName << "\n" << result;
        // The line feed at the end matters: without it, "UTF-8" would also match the line for
        // UTF-8 with a byte-order mark.
        EXPECT_TRUE(Contains(result.strOut, std::string("Encoding: ") + c.pszEncoding + "\n"))
            << c.pszName << "\n" << result;
        // The value is found under its key, so the file was really decoded and not merely
        // recognised.
        EXPECT_TRUE(Contains(Row(result.strOut, 2), " 30 ")) << c.pszName << "\n" << result;
        const std::vector<std::string> vecWarnings = WarningsOf(result.strOut, "u.ini");
        ASSERT_EQ(vecWarnings.size(), 1u) << c.pszName << "\n" << result;
        EXPECT_TRUE(Contains(vecWarnings[0], std::string("saved as ") + c.pszEncoding +
                                                 ", not GBK: other readers of this file may not accept it"))
            << c.pszName << "\n" << result;
    }
}

TEST(ToolCheck, TheTableStaysAlignedWhateverTheValues)
{
    // Each of these texts fails to parse, so it is quoted in its row, and its length, width or
    // special characters could push the later columns out of line.
    const struct
    {
        const char* pszName;
        int nIndex;
        std::string strText;
    } cases[] = {
        {"a long value that does not parse", velmar::kSphereRadius, std::string(300, 'x')},
        {"wide characters", velmar::kRotateAngle, "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD"},
        {"control characters", velmar::kShearX, "\x1b[31m\x1b[31m\x1b[31m\x1b[31m"},
        {"a quote", velmar::kScaleX, "1\"5"},
    };
    for (const auto& c : cases)
    {
        CScratchFolder folder;
        const char* pszValues[15] = {"640", "480", "30", "900", "1000", "-320", "-240", "320",
                                     "-240", "-160", "120", "0", "0", "1", "1"};
        // The pointer stays valid while the file is written, because the string belongs to the
        // table and not to a temporary.
        pszValues[c.nIndex] = c.strText.c_str();
        folder.Write("a.ini", ParamFileText(pszValues));
        const SToolResult result = RunTool({"check", "a.ini"});
        EXPECT_EQ(result.nExitCode, 1) << c.pszName << "\n" << result;
        // The unit column starts at the same terminal column in every row:
        // the display width up to the unit's text (each unit is ASCII).
        const char* const kszUnits[15] = {"pixels", "pixels", "degrees", "pixels", "pixels",
                                          "pixels, centred", "pixels, centred", "pixels, centred",
                                          "pixels, centred", "pixels, centred", "pixels, centred",
                                          "coefficient", "coefficient", "coefficient", "coefficient"};
        std::size_t nColumn = 0;
        for (int i = 0; i < 15; ++i)
        {
            const std::string strRow = Row(result.strOut, i);
            // The search runs from the end so that text in the value column is not taken for the
            // unit. The two spaces after the unit also keep "pixels" from matching "pixels,
            // centred".
            const std::size_t nAt = strRow.rfind(std::string("  ") + kszUnits[i] + "  ");
            // Must end the test on failure: with npos as its bound, the loop below would run past
            // the end of the row.
            ASSERT_NE(nAt, std::string::npos) << c.pszName << " row " << i + 1 << ": " << strRow;
            // Columns: a character of the CJK block is two, other characters one.
            std::size_t nWidth = 0;
            for (std::size_t k = 0; k < nAt; ++k)
            {
                const unsigned char cByte = static_cast<unsigned char>(strRow[k]);
                // Bytes of the form 10xxxxxx continue a character already counted. A first byte
                // from 0xE0 up starts one of three bytes or more and counts as two columns, so the
                // ten characters of kszKeys[4] take 30 bytes but 20 columns.
                if ((cByte & 0xC0) == 0x80)
                    continue;
                nWidth += cByte >= 0xE0 ? 2 : 1;
            }
            // The first row sets the column that the other fourteen must match.
            if (i == 0)
                nColumn = nWidth;
            EXPECT_EQ(nWidth, nColumn) << c.pszName << " row " << i + 1 << "\n" << result.strOut;
        }
        // A raw escape character would reach the terminal and could change its colours, so the
        // tool must show it in some other form.
        EXPECT_EQ(result.strOut.find('\x1b'), std::string::npos) << c.pszName;
    }
}

} // namespace
