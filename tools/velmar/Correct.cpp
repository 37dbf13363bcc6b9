// velmar correct: points from the arguments or from standard input, corrected
// by the library, written as "X Y" lines.
//
// Standard input may hold millions of lines, so it is read in large blocks
// and parsed in place, and the output is formatted by hand into a block that
// is written when full; no stream synchronisation, no locale, no allocation
// per line.
#include "Commands.h"
#include "ParamMessages.h"
#include "TextConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

namespace
{

const std::size_t kInputBlock = 1u << 20;
const std::size_t kOutputBlock = 1u << 16;
// Enough bad lines to see the pattern; the rest are counted only.
const long long kMaxReportedLines = 100;
// The part of a bad line that its message quotes.
const std::size_t kMaxQuotedBytes = 60;

// Lines of a stream, read in blocks. A line longer than the block is returned
// as its first block's worth with bTruncated set, and its rest is skipped.
class CLineReader
{
public:
    explicit CLineReader(std::FILE* pFile) : m_pFile(pFile), m_vecBuffer(kInputBlock) {}

    // The next line without its newline, or false at the end of the input.
    bool NextLine(const char*& pBegin, const char*& pEnd, bool& bTruncated)
    {
        bTruncated = false;
        for (;;)
        {
            char* pData = m_vecBuffer.data();
            char* pNewline = static_cast<char*>(
                std::memchr(pData + m_nStart, '\n', m_nEnd - m_nStart));
            if (pNewline != nullptr)
            {
                pBegin = pData + m_nStart;
                pEnd = pNewline;
                m_nStart = static_cast<std::size_t>(pNewline - pData) + 1;
                if (m_bSkipping)
                {
                    m_bSkipping = false;
                    continue;
                }
                return true;
            }
            if (m_bEnd)
            {
                if (m_nStart == m_nEnd || m_bSkipping)
                    return false;
                pBegin = pData + m_nStart;
                pEnd = pData + m_nEnd;
                m_nStart = m_nEnd;
                return true;
            }
            if (m_nStart == 0 && m_nEnd == m_vecBuffer.size())
            {
                // A full block without a newline: report it once, skip the rest.
                pBegin = pData;
                pEnd = pData + m_nEnd;
                m_nStart = m_nEnd;
                if (m_bSkipping)
                    continue;
                m_bSkipping = true;
                bTruncated = true;
                return true;
            }
            Refill();
        }
    }

    bool Failed() const { return m_bFailed; }

private:
    void Refill()
    {
        const std::size_t nKept = m_nEnd - m_nStart;
        if (nKept > 0 && m_nStart > 0)
            std::memmove(m_vecBuffer.data(), m_vecBuffer.data() + m_nStart, nKept);
        m_nStart = 0;
        m_nEnd = nKept;
        const std::size_t nRead =
            std::fread(m_vecBuffer.data() + m_nEnd, 1, m_vecBuffer.size() - m_nEnd, m_pFile);
        m_nEnd += nRead;
        if (nRead == 0)
        {
            m_bEnd = true;
            m_bFailed = std::ferror(m_pFile) != 0;
        }
    }

    std::FILE* m_pFile;
    std::vector<char> m_vecBuffer;
    std::size_t m_nStart = 0;
    std::size_t m_nEnd = 0;
    bool m_bEnd = false;
    bool m_bFailed = false;
    bool m_bSkipping = false;
};

// "X Y\n" lines into a block that goes out when it is full.
class CPointWriter
{
public:
    explicit CPointWriter(std::FILE* pFile) : m_pFile(pFile), m_vecBuffer(kOutputBlock) {}

    void Write(const POINT& pt)
    {
        // Two numbers of at most 11 characters, a space and a newline.
        if (m_vecBuffer.size() - m_nUsed < 24)
            Flush();
        char* p = m_vecBuffer.data() + m_nUsed;
        p = AppendInt(p, pt.x);
        *p++ = ' ';
        p = AppendInt(p, pt.y);
        *p++ = '\n';
        m_nUsed = static_cast<std::size_t>(p - m_vecBuffer.data());
    }

    // False when anything could not be written.
    bool Flush()
    {
        if (m_nUsed > 0 && std::fwrite(m_vecBuffer.data(), 1, m_nUsed, m_pFile) != m_nUsed)
            m_bFailed = true;
        m_nUsed = 0;
        if (std::fflush(m_pFile) != 0)
            m_bFailed = true;
        return !m_bFailed;
    }

private:
    static char* AppendInt(char* p, int nValue)
    {
        // The magnitude in unsigned arithmetic, where -2147483648 has one.
        unsigned int nMagnitude = static_cast<unsigned int>(nValue);
        if (nValue < 0)
        {
            *p++ = '-';
            nMagnitude = 0u - nMagnitude;
        }
        char szDigits[12];
        int nCount = 0;
        do
        {
            szDigits[nCount++] = static_cast<char>('0' + nMagnitude % 10u);
            nMagnitude /= 10u;
        } while (nMagnitude != 0u);
        while (nCount > 0)
            *p++ = szDigits[--nCount];
        return p;
    }

