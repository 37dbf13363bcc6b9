// The tool's exact-output cases, read from the case files of tests/cli (their
// format is in tests/cli/README.md): each case runs the built tool with its
// arguments, files and standard input, and compares standard output,
// standard error and the exit code byte for byte (or finds the lines a case
// names in them), and the files it names afterwards.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Under the sanitizers, fontconfig's cache, which grid --png leaves to the
// end of the process, is no leak of the tool's. Set before any case runs
// the tool; the variable means nothing to the other builds.
const int g_nLeakOptions = setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" VELMAR_LSAN_SUPPRESSIONS, 1);

struct SFile
{
    std::string strName;
    std::string strBytes;
    bool bGbk = false;
    bool bCrlf = false;
};

// Text that a stream must hold: each line of strLines, with its line feed
// (bLineEnds) or without.
struct SHas
{
    std::string strLines;
    bool bLineEnds = true;
};

// What a case expects of standard output or error: the exact bytes, or,
// when it names lines that the stream holds, those.
struct SStream
{
    std::string strExact;
    std::vector<SHas> vecHas;
};

struct SCase
{
    std::string strWhere; // file:line of its "case:" line
    std::string strName;
    std::vector<std::string> vecArgs;
    std::vector<std::string> vecFolders;
    std::vector<SFile> vecFiles;
    std::string strIn;
    std::string strStdin;  // a file for standard input instead of strIn, if not empty
    std::string strStdout; // a file for standard output instead of a capture, if not empty
    SStream out;
    SStream err;
    std::vector<SFile> vecFilesAfter; // files and their bytes after the run
    std::vector<std::string> vecUnchanged; // files of the case that the run leaves as they were
    std::vector<std::string> vecAbsent; // names that no file may have after the run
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

// The file that a "[gbk-][crlf-]file NAME:" or "[gbk-][crlf-]file-out
// NAME:" line starts, added to the case; null for any other line.
SFile* FileOfLine(const std::string& strLine, SCase& c)
{
    if (strLine.empty() || strLine.back() != ':')
        return nullptr;
    SFile file;
    size_t nAt = 0;
    if (strLine.compare(nAt, 4, "gbk-") == 0)
    {
        file.bGbk = true;
        nAt += 4;
    }
    if (strLine.compare(nAt, 5, "crlf-") == 0)
    {
        file.bCrlf = true;
        nAt += 5;
    }
    std::vector<SFile>* pFiles = nullptr;
    if (strLine.compare(nAt, 5, "file ") == 0)
    {
        pFiles = &c.vecFiles;
        nAt += 5;
    }
    else if (strLine.compare(nAt, 9, "file-out ") == 0)
    {
        pFiles = &c.vecFilesAfter;
        nAt += 9;
    }
    else
        return nullptr;
    file.strName = strLine.substr(nAt, strLine.size() - 1 - nAt);
    pFiles->push_back(file);
    return &pFiles->back();
}

// The stream that an "out-has:", "out-has-part:", "err-has:" or
// "err-has-part:" line names, and whether its lines end where the block's
// do; null for any other line.
SStream* HasStream(const std::string& strLine, SCase& c, bool& bLineEnds)
{
    const struct
    {
        const char* pszLine;
        SStream* pStream;
        bool bLineEnds;
    } kForms[] = {
        {"out-has:", &c.out, true},
        {"out-has-part:", &c.out, false},
        {"err-has:", &c.err, true},
        {"err-has-part:", &c.err, false},
    };
    for (const auto& form : kForms)
        if (strLine == form.pszLine)
        {
            bLineEnds = form.bLineEnds;
            return form.pStream;
        }
    return nullptr;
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
        bool bLineEnds = true;
        if (SFile* pFile = FileOfLine(strLine, c))
            pBlock = &pFile->strBytes;
        else if (strLine == "in:")
            pBlock = &c.strIn;
        else if (strLine == "out:")
            pBlock = &c.out.strExact;
        else if (strLine == "err:")
            pBlock = &c.err.strExact;
        else if (SStream* pStream = HasStream(strLine, c, bLineEnds))
        {
            pStream->vecHas.push_back({"", bLineEnds});
            pBlock = &pStream->vecHas.back().strLines;
        }
        else if (StartsWith(strLine, "stdin: "))
            c.strStdin = strLine.substr(7);
        else if (StartsWith(strLine, "stdout: "))
            c.strStdout = strLine.substr(8);
        else if (StartsWith(strLine, "folder: "))
            c.vecFolders.push_back(strLine.substr(8));
        else if (StartsWith(strLine, "unchanged: "))
            c.vecUnchanged.push_back(strLine.substr(11));
        else if (StartsWith(strLine, "no-file: "))
            c.vecAbsent.push_back(strLine.substr(9));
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
    for (const SCase& c : vecCases)
        if ((!c.out.strExact.empty() && !c.out.vecHas.empty()) || (!c.err.strExact.empty() && !c.err.vecHas.empty()))
            ADD_FAILURE() << c.strWhere << ": a stream both given whole and by lines it holds";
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

// The bytes of a file of a case: its lines, with CR LF line ends if it asks
// for them, in GBK if it asks for that.
std::string BytesOf(const SFile& file)
{
    std::string strText;
    for (const char c : file.strBytes)
        strText += c == '\n' && file.bCrlf ? std::string("\r\n") : std::string(1, c);
    return file.bGbk ? ToGbk(strText) : strText;
}

// Compares a stream with what the case expects of it.
void ExpectStream(const char* pszStream, const std::string& strGot, const SStream& expected)
{
    if (expected.vecHas.empty())
    {
        EXPECT_EQ(strGot, expected.strExact) << pszStream;
        return;
    }
    for (const SHas& has : expected.vecHas)
    {
        std::istringstream lines(has.strLines);
        std::string strLine;
        while (std::getline(lines, strLine))
        {
            const std::string strText = has.bLineEnds ? strLine + "\n" : strLine;
            EXPECT_TRUE(strGot.find(strText) != std::string::npos)
                << pszStream << " lacks \"" << strText << "\" in:\n" << strGot;
        }
    }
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
        for (const std::string& strFolder : c.vecFolders)
            folder.MakeFolder(strFolder);
        for (const SFile& file : c.vecFiles)
            folder.Write(file.strName, BytesOf(file));
        const SToolResult result = RunTool(c.vecArgs, c.strIn, c.strStdout.empty() ? nullptr : c.strStdout.c_str(),
                                           c.strStdin.empty() ? nullptr : c.strStdin.c_str());
        EXPECT_EQ(result.nExitCode, c.nExit) << result;
        ExpectStream("standard output", result.strOut, c.out);
        ExpectStream("standard error", result.strErr, c.err);
        for (const SFile& file : c.vecFilesAfter)
        {
            EXPECT_TRUE(std::filesystem::is_regular_file(file.strName)) << file.strName;
            EXPECT_EQ(ReadFileBytes(file.strName), BytesOf(file)) << file.strName;
        }
        for (const std::string& strName : c.vecUnchanged)
        {
            const auto it = std::find_if(c.vecFiles.begin(), c.vecFiles.end(),
                                         [&strName](const SFile& file) { return file.strName == strName; });
            if (it == c.vecFiles.end())
                ADD_FAILURE() << "\"unchanged: " << strName << "\" names no file of the case";
            else
                EXPECT_EQ(ReadFileBytes(strName), BytesOf(*it)) << strName << " changed";
        }
        for (const std::string& strName : c.vecAbsent)
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(strName))) << strName;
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
