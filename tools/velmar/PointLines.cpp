/*
 * Reads points from the arguments or from standard input, passes them to a handler and writes the
 * results through a block buffer. Run chooses the source; both loops parse one item at a time and
 * call the CPointHandler, which answers through the Write methods of CPointLines, and these fill
 * CLineWriter. An item that does not parse goes to Reject, which counts it and writes a
 * placeholder line, so that results stay in step with the input. A failed write is remembered and
 * ends the loop after the current item. Finish flushes the buffer before the handler's own Finish
 * settles the exit status.
 */
#include "PointLines.h"

#include "CommandLine.h"
#include "Messages.h"
#include "Progress.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#ifndef _WIN32
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

// Also the limit for a line: 1048575 bytes and a newline fit in the block, while 1048576 bytes
// without a newline count as too long.
const std::size_t kInputBlock = 1u << 20;
const std::size_t kOutputBlock = 1u << 16;
// Enough messages to see the pattern; the rest are counted only.
const long long kMaxReportedLines = 100;
// The part of a bad line that its message quotes.
const std::size_t kMaxQuotedBytes = 60;
// The output for a line that gives no point: the form coordinate tools use
// for a point that failed.
const char kszFailed[] = "* *";
// With echo a result line holds the given point and the new one, so a failed line needs four
// fields to keep the columns.
const char kszFailedEcho[] = "* * * *";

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
                // The pointers lead into the buffer and hold only until the next call, which may
                // move or overwrite these bytes.
                pBegin = pData + m_nStart;
                pEnd = pNewline;
                m_nStart = static_cast<std::size_t>(pNewline - pData) + 1;
                // This newline ends the overlong line reported earlier; the bytes before it are
                // its tail and are dropped.
                if (m_bSkipping)
                {
                    m_bSkipping = false;
                    continue;
                }
                return true;
            }
            if (m_bEnd)
            {
                // Bytes left over at the end are a last line without a newline, unless they are
                // the tail of an overlong line. A read error ends the input in the same way, and
                // the caller tells the two apart with Failed.
                if (m_nStart == m_nEnd || m_bSkipping)
                    return false;
                pBegin = pData + m_nStart;
                pEnd = pData + m_nEnd;
                m_nStart = m_nEnd;
                return true;
            }
            // With m_nStart above 0 there is still room to gain, because Refill moves the kept
            // bytes to the front. Only a line that fills the block from its first byte is too
            // long.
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

    // The reason of a failed read (an errno value), or 0.
    int Error() const { return m_nError; }

private:
    // Needs free room after the move, which NextLine ensures by handling a full block first.
    // Otherwise fread would be asked for 0 bytes, return 0 and look like the end of the input.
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
            if (m_bFailed)
                m_nError = errno;
        }
    }

    std::FILE* m_pFile;
    std::vector<char> m_vecBuffer;
    std::size_t m_nStart = 0;
    std::size_t m_nEnd = 0;
    bool m_bEnd = false;
    bool m_bFailed = false;
    int m_nError = 0;
    // Set when the start of an overlong line is returned, and cleared at its newline, however many
    // blocks later that comes.
    bool m_bSkipping = false;
};

// Writes at most 11 characters at p, without a terminating zero, and returns the place after them.
// The caller has to have made room.
char* AppendInt(char* p, int nValue)
{
    // The magnitude in unsigned arithmetic, where -2147483648 has one.
    unsigned int nMagnitude = static_cast<unsigned int>(nValue);
    if (nValue < 0)
    {
        *p++ = '-';
        // For -5 the cast gave 4294967291, and 0 minus that wraps round to 5.
        nMagnitude = 0u - nMagnitude;
    }
    char szDigits[12];
    int nCount = 0;
    // The digits come out lowest first, 120 as 0, 2, 1, and are then copied backwards. The test
    // stands at the end so that 0 still gives one digit.
    do
    {
        szDigits[nCount++] = static_cast<char>('0' + nMagnitude % 10u);
        nMagnitude /= 10u;
    } while (nMagnitude != 0u);
    while (nCount > 0)
        *p++ = szDigits[--nCount];
    return p;
}

