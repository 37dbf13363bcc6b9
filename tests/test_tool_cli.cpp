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

// The comparison covers at most as many characters as strStart holds. A shorter text compares
// unequal instead of throwing, since position 0 is valid even in an empty string, and an empty
// strStart matches every text.
bool StartsWith(const std::string& strText, const std::string& strStart)
{
    return strText.compare(0, strStart.size(), strStart) == 0;
}

// Labels a failed case with its arguments: {"check", "--help"} becomes "check --help". An empty
// list becomes "(none)", so that a failure of the case without arguments still shows which one it
// was.
std::string Joined(const std::vector<std::string>& vecArgs)
{
    std::string strText;
    // An empty strText marks the first argument, which therefore gets no space before it.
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

// The whole output is compared, so text added before or after the version fails the test.
// VELMAR_EXPECTED_VERSION has to be something that can be appended to a std::string.
TEST(ToolCli, VersionIsTheProjectVersion)
{
    const SToolResult result = RunTool({"--version"});
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(result.strOut, std::string("velmar ") + VELMAR_EXPECTED_VERSION + "\n");
}

// The usage errors, exact output all, are cases of tests/cli/usage.cases.

// A failed write to standard output fails every command with one line and
// status 2: cases of tests/cli/streams.cases. write reports once its file
// is in place, so the file stays.
TEST(ToolCli, WriteKeepsItsFileWhenStandardOutputFails)
{
    CScratchFolder folder;
    const std::vector<std::string> vecArgs = {"write", "--out", "w.ini", "--width", "4", "--height", "3"};
    const SToolResult result = RunTool(vecArgs, "1 2\n", "/dev/full");
    EXPECT_EQ(result.nExitCode, 2) << Joined(vecArgs) << "\n" << result;
    EXPECT_EQ(result.strErr, "velmar write: cannot write standard output: No space left on device\n")
        << Joined(vecArgs);
    EXPECT_EQ(ReadFileBytes("w.ini").compare(0, 25, "; Written by velmar write"), 0);
}

// The text after "$ velmar ARGS" in a fenced block of docs/tool.md, up to the
// end of the block.
std::string DocumentedOutput(const std::string& strDoc, const std::string& strArgs)
{
    // The fence and the line break belong to the search text, so only a command on the first line
    // of a block matches, and only with exactly these arguments: "--help" does not find the block
    // of "check --help".
    const std::string strStart = "```\n$ velmar " + strArgs + "\n";
    const std::size_t nStart = strDoc.find(strStart);
    // The returned text differs from any help output, so the caller's comparison fails and its
    // message gives the reason.
    if (nStart == std::string::npos)
        return "(not in docs/tool.md)";
    // For "--help" the search text has 20 characters, so the output begins 20 after the opening
    // fence.
    const std::size_t nBegin = nStart + strStart.size();
    // The line break before the closing fence stays in the result, matching the one that ends the
    // tool's own output. Without a closing fence the rest of the document is returned.
    const std::size_t nEnd = strDoc.find("```\n", nBegin);
    return strDoc.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

// The commands are taken from the tool's own help, so a new one is covered without a change here,
// but fails until the document has a block with its exact help text.
TEST(ToolCli, TheDocumentationShowsTheHelpOfEveryCommand)
{
    // Binary mode keeps the line ends as stored, since the comparison is byte for byte.
    std::ifstream file(VELMAR_TOOL_DOC, std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function instead of a string.
    const std::string strDoc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also yields an empty string. The test stops here and shows the
    // path, rather than failing once for each command.
    ASSERT_FALSE(strDoc.empty()) << VELMAR_TOOL_DOC;

    const SToolResult tool = RunTool({"--help"});
    EXPECT_EQ(DocumentedOutput(strDoc, "--help"), tool.strOut);
    // Every command that the help lists.
    std::istringstream stream(tool.strOut.substr(tool.strOut.find("Commands:\n") + 10));
    std::string strLine;
    int nCommands = 0;
    // The list of commands ends at the first blank line or at the end of the help.
    while (std::getline(stream, strLine) && !strLine.empty())
    {
        // A command's line is indented by two spaces and its name ends at the next space. For "
        // check  ..." that space is at position 7, and 7 - 2 gives the 5 characters of "check".
        const std::string strCommand = strLine.substr(2, strLine.find(' ', 2) - 2);
        const SToolResult help = RunTool({strCommand, "--help"});
        EXPECT_EQ(DocumentedOutput(strDoc, strCommand + " --help"), help.strOut) << strCommand;
        ++nCommands;
    }
    // Guards against a list that was not found or has a new layout: the loop would then compare
    // few commands or none, and the test would pass without checking anything.
    EXPECT_GE(nCommands, 6);
}

} // namespace
