// The tool's command line: help, version, usage errors, the one form of its
// messages, and write errors on standard output.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

bool StartsWith(const std::string& strText, const std::string& strStart)
{
    return strText.compare(0, strStart.size(), strStart) == 0;
}

std::string Joined(const std::vector<std::string>& vecArgs)
{
    std::string strText;
    for (const std::string& strArg : vecArgs)
        strText += (strText.empty() ? "" : " ") + strArg;
    return strText.empty() ? "(none)" : strText;
}

TEST(ToolCli, HelpGoesToStandardOutput)
{
    const struct
    {
        std::vector<std::string> vecArgs;
        const char* pszUsage;
    } cases[] = {
        {{"--help"}, "usage: velmar COMMAND"},
        {{"-h"}, "usage: velmar COMMAND"},
        {{"check", "--help"}, "usage: velmar check [--strict] [--json] [FILE]\n       velmar check [--strict] [--json] --file FILE\n"},
        {{"correct", "--help"}, "usage: velmar correct [--file FILE] [--echo] [--strict | --continuous] [X,Y ...]\n"},
        {{"grid", "--help"}, "usage: velmar grid [--file FILE] [--step N] [--out OUT.svg] [--png OUT.png]\n"},
        // Help wins over a file that does not exist: nothing is read.
        {{"grid", "--file", "absent.ini", "--help"}, "usage: velmar grid"},
    };
    CScratchFolder folder;
    for (const auto& c : cases)
    {
        const SToolResult result = RunTool(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 0) << Joined(c.vecArgs) << "\n" << result;
        EXPECT_TRUE(StartsWith(result.strOut, c.pszUsage)) << Joined(c.vecArgs) << "\n" << result;
        EXPECT_EQ(result.strErr, "") << Joined(c.vecArgs);
    }
}

TEST(ToolCli, VersionIsTheProjectVersion)
{
    const SToolResult result = RunTool({"--version"});
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(result.strOut, std::string("velmar ") + VELMAR_EXPECTED_VERSION + "\n");
}

TEST(ToolCli, UsageErrorsGiveOneLineAndWhereTheHelpIs)
{
    const struct
    {
        std::vector<std::string> vecArgs;
        const char* pszError;
    } cases[] = {
        {{}, "velmar: no command given\nvelmar: see \"velmar --help\"\n"},
        {{"frobnicate"}, "velmar: unknown command \"frobnicate\"\nvelmar: see \"velmar --help\"\n"},
        {{"--verbose"}, "velmar: unknown option \"--verbose\"\nvelmar: see \"velmar --help\"\n"},
        {{"--version", "extra"}, "velmar: unexpected argument \"extra\"\nvelmar: see \"velmar --help\"\n"},
        {{"--help", "check"}, "velmar: unexpected argument \"check\"\nvelmar: see \"velmar --help\"\n"},
        {{"check", "--bogus"}, "velmar check: unknown option \"--bogus\"\nvelmar check: see \"velmar check --help\"\n"},
        {{"check", "--step", "3"}, "velmar check: unknown option \"--step\"\nvelmar check: see \"velmar check --help\"\n"},
        {{"check", "a.ini", "b.ini"}, "velmar check: unexpected argument \"b.ini\"\nvelmar check: see \"velmar check --help\"\n"},
        {{"check", "--file", "a.ini", "b.ini"},
         "velmar check: one parameter file at a time: \"a.ini\" and \"b.ini\"\n"
         "velmar check: see \"velmar check --help\"\n"},
        {{"correct", "--out", "x.svg"}, "velmar correct: unknown option \"--out\"\nvelmar correct: see \"velmar correct --help\"\n"},
        {{"correct", "--file"}, "velmar correct: option --file needs a value\nvelmar correct: see \"velmar correct --help\"\n"},
        {{"correct", "--file", "a.ini", "--file=b.ini"},
         "velmar correct: option --file given twice\nvelmar correct: see \"velmar correct --help\"\n"},
        {{"correct", "--echo", "--echo"}, "velmar correct: option --echo given twice\nvelmar correct: see \"velmar correct --help\"\n"},
        {{"correct", "--strict=yes"}, "velmar correct: option --strict takes no value\nvelmar correct: see \"velmar correct --help\"\n"},
        {{"grid", "--step", "0"},
         "velmar grid: option --step needs a positive whole number of pixels, not \"0\"\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"grid", "--step=-4"},
         "velmar grid: option --step needs a positive whole number of pixels, not \"-4\"\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"grid", "--step", "ten"},
         "velmar grid: option --step needs a positive whole number of pixels, not \"ten\"\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"grid", "--step", "5", "--step", "6"}, "velmar grid: option --step given twice\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"grid", "extra"}, "velmar grid: unexpected argument \"extra\"\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"invert", "--exact"}, "velmar invert: unknown option \"--exact\"\nvelmar invert: see \"velmar invert --help\"\n"},
        {{"invert", "--nearest", "--nearest"},
         "velmar invert: option --nearest given twice\nvelmar invert: see \"velmar invert --help\"\n"},
        {{"warp", "in.png"}, "velmar warp: needs IN.png and OUT.png\nvelmar warp: see \"velmar warp --help\"\n"},
        {{"warp", "a.png", "b.png", "c.png"},
         "velmar warp: unexpected argument \"c.png\"\nvelmar warp: see \"velmar warp --help\"\n"},
        {{"warp", "--nearest", "--exact", "a.png", "b.png"},
         "velmar warp: options --nearest and --exact exclude each other\nvelmar warp: see \"velmar warp --help\"\n"},
        {{"warp", "a.png", "a.png"},
         "velmar warp: \"a.png\": OUT.png would overwrite IN.png\nvelmar warp: see \"velmar warp --help\"\n"},
        {{"remap"}, "velmar remap: option --out MAPS.npz is needed\nvelmar remap: see \"velmar remap --help\"\n"},
        {{"remap", "--out", "m.npz", "extra"},
         "velmar remap: unexpected argument \"extra\"\nvelmar remap: see \"velmar remap --help\"\n"},
        {{"write"}, "velmar write: option --out OUT is needed\nvelmar write: see \"velmar write --help\"\n"},
        {{"write", "--out", "a.ini", "extra"},
         "velmar write: unexpected argument \"extra\"\nvelmar write: see \"velmar write --help\"\n"},
        {{"write", "--out", "a.ini", "--width", "1", "--width=2"},
         "velmar write: option --width given twice\nvelmar write: see \"velmar write --help\"\n"},
        {{"write", "--out", "a.ini", "--height", "1", "--width", "1\x1b"},
         "velmar write: option --width needs a 32-bit integer, not \"1\\x1B\"\nvelmar write: see \"velmar write --help\"\n"},
        {{"write", "--file", "a.ini"}, "velmar write: unknown option \"--file\"\nvelmar write: see \"velmar write --help\"\n"},
        {{"fit", "--out", "o.ini"}, "velmar fit: PAIRS is needed\nvelmar fit: see \"velmar fit --help\"\n"},
        {{"fit", "--out", "o.ini", "a.txt", "b.txt"},
         "velmar fit: unexpected argument \"b.txt\"\nvelmar fit: see \"velmar fit --help\"\n"},
        {{"fit", "--force=yes"}, "velmar fit: option --force takes no value\nvelmar fit: see \"velmar fit --help\"\n"},
        {{"fit", "a.txt", "--svg"}, "velmar fit: option --svg needs a value\nvelmar fit: see \"velmar fit --help\"\n"},
        // Echoed text cannot steer the terminal: an escape sequence, a
        // right-to-left override, a quote.
        {{"\x1b[2Jx"}, "velmar: unknown command \"\\x1B[2Jx\"\nvelmar: see \"velmar --help\"\n"},
        {{"grid", "\xE2\x80\xAE" "gvs.exe"}, "velmar grid: unexpected argument \"\\u202Egvs.exe\"\nvelmar grid: see \"velmar grid --help\"\n"},
        {{"--a\"b"}, "velmar: unknown option \"--a\\\"b\"\nvelmar: see \"velmar --help\"\n"},
    };
    CScratchFolder folder;
    for (const auto& c : cases)
    {
        const SToolResult result = RunTool(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 2) << Joined(c.vecArgs) << "\n" << result;
        EXPECT_EQ(result.strOut, "") << Joined(c.vecArgs);
        EXPECT_EQ(result.strErr, c.pszError) << Joined(c.vecArgs);
    }
}

