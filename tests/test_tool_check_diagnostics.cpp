// velmar check on what the library's load diagnostics find: keys and
// sections given twice, unknown keys and the key probably meant, values with
// text after their number, UTF-16 without a byte-order mark, and the
// --strict and --json forms that scripts use.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace
{

using nlohmann::json;

// GBK names, as the parameter file holds them.
const std::string kAcquisition = "[\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD]\r\n";
const std::string kCorrection = "[\xD0\xA3\xD5\xFD\xB2\xCE\xCA\xFD]\r\n";
const std::string kWidth = "\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8";
const std::string kHeight = "\xCD\xBC\xCF\xF1\xB8\xDF\xB6\xC8";
const std::string kRadius = "\xB1\xE4\xD0\xCE\xC7\xF2\xC3\xE6\xB0\xEB\xBE\xB6";

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// A complete file (SConfig's defaults: 640 x 480, a flat keystone plane,
// distance 1000, every stage but the keystone off) with strExtra appended.
std::string CompleteWith(const std::string& strExtra)
{
    return ParamFileText(SConfig()) + strExtra;
}

// Keys and sections given twice and unknown keys, each named with its line,
// and --strict naming the first of them: cases of tests/cli/check.cases.

TEST(ToolCheckDiagnostics, StrictMakesEveryWarningAFailure)
{
    CScratchFolder folder;
    folder.Write("clean.ini", ParamFileText(SConfig()));
    folder.Write("repeated.ini", CompleteWith(kWidth + "=1280\r\n"));
    SConfig folded;
    folded.nKeystone[4] = 0; // C at the centre: the plane reaches the projection point
    folded.nKeystone[5] = 0;
    folder.Write("folded.ini", ParamFileText(folded));
    const char* pszWithoutWidth[15] = {nullptr, "480", "0", "0", "1000", "-320", "-240", "320",
                                       "-240", "-320", "240", "0", "0", "1", "1"};
    folder.Write("missing.ini", ParamFileText(pszWithoutWidth));
    const struct
    {
        const char* pszFile;
        int nExit;
        int nStrictExit;
    } cases[] = {
        {"clean.ini", 0, 0},
        {"repeated.ini", 0, 1},
        {"folded.ini", 0, 1},
        {"missing.ini", 1, 1},
        {"absent.ini", 2, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunTool({"check", c.pszFile}).nExitCode, c.nExit) << c.pszFile;
        EXPECT_EQ(RunTool({"check", "--strict", c.pszFile}).nExitCode, c.nStrictExit) << c.pszFile;
        EXPECT_EQ(RunTool({"check", "--strict", "--json", "--file", c.pszFile}).nExitCode, c.nStrictExit)
            << c.pszFile;
    }
}

TEST(ToolCheckDiagnostics, JsonIsOneObjectWithEverythingTheListingShows)
{
    CScratchFolder folder;
    // The width with text after its number (kept at the library's 0), point
    // B's y missing (A's y, -240, taken; the scale Y then on line 16), the
    // height in the wrong section (17), an unknown key (18) and the scale Y
    // again (19).
    const char* pszValues[15] = {"640 px", "480", "1.5", "900", "1000", "-320", "-240", "320",
                                 nullptr, "-300", "230", "0", "0", "1", "2.5"};
    folder.Write("j.ini", ParamFileText(pszValues) + kHeight + "=1\r\n" + "Gain=2\r\n" +
                              "Y\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD=7\r\n");
    const SToolResult result = RunTool({"check", "--json", "j.ini"});
    EXPECT_EQ(result.nExitCode, 1) << result;
    EXPECT_EQ(result.strErr, "");
    const json doc = json::parse(result.strOut); // the whole output, nothing before or after
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["file"], "j.ini");
    EXPECT_EQ(doc["encoding"], "GBK");

    const json& params = doc["parameters"];
    EXPECT_EQ(params["width"], 0);
    EXPECT_EQ(params["height"], 480);
    EXPECT_EQ(params["rotation"], 1.5);
    EXPECT_EQ(params["sphere_radius"], 900);
    EXPECT_EQ(params["projection_distance"], 1000);
    EXPECT_EQ(params["keystone"], json::parse("[[-320, -240], [320, -240], [-300, 230]]"));
    EXPECT_EQ(params["shear"], json::parse("[0, 0]"));
    EXPECT_EQ(params["scale"], json::parse("[1, 2.5]"));

    const json& keys = doc["keys"];
    ASSERT_EQ(keys.size(), 15u);
    EXPECT_EQ(keys[0], json::parse(R"({"section": "采集参数", "key": "图像宽度", "status": "unparsable",
                                       "text": "640 px", "line": 2})"));
    EXPECT_EQ(keys[2]["status"], "read");
    EXPECT_EQ(keys[2]["text"], "1.5");
    EXPECT_EQ(keys[8], json::parse(R"({"section": "校正参数", "key": "梯形校正平面点By",
                                       "status": "missing"})"));
    EXPECT_EQ(keys[14]["key"], "Y方向缩放系数");

    EXPECT_EQ(doc["duplicates"], json::parse(R"([{"section": "校正参数", "key": "Y方向缩放系数",
                                                  "lines": [16, 19], "count": 2}])"));
    EXPECT_EQ(doc["unknown_keys"],
              json::parse(R"([{"section": "校正参数", "key": "图像高度", "line": 17, "suggestion": "图像高度"},
                              {"section": "校正参数", "key": "Gain", "line": 18, "suggestion": null}])"));
    EXPECT_EQ(doc["stages"], json::parse(R"({"rotation": true, "spherical": true, "keystone": true})"));

    std::vector<std::string> vecCodes;
    for (const json& warning : doc["warnings"])
    {
        vecCodes.push_back(warning["code"]);
        EXPECT_FALSE(warning["message"].get<std::string>().empty());
    }
    // The width kept at 0 gives an image without pixels.
    EXPECT_EQ(vecCodes, (std::vector<std::string>{"trailing-text", "keystone-from-previous", "no-pixels"}));
    EXPECT_TRUE(Contains(doc["warnings"][0]["message"], "its leading number 640")) << result;
    EXPECT_TRUE(Contains(doc["warnings"][1]["message"], "takes point A's y, -240")) << result;
}

