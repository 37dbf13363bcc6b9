// The tool's command line: help, version, and usage errors.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

bool StartsWith(const std::string& strText, const std::string& strStart)
{
    return strText.compare(0, strStart.size(), strStart) == 0;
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
        {{"check", "--help"}, "usage: velmar check [FILE]"},
        {{"correct", "--help"}, "usage: velmar correct [--file FILE] [X,Y ...]"},
        {{"grid", "--help"}, "usage: velmar grid [--file FILE] [--step N] [--out OUT.svg]"},
        // Help wins over a file that does not exist: nothing is read.
        {{"grid", "--file", "absent.ini", "--help"}, "usage: velmar grid"},
    };
    CScratchFolder folder;
    for (const auto& c : cases)
    {
        const SToolResult result = RunTool(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 0) << c.vecArgs[0] << "\n" << result;
        EXPECT_TRUE(StartsWith(result.strOut, c.pszUsage)) << c.vecArgs[0] << "\n" << result;
        EXPECT_EQ(result.strErr, "") << c.vecArgs[0];
    }
}

TEST(ToolCli, VersionIsTheProjectVersion)
{
    const SToolResult result = RunTool({"--version"});
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(result.strOut, std::string("velmar ") + VELMAR_EXPECTED_VERSION + "\n");
}

TEST(ToolCli, UsageErrorsGiveOneLineAndTheUsage)
{
    const struct
    {
        std::vector<std::string> vecArgs;
        const char* pszError;
        const char* pszUsage;
    } cases[] = {
        {{}, "velmar: no command given\n", "usage: velmar COMMAND"},
        {{"frobnicate"}, "velmar: unknown command frobnicate\n", "usage: velmar COMMAND"},
        {{"--verbose"}, "velmar: unknown option --verbose\n", "usage: velmar COMMAND"},
        {{"check", "--bogus"}, "velmar: unknown option --bogus\n", "usage: velmar check"},
        {{"check", "--step", "3"}, "velmar: unknown option --step\n", "usage: velmar check"},
        {{"correct", "--out", "x.svg"}, "velmar: unknown option --out\n", "usage: velmar correct"},
        {{"correct", "--file"}, "velmar: option --file needs a value\n", "usage: velmar correct"},
        {{"grid", "--step", "0"}, "velmar: --step needs a positive whole number of pixels, not \"0\"\n",
         "usage: velmar grid"},
        {{"grid", "--step=-4"}, "velmar: --step needs a positive whole number of pixels, not \"-4\"\n",
         "usage: velmar grid"},
        {{"grid", "--step", "ten"}, "velmar: --step needs a positive whole number of pixels, not \"ten\"\n",
         "usage: velmar grid"},
        {{"grid", "extra"}, "velmar grid: unexpected argument extra\n", "usage: velmar grid"},
        {{"check", "a.ini", "b.ini"}, "velmar check: one parameter file at a time\n", "usage: velmar check"},
    };
    CScratchFolder folder;
    for (const auto& c : cases)
    {
        const std::string strName = c.vecArgs.empty() ? "(none)" : c.vecArgs.back();
        const SToolResult result = RunTool(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 2) << strName << "\n" << result;
        EXPECT_EQ(result.strOut, "") << strName;
        EXPECT_TRUE(StartsWith(result.strErr, std::string(c.pszError) + c.pszUsage))
            << strName << "\n" << result;
    }
}

} // namespace
