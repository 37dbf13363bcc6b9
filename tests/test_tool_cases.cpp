// The tool's exact-output cases, read from the case files of tests/cli (their
// format is in tests/cli/README.md): each case runs the built tool with its
// arguments, files and standard input, and compares standard output,
// standard error and the exit code byte for byte.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct SFile
{
    std::string strName;
    std::string strBytes;
    bool bGbk = false;
};

struct SCase
{
    std::string strWhere; // file:line of its "case:" line
    std::string strName;
    std::vector<std::string> vecArgs;
    std::vector<SFile> vecFiles;
    std::string strIn;
    std::string strOut;
    std::string strErr;
    int nExit = 0;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The arguments of an "args:" line; false for a quote left open or a bad
// escape.
bool SplitArgs(const std::string& strText, std::vector<std::string>& vecArgs)
{
    size_t i = 0;
    while (i < strText.size())
    {
        if (strText[i] == ' ')
        {
            ++i;
            continue;
        }
        std::string strArg;
        if (strText[i] != '"')
        {
            while (i < strText.size() && strText[i] != ' ')
                strArg += strText[i++];
            vecArgs.push_back(strArg);
            continue;
        }
        ++i;
        bool bClosed = false;
        while (i < strText.size())
        {
            const char c = strText[i++];
            if (c == '"')
            {
                bClosed = true;
                break;
            }
            if (c != '\\')
            {
                strArg += c;
                continue;
            }
            if (i >= strText.size())
                return false;
            const char cEscape = strText[i++];
            if (cEscape == '"' || cEscape == '\\')
                strArg += cEscape;
            else if (cEscape == 'x' && i + 1 < strText.size() && HexDigit(strText[i]) >= 0 &&
                     HexDigit(strText[i + 1]) >= 0)
            {
                strArg += static_cast<char>(HexDigit(strText[i]) * 16 + HexDigit(strText[i + 1]));
                i += 2;
            }
            else
                return false;
        }
        if (!bClosed)
            return false;
        vecArgs.push_back(strArg);
    }
    return true;
}

bool StartsWith(const std::string& strText, const char* pszStart)
{
    return strText.compare(0, std::char_traits<char>::length(pszStart), pszStart) == 0;
}

// The cases of one file; a line the format does not know fails the test
// (ADD_FAILURE) with its place.
std::vector<SCase> ReadCases(const std::filesystem::path& path)
{
    std::vector<SCase> vecCases;
    std::ifstream file(path, std::ios::binary);
    std::string strLine;
    int nLine = 0;
    std::string* pBlock = nullptr; // the text that "| " lines go to
    const std::string strFile = path.filename().string();
    while (std::getline(file, strLine))
    {
        ++nLine;
        const std::string strWhere = strFile + ":" + std::to_string(nLine);
        if (pBlock != nullptr && (strLine == "|" || StartsWith(strLine, "| ")))
        {
            *pBlock += (strLine.size() > 2 ? strLine.substr(2) : std::string()) + "\n";
            continue;
        }
        pBlock = nullptr;
        if (strLine.empty() || strLine[0] == '#')
            continue;
        if (StartsWith(strLine, "case: "))
        {
            vecCases.emplace_back();
            vecCases.back().strWhere = strWhere;
            vecCases.back().strName = strLine.substr(6);
            continue;
        }
        if (vecCases.empty())
        {
            ADD_FAILURE() << strWhere << ": a line before the first \"case:\"";
            continue;
        }
        SCase& c = vecCases.back();
        const bool bGbk = StartsWith(strLine, "gbk-file ");
        if ((bGbk || StartsWith(strLine, "file ")) && strLine.back() == ':')
        {
            const size_t nStart = bGbk ? 9 : 5;
            c.vecFiles.push_back({strLine.substr(nStart, strLine.size() - 1 - nStart), "", bGbk});
            pBlock = &c.vecFiles.back().strBytes;
        }
        else if (strLine == "in:")
            pBlock = &c.strIn;
        else if (strLine == "out:")
            pBlock = &c.strOut;
        else if (strLine == "err:")
            pBlock = &c.strErr;
        else if (StartsWith(strLine, "args:"))
        {
            if (!SplitArgs(strLine.substr(5), c.vecArgs))
                ADD_FAILURE() << strWhere << ": arguments with an open quote or a bad escape";
        }
        else if (StartsWith(strLine, "exit: "))
            c.nExit = std::stoi(strLine.substr(6));
        else
            ADD_FAILURE() << strWhere << ": not a line of a case: \"" << strLine << "\"";
    }
    return vecCases;
}

// UTF-8 text as GBK (code page 936), as parameter files are written.
std::string ToGbk(const std::string& strUtf8)
{
    iconv_t hConverter = iconv_open("GBK", "UTF-8");
    EXPECT_NE(hConverter, reinterpret_cast<iconv_t>(-1));
    std::string strOut(2 * strUtf8.size() + 1, '\0');
    char* pIn = const_cast<char*>(strUtf8.data());
    size_t nInLeft = strUtf8.size();
    char* pOut = &strOut[0];
    size_t nOutLeft = strOut.size();
    const size_t nDone = iconv(hConverter, &pIn, &nInLeft, &pOut, &nOutLeft);
    EXPECT_NE(nDone, static_cast<size_t>(-1)) << "not convertible to GBK: " << strUtf8;
    iconv_close(hConverter);
    strOut.resize(strOut.size() - nOutLeft);
    return strOut;
}

std::string Shown(const std::vector<std::string>& vecArgs)
{
    std::string strText;
    for (const std::string& strArg : vecArgs)
        strText += (strText.empty() ? "" : " ") + strArg;
    return strText;
}

std::vector<std::filesystem::path> CaseFiles()
{
    std::vector<std::filesystem::path> vecFiles;
    for (const auto& entry : std::filesystem::directory_iterator(VELMAR_TOOL_CASES_DIR))
        if (entry.path().extension() == ".cases")
            vecFiles.push_back(entry.path());
    std::sort(vecFiles.begin(), vecFiles.end());
    return vecFiles;
}

class ToolCases : public testing::TestWithParam<std::filesystem::path>
{
};

TEST_P(ToolCases, GiveExactlyTheirOutput)
{
    const std::vector<SCase> vecCases = ReadCases(GetParam());
    EXPECT_FALSE(vecCases.empty()) << GetParam();
    for (const SCase& c : vecCases)
    {
        SCOPED_TRACE(c.strWhere + " " + c.strName + ": velmar " + Shown(c.vecArgs));
        CScratchFolder folder;
        for (const SFile& file : c.vecFiles)
            folder.Write(file.strName, file.bGbk ? ToGbk(file.strBytes) : file.strBytes);
        const SToolResult result = RunTool(c.vecArgs, c.strIn);
        EXPECT_EQ(result.nExitCode, c.nExit) << result;
        EXPECT_EQ(result.strOut, c.strOut);
        EXPECT_EQ(result.strErr, c.strErr);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ToolCases, testing::ValuesIn(CaseFiles()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                             std::string strName = info.param.stem().string();
                             for (char& c : strName)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return strName;
                         });

} // namespace