// Text after a number, with what the Windows profile API would read: a case
// of tests/cli/check.cases.

// UTF-8 text of ASCII and two-byte or three-byte characters as UTF-16LE,
// without a byte-order mark.
std::string Utf16LeWithoutMark(const std::string& strUtf8)
{
    std::string strOut;
    for (std::size_t i = 0; i < strUtf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(strUtf8[i]);
        unsigned nCode = c;
        std::size_t nLength = 1;
        if (c >= 0xE0)
        {
            nCode = ((c & 0x0Fu) << 12) | ((strUtf8[i + 1] & 0x3Fu) << 6) | (strUtf8[i + 2] & 0x3Fu);
            nLength = 3;
        }
        else if (c >= 0xC0)
        {
            nCode = ((c & 0x1Fu) << 6) | (strUtf8[i + 1] & 0x3Fu);
            nLength = 2;
        }
        strOut += static_cast<char>(nCode & 0xFFu);
        strOut += static_cast<char>(nCode >> 8);
        i += nLength;
    }
    return strOut;
}

TEST(ToolCheckDiagnostics, Utf16WithoutAMarkIsReadOrNamedAsTheLikelyCause)
{
    CScratchFolder folder;
    // Starting with ASCII, the reader tells it by its first character.
    folder.Write("told.ini", Utf16LeWithoutMark("[采集参数]\r\n图像宽度=640\r\n"));
    const SToolResult told = RunTool({"check", "told.ini"});
    EXPECT_TRUE(Contains(told.strOut, "Encoding: UTF-16LE without a byte-order mark\n")) << told;
    EXPECT_TRUE(Contains(told.strOut, "   1  采集参数  图像宽度")) << told;
    EXPECT_TRUE(Contains(told.strOut, "velmar check: \"told.ini\": 14 of 15 parameters missing")) << told;

    // Starting with a Chinese character, it is taken for GBK; the tool says
    // why every key is missing.
    folder.Write("untold.ini", Utf16LeWithoutMark("采集参数=0\r\n[采集参数]\r\n图像宽度=640\r\n"));
    const SToolResult untold = RunTool({"check", "untold.ini"});
    EXPECT_TRUE(Contains(untold.strOut, "Encoding: GBK\n")) << untold;
    EXPECT_TRUE(Contains(untold.strOut, "velmar check: \"untold.ini\": warning: the file looks like UTF-16LE saved without "
                                        "a byte-order mark"))
        << untold;
    EXPECT_TRUE(Contains(untold.strOut, "velmar check: \"untold.ini\": 15 of 15 parameters missing")) << untold;
}

TEST(ToolCheckDiagnostics, SkippedLinesAreCountedInOneOrMany)
{
    CScratchFolder folder;
    const struct
    {
        const char* pszFile;
        std::string strText;
        const char* pszWarning;
    } cases[] = {
        {"one.ini", "a=1\r\n" + ParamFileText(SConfig()),
         "1 key line before the first section, from line 1, is ignored"},
        {"two.ini", "a=1\r\nb=2\r\n" + ParamFileText(SConfig()),
         "2 key lines before the first section, from line 1, are ignored"},
        // UTF-8: a name with a character that GBK lacks (U+1F600).
        {"emoji.ini", "\xEF\xBB\xBF[采集参数]\r\n\xF0\x9F\x98\x80=1\r\n",
         "1 name, from line 2, holds a NUL byte or a character without a GBK form and matches no key"},
        {"emojis.ini", "\xEF\xBB\xBF[采集参数]\r\n\xF0\x9F\x98\x80=1\r\n\xF0\x9F\x98\x81=2\r\n",
         "2 names, from line 2, hold a NUL byte or a character without a GBK form and match no key"},
    };
    for (const auto& c : cases)
    {
        folder.Write(c.pszFile, c.strText);
        const SToolResult result = RunTool({"check", c.pszFile});
        EXPECT_TRUE(Contains(result.strOut, std::string("velmar check: \"") + c.pszFile + "\": warning: " +
                                                c.pszWarning + "\n"))
            << result;
    }
}

} // namespace