// Text over 60 bytes is cut before quoting. The last character of the quoted text then gives way
// to three dots and a closing quote, which show that more followed.
std::string Quoted(const char* pBegin, const char* pEnd, bool bTruncated)
{
    const std::size_t nLength = static_cast<std::size_t>(pEnd - pBegin);
    const bool bShortened = bTruncated || nLength > kMaxQuotedBytes;
    const std::string strText(pBegin, bShortened ? std::min(nLength, kMaxQuotedBytes) : nLength);
    const std::string strQuoted = QuotedText(strText);
    return bShortened ? strQuoted.substr(0, strQuoted.size() - 1) + "...\"" : strQuoted;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// A handler without its own RealPoint gives the failure line for each such point; this does not
// count as a rejection.
void CPointHandler::RealPoint(CPointLines& lines, long long, double, double)
{
    lines.WriteFailed();
}

CLineWriter::CLineWriter(std::FILE* pFile) : m_pFile(pFile), m_vecBuffer(kOutputBlock) {}

void CLineWriter::WriteRealPoint(const double* pInput, double dX, double dY)
{
    // Four numbers of at most 24 characters, three spaces and a newline.
    if (m_vecBuffer.size() - m_nUsed < 112)
        Flush();
    char* p = m_vecBuffer.data() + m_nUsed;
    char* const pLimit = m_vecBuffer.data() + m_vecBuffer.size();
    const double dValues[4] = {pInput != nullptr ? pInput[0] : 0.0, pInput != nullptr ? pInput[1] : 0.0, dX, dY};
    // Without an input point the loop starts at index 2, so the zeros standing in for it are not
    // written.
    for (int i = pInput != nullptr ? 0 : 2; i < 4; ++i)
    {
        // Without a precision, to_chars gives the shortest text that reads back to the same
        // double. The room reserved above is enough for it, so its error code is not looked at.
        p = std::to_chars(p, pLimit, dValues[i]).ptr;
        *p++ = i < 3 ? ' ' : '\n';
    }
    m_nUsed = static_cast<std::size_t>(p - m_vecBuffer.data());
}

void CLineWriter::WritePoint(const POINT* pInput, const POINT& pt, const char* pszMark)
{
    // Counts the space before the mark, so a mark of 2 characters gives 3; the newline is already
    // in the 48 below. A mark has to be short enough to fit in the block along with them.
    const std::size_t nMark = pszMark != nullptr ? std::strlen(pszMark) + 1 : 0;
    // Four numbers of at most 11 characters, three spaces and a newline.
    if (m_vecBuffer.size() - m_nUsed < 48 + nMark)
        Flush();
    char* p = m_vecBuffer.data() + m_nUsed;
    if (pInput != nullptr)
    {
        p = AppendInt(p, pInput->x);
        *p++ = ' ';
        p = AppendInt(p, pInput->y);
        *p++ = ' ';
    }
    p = AppendInt(p, pt.x);
    *p++ = ' ';
    p = AppendInt(p, pt.y);
    if (pszMark != nullptr)
    {
        *p++ = ' ';
        std::memcpy(p, pszMark, nMark - 1);
        p += nMark - 1;
    }
    *p++ = '\n';
    m_nUsed = static_cast<std::size_t>(p - m_vecBuffer.data());
}

void CLineWriter::WriteLine(const char* pBegin, const char* pEnd)
{
    const std::size_t nLength = static_cast<std::size_t>(pEnd - pBegin);
    if (m_vecBuffer.size() - m_nUsed < nLength + 1)
    {
        // What is buffered goes out first, or a long line written directly would overtake earlier
        // ones.
        Flush();
        if (nLength + 1 > m_vecBuffer.size())
        {
            if (std::fwrite(pBegin, 1, nLength, m_pFile) != nLength)
                Fail();
            // The text has gone straight to the stream, so the copy below has length 0 and only
            // the newline is buffered. This happens from 65536 bytes on; 65535 and a newline just
            // fit.
            pBegin = pEnd;
        }
    }
    std::memcpy(m_vecBuffer.data() + m_nUsed, pBegin, static_cast<std::size_t>(pEnd - pBegin));
    m_nUsed += static_cast<std::size_t>(pEnd - pBegin);
    m_vecBuffer[m_nUsed++] = '\n';
}

bool CLineWriter::Flush()
{
    if (m_nUsed > 0 && std::fwrite(m_vecBuffer.data(), 1, m_nUsed, m_pFile) != m_nUsed)
        Fail();
    // Emptied even after a failed write, so that the writers, which do not look at the result,
    // find room again. The return value covers earlier failures too.
    m_nUsed = 0;
    return !m_bFailed;
}

// Only the first failure is passed to NoteOutputError; more can follow before a loop checks
// Failed.
void CLineWriter::Fail()
{
    if (!m_bFailed)
        NoteOutputError();
    m_bFailed = true;
}

namespace
{

// The lines of standard input from where it stands, when it is a regular
// file (a newline ends each; a last line without one counts); 0 otherwise.
// Read with pread, so that the stream's own reading starts where it would.
unsigned long long InputLineCount()
{
#ifdef _WIN32
    // A total of 0 stands for an unknown count, as for a pipe.
    return 0;
#else
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    // Counting starts at the current position, not at 0, since part of the file may have been read
    // before this program got it.
    off_t nOffset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (nOffset < 0)
        return 0;
    std::vector<char> vecBlock(1 << 20);
    unsigned long long nLines = 0;
    // Starting with a newline makes an empty input count as 0 lines. Two lines of which the last
    // has no newline give 1 newline and 1 more, so 2.
    char cLast = '\n';
    for (;;)
    {
        const ssize_t nRead = pread(STDIN_FILENO, vecBlock.data(), vecBlock.size(), nOffset);
        if (nRead <= 0)
            break;
        const char* p = vecBlock.data();
        const char* pEnd = p + nRead;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)))) != nullptr)
        {
            ++nLines;
            ++p;
        }
        cLast = vecBlock[static_cast<std::size_t>(nRead) - 1];
        nOffset += nRead;
    }
    return nLines + (cLast != '\n' ? 1 : 0);