TEST(ToolCli, AFailedWriteToStandardOutputFailsEveryCommand)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(SConfig()));
    const std::vector<std::string> cases[] = {
        {"--help"}, {"--version"}, {"check", "--help"}, {"check"}, {"correct", "1,2"},
        {"correct"}, {"grid"}, {"invert", "1,2"}, {"invert"}, {"warp", "--help"}, {"remap", "--help"},
        {"write", "--out", "w.ini", "--width", "4", "--height", "3"}, {"fit", "--help"},
    };
    for (const auto& vecArgs : cases)
    {
        const SToolResult result = RunTool(vecArgs, "1 2\n", "/dev/full");
        EXPECT_EQ(result.nExitCode, 2) << Joined(vecArgs) << "\n" << result;
        const std::string strCommand =
            vecArgs[0][0] == '-' ? std::string("velmar") : "velmar " + vecArgs[0];
        EXPECT_EQ(result.strErr, strCommand + ": cannot write standard output: No space left on device\n")
            << Joined(vecArgs);
    }
    // write reports once its file is in place: the file stays.
    EXPECT_EQ(ReadFileBytes("w.ini").compare(0, 25, "; Written by velmar write"), 0);
}

// The text after "$ velmar ARGS" in a fenced block of docs/tool.md, up to the
// end of the block.
std::string DocumentedOutput(const std::string& strDoc, const std::string& strArgs)
{
    const std::string strStart = "```\n$ velmar " + strArgs + "\n";
    const std::size_t nStart = strDoc.find(strStart);
    if (nStart == std::string::npos)
        return "(not in docs/tool.md)";
    const std::size_t nBegin = nStart + strStart.size();
    const std::size_t nEnd = strDoc.find("```\n", nBegin);
    return strDoc.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

TEST(ToolCli, TheDocumentationShowsTheHelpOfEveryCommand)
{
    std::ifstream file(VELMAR_TOOL_DOC, std::ios::binary);
    const std::string strDoc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strDoc.empty()) << VELMAR_TOOL_DOC;

    const SToolResult tool = RunTool({"--help"});
    EXPECT_EQ(DocumentedOutput(strDoc, "--help"), tool.strOut);
    // Every command that the help lists.
    std::istringstream stream(tool.strOut.substr(tool.strOut.find("Commands:\n") + 10));
    std::string strLine;
    int nCommands = 0;
    while (std::getline(stream, strLine) && !strLine.empty())
    {
        const std::string strCommand = strLine.substr(2, strLine.find(' ', 2) - 2);
        const SToolResult help = RunTool({strCommand, "--help"});
        EXPECT_EQ(DocumentedOutput(strDoc, strCommand + " --help"), help.strOut) << strCommand;
        ++nCommands;
    }
    EXPECT_GE(nCommands, 6);
}

} // namespace
