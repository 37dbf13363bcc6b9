// The line handling of the commands that take points and give one point for
// each (correct, invert): the points come as arguments or, with none, one a
// line on standard input, and each argument or input line gets exactly one
// output line, so that the output lines up with the input.
//
// Standard input may hold millions of lines, so it is read in large blocks
// and parsed in place, and the output is formatted by hand into a block that
// is written when full; no stream synchronisation, no locale, no allocation
// per line.
#ifndef VELMAR_TOOL_POINT_LINES_H
#define VELMAR_TOOL_POINT_LINES_H

#include "VelmarPoint.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

class CPointLines;
class CProgress;

// What a command does with each point that it is given.
class CPointHandler
{
public:
    virtual ~CPointHandler() = default;

    // Writes exactly one output line for pt, the point of argument or input
    // line nNumber, through lines (WritePoint, WriteFailed or Reject).
    virtual void Point(CPointLines& lines, long long nNumber, const POINT& pt) = 0;

    // The same for a point of decimal numbers, for the lines of a command
    // that reads them (CPointLines with bReal).
    virtual void RealPoint(CPointLines& lines, long long nNumber, double dX, double dY);

    // Called once every point is written and the count of rejected input is
    // reported: writes the command's own closing messages and returns the
    // exit status, given nStatus (kExitOk, or kExitProblem when input was
    // rejected).
    virtual int Finish(int nStatus) { return nStatus; }
};

// Output lines into a block that goes out when it is full. A failed write is
// kept for the report of main (NoteOutputError).
class CLineWriter
{
public:
    explicit CLineWriter(std::FILE* pFile);

    // "X Y", or "X Y X' Y'" with pInput before it; pszMark, when not null,
    // follows after a blank.
    void WritePoint(const POINT* pInput, const POINT& pt, const char* pszMark = nullptr);

    // The same for decimal numbers, each in the shortest form that reads
    // back as the same double.
    void WriteRealPoint(const double* pInput, double dX, double dY);

    // The bytes as they stand, then a newline.
    void WriteLine(const char* pBegin, const char* pEnd);

    // Writes the block. False once anything could not be written.
    bool Flush();

    bool Failed() const { return m_bFailed; }

private:
    void Fail();

    std::FILE* m_pFile;
    std::vector<char> m_vecBuffer;
    std::size_t m_nUsed = 0;
    bool m_bFailed = false;
};

class CPointLines
{
public:
    // pszCommand names the command in messages; with bEcho each point's
    // line carries the point given before its result. With bReal the points
    // are decimal numbers (ParseRealPoint), handed to RealPoint.
    CPointLines(const char* pszCommand, bool bEcho, bool bReal = false);

    // Hands handler the points of vecOperands or, when there are none, of
    // standard input, and writes the output line of everything else: a
    // blank or "#" comment line as it is (input only), "* *" for what is not
    // a point ("X Y", "X,Y" or X and Y separated by a tab, 32-bit integers),
    // with a message that gives its number. A byte-order mark before the
    // first line and a CR before a newline are no part of the line. Returns
    // the exit status of handler.Finish, or kExitFailure when standard
    // output could not be written (the report is left to main) or standard
    // input could not be read.
    int Run(const std::vector<std::string>& vecOperands, CPointHandler& handler);

    // The output line of a point: its result, after the point given with
    // --echo.
    void WritePoint(const POINT& ptGiven, const POINT& ptResult, const char* pszMark = nullptr);

    // The output line of a point of decimal numbers.
    void WriteRealPoint(double dGivenX, double dGivenY, double dX, double dY);

    // "* *" ("* * * *" with --echo) for a point that has no result; not
    // counted as rejected input.
    void WriteFailed();

    // "* *" for input that is refused, counted and reported with its number.
    void Reject(long long nNumber, const std::string& strWhat);

    // A message about the argument or line nNumber; after 100 of them the
    // rest are counted only.
    void Report(long long nNumber, const std::string& strWhat);

    // Shows the share of the arguments, or of the lines of standard input,
    // done so far on pProgress, which is cleared before each message. The
    // lines are counted beforehand only where standard input is a regular
    // file; from a pipe nothing is shown.
    void ShowProgress(CProgress* pProgress) { m_pProgress = pProgress; }

private:
    int RunArguments(const std::vector<std::string>& vecOperands, CPointHandler& handler);
    int RunInput(CPointHandler& handler);
    int Finish(CPointHandler& handler, const char* pszOne, const char* pszMany);

    const char* m_pszCommand;
    bool m_bEcho;
    bool m_bReal;
    const char* m_pszWhere = "line";
    CLineWriter m_writer;
    long long m_nReported = 0;
    long long m_nRejected = 0;
    CProgress* m_pProgress = nullptr;
    unsigned long long m_nTotal = 0;
};

} // namespace tool
} // namespace velmar

#endif