#endif
}

} // namespace

CPointLines::CPointLines(const char* pszCommand, bool bEcho, bool bReal)
    : m_pszCommand(pszCommand), m_bEcho(bEcho), m_bReal(bReal), m_writer(stdout)
{
}

// Operands, when there are any, are the points, and standard input is then not read.
int CPointLines::Run(const std::vector<std::string>& vecOperands, CPointHandler& handler)
{
    if (vecOperands.empty())
        return RunInput(handler);
    return RunArguments(vecOperands, handler);
}

// ptGiven reaches the output only with m_bEcho, in front of the result.
void CPointLines::WritePoint(const POINT& ptGiven, const POINT& ptResult, const char* pszMark)
{
    m_writer.WritePoint(m_bEcho ? &ptGiven : nullptr, ptResult, pszMark);
}

void CPointLines::WriteRealPoint(double dGivenX, double dGivenY, double dX, double dY)
{
    const double dGiven[2] = {dGivenX, dGivenY};
    m_writer.WriteRealPoint(m_bEcho ? dGiven : nullptr, dX, dY);
}

void CPointLines::WriteFailed()
{
    const char* psz = m_bEcho ? kszFailedEcho : kszFailed;
    m_writer.WriteLine(psz, psz + std::strlen(psz));
}

// The count makes Finish start from kExitProblem, and the failure line takes the place of the
// missing result.
void CPointLines::Reject(long long nNumber, const std::string& strWhat)
{
    ++m_nRejected;
    Report(nNumber, strWhat);
    WriteFailed();
}

// Neither counts a rejection nor writes an output line; Reject adds both. The progress display is
// cleared first so that the message does not run into it.
void CPointLines::Report(long long nNumber, const std::string& strWhat)
{
    if (m_pProgress != nullptr)
        m_pProgress->Clear();
    ++m_nReported;
    if (m_nReported <= kMaxReportedLines)
        Message(m_pszCommand, std::string(m_pszWhere) + " " + std::to_string(nNumber) + ": " + strWhat);
    // Equality rather than "greater" shows this notice once, right after the hundredth message.
    if (m_nReported == kMaxReportedLines)
        Message(m_pszCommand, "further messages are counted, not shown");
}

int CPointLines::RunArguments(const std::vector<std::string>& vecOperands, CPointHandler& handler)
{
    m_pszWhere = "argument";
    m_nTotal = vecOperands.size();
    for (std::size_t i = 0; i < vecOperands.size(); ++i)
    {
        if (m_pProgress != nullptr)
            m_pProgress->Update(i, m_nTotal);
        const std::string& strArg = vecOperands[i];
        POINT pt;
        double dX, dY;
        // The mode alone decides the parser: with m_bReal, text that fails as decimal numbers is
        // rejected without a try as integers.
        if (m_bReal && ParseRealPoint(strArg.data(), strArg.data() + strArg.size(), dX, dY))
            handler.RealPoint(*this, static_cast<long long>(i + 1), dX, dY);
        else if (m_bReal)
            Reject(static_cast<long long>(i + 1),
                   "not a point X,Y of decimal numbers: " +
                       Quoted(strArg.data(), strArg.data() + strArg.size(), false));
        else if (ParsePointArgument(strArg, pt))
            handler.Point(*this, static_cast<long long>(i + 1), pt);
        else
            Reject(static_cast<long long>(i + 1),
                   "not a point X,Y of 32-bit integers: " +
                       Quoted(strArg.data(), strArg.data() + strArg.size(), false));
        // Once output fails, further results have nowhere to go. The handler's Finish is not
        // called then.
        if (m_writer.Failed())
            return kExitFailure;
    }
    return Finish(handler, "argument", "arguments");
}