    std::FILE* m_pFile;
    std::vector<char> m_vecBuffer;
    std::size_t m_nUsed = 0;
    bool m_bFailed = false;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// "X Y": two 32-bit integers separated by blanks, blanks around them allowed
// (a CR before the newline included).
bool ParsePointLine(const char* pBegin, const char* pEnd, POINT& pt)
{
    while (pBegin < pEnd && IsBlank(*pBegin))
        ++pBegin;
    while (pEnd > pBegin && IsBlank(pEnd[-1]))
        --pEnd;
    const char* pFirstEnd = pBegin;
    while (pFirstEnd < pEnd && !IsBlank(*pFirstEnd))
        ++pFirstEnd;
    const char* pSecond = pFirstEnd;
    while (pSecond < pEnd && IsBlank(*pSecond))
        ++pSecond;
    if (pSecond == pFirstEnd)
        return false;
    int nX = 0;
    int nY = 0;
    if (!ParseInt32(pBegin, pFirstEnd, nX) || !ParseInt32(pSecond, pEnd, nY))
        return false;
    pt.x = nX;
    pt.y = nY;
    return true;
}

std::string Quoted(const char* pBegin, const char* pEnd, bool bTruncated)
{
    const std::size_t nLength = static_cast<std::size_t>(pEnd - pBegin);
    const bool bShortened = bTruncated || nLength > kMaxQuotedBytes;
    const std::string strText(pBegin, bShortened ? std::min(nLength, kMaxQuotedBytes) : nLength);
    return "\"" + TerminalSafe(strText) + (bShortened ? "...\"" : "\"");
}

class CRejects
{
public:
    void Report(const char* pszWhere, long long nNumber, const std::string& strWhat)
    {
        ++m_nCount;
        if (m_nCount <= kMaxReportedLines)
            std::fprintf(stderr, "velmar correct: %s %lld: %s\n", pszWhere, nNumber, strWhat.c_str());
        if (m_nCount == kMaxReportedLines)
            std::fprintf(stderr, "velmar correct: further rejects are counted, not shown\n");
    }

    // The closing count, and the exit status it gives.
    int Finish(const char* pszOne, const char* pszMany) const
    {
        if (m_nCount == 0)
            return kExitOk;
        std::fprintf(stderr, "velmar correct: %lld %s rejected\n", m_nCount,
                     m_nCount == 1 ? pszOne : pszMany);
        return kExitProblem;
    }

private:
    long long m_nCount = 0;
};

int CorrectArguments(const SCommandLine& cmd, CVelmar& velmar, CPointWriter& writer)
{
    CRejects rejects;
    for (std::size_t i = 0; i < cmd.vecOperands.size(); ++i)
    {
        const std::string& strArg = cmd.vecOperands[i];
        POINT pt;
        if (ParsePointArgument(strArg, pt))
            writer.Write(velmar.CoordCorrect(pt));
        else
            rejects.Report("argument", static_cast<long long>(i + 1),
                           "not a point X,Y of 32-bit integers: " +
                               Quoted(strArg.data(), strArg.data() + strArg.size(), false));
    }
    if (!writer.Flush())
    {
        std::fprintf(stderr, "velmar correct: cannot write the output\n");
        return kExitFailure;
    }
    return rejects.Finish("argument", "arguments");
}

int CorrectInput(CVelmar& velmar, CPointWriter& writer)
{
    CLineReader reader(stdin);
    CRejects rejects;
    long long nLine = 0;
    const char* pBegin;
    const char* pEnd;
    bool bTruncated;
    while (reader.NextLine(pBegin, pEnd, bTruncated))
    {
        ++nLine;
        POINT pt;
        if (!bTruncated && ParsePointLine(pBegin, pEnd, pt))
            writer.Write(velmar.CoordCorrect(pt));
        else
            rejects.Report("line", nLine, "not two 32-bit integers X Y: " + Quoted(pBegin, pEnd, bTruncated));
    }
    if (!writer.Flush())
    {
        std::fprintf(stderr, "velmar correct: cannot write the output\n");
        return kExitFailure;
    }
    if (reader.Failed())
    {
        std::fprintf(stderr, "velmar correct: cannot read standard input after line %lld\n", nLine);
        return kExitFailure;
    }
    return rejects.Finish("line", "lines");
}

} // namespace

int RunCorrect(const SCommandLine& cmd)
{
    CParamFile file;
    if (!LoadForCommand("correct", cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName), file))
        return kExitFailure;
    CPointWriter writer(stdout);
    if (cmd.vecOperands.empty())
        return CorrectInput(file.Corrector(), writer);
    return CorrectArguments(cmd, file.Corrector(), writer);
}

} // namespace tool
} // namespace velmar