int CPointLines::RunInput(CPointHandler& handler)
{
    m_pszWhere = "line";
    // Has to come before the first read, because stdio reads ahead and would move the position
    // where the count starts. It goes through the whole file, so it is done only when progress is
    // shown.
    m_nTotal = m_pProgress != nullptr ? InputLineCount() : 0;
    CLineReader reader(stdin);
    long long nLine = 0;
    const char* pBegin;
    const char* pEnd;
    bool bTruncated;
    while (reader.NextLine(pBegin, pEnd, bTruncated))
    {
        if (m_pProgress != nullptr)
            m_pProgress->Update(static_cast<unsigned long long>(nLine), m_nTotal);
        // Blank and comment lines count too, so the number in a message is the line's place in the
        // input.
        ++nLine;
        // A byte-order mark, as editors on Windows save it, is no part of the
        // first point.
        if (nLine == 1 && pEnd - pBegin >= 3 && std::memcmp(pBegin, "\xEF\xBB\xBF", 3) == 0)
            pBegin += 3;
        // Drops the carriage return of a CRLF line end. In a truncated line the last byte is not
        // the line's end, so it stays.
        if (!bTruncated && pEnd > pBegin && pEnd[-1] == '\r')
            --pEnd;
        POINT pt;
        double dX, dY;
        // A truncated line is not parsed: its start could look like a complete point while the
        // skipped rest holds something else.
        if (!bTruncated && m_bReal && ParseRealPoint(pBegin, pEnd, dX, dY))
        {
            handler.RealPoint(*this, nLine, dX, dY);
        }
        else if (!bTruncated && !m_bReal && ParsePoint(pBegin, pEnd, pt))
        {
            handler.Point(*this, nLine, pt);
        }
        else
        {
            const char* pFirst = pBegin;
            while (pFirst < pEnd && IsBlank(*pFirst))
                ++pFirst;
            // Blank lines and lines starting with # pass through with their leading blanks, as
            // pBegin and not pFirst is written. A truncated one is rejected, since its rest is
            // gone.
            if (!bTruncated && (pFirst == pEnd || *pFirst == '#'))
                m_writer.WriteLine(pBegin, pEnd);
            else
                Reject(nLine, std::string(m_bReal ? "not a point X Y of decimal numbers: "
                                                  : "not a point X Y of 32-bit integers: ") +
                                  Quoted(pBegin, pEnd, bTruncated));
        }
        if (m_writer.Failed())
            return kExitFailure;
    }
    // Runs before the read error is looked at, so that results from the lines before the error are
    // still written. The error then replaces a status of kExitOk or kExitProblem with
    // kExitFailure.
    const int nStatus = Finish(handler, "line", "lines");
    if (nStatus == kExitFailure)
        return nStatus;
    if (reader.Failed())
    {
        const std::string strReason = reader.Error() != 0 ? std::string(": ") + std::strerror(reader.Error()) : "";
        Message(m_pszCommand, nLine == 0 ? "cannot read standard input" + strReason
                                         : "cannot read standard input after line " + std::to_string(nLine) +
                                               strReason);
        return kExitFailure;
    }
    return nStatus;
}

// Results are flushed first, and if that fails neither the summary nor the handler's Finish
// follows. Otherwise the handler gets the status so far and its return value is the final one. The
// summary reads "1 line rejected" or "3 lines rejected".
int CPointLines::Finish(CPointHandler& handler, const char* pszOne, const char* pszMany)
{
    if (m_pProgress != nullptr)
        m_pProgress->Clear();
    if (!m_writer.Flush())
        return kExitFailure;
    if (m_nRejected > 0)
        Message(m_pszCommand, std::to_string(m_nRejected) + " " + (m_nRejected == 1 ? pszOne : pszMany) +
                                  " rejected");
    return handler.Finish(m_nRejected > 0 ? kExitProblem : kExitOk);
}

} // namespace tool
} // namespace velmar
