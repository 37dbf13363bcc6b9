// velmar correct: points from the arguments or from standard input, corrected
// by the library, one output line for every argument or input line (the line
// handling of PointLines.h).
#include "Commands.h"
#include "Messages.h"
#include "ParamMessages.h"
#include "PointLines.h"

#include <string>

namespace velmar
{
namespace tool
{

namespace
{

std::string PointText(const POINT& pt)
{
    return "(" + std::to_string(pt.x) + ", " + std::to_string(pt.y) + ")";
}

// The points of one run: the correction, which also tells whether a stage
// saturated, and the count of those that decides the exit status with
// --strict.
class CCorrection : public CPointHandler
{
public:
    CCorrection(const SCommandLine& cmd, CParamFile& file)
        : m_velmar(file.Corrector()), m_bStrict(cmd.bStrict)
    {
    }

    void Point(CPointLines& lines, long long nNumber, const POINT& pt) override
    {
        bool bSaturated = false;
        const POINT corrected = m_velmar.CoordCorrectTraced(pt, bSaturated);
        if (bSaturated)
        {
            ++m_nSaturated;
            lines.Report(nNumber, PointText(pt) + " met the 32-bit limits in a stage and came out as " +
                                      PointText(corrected) +
                                      (m_bStrict ? ", rejected (--strict)" : ", which is not its true result"));
            if (m_bStrict)
            {
                lines.WriteFailed();
                return;
            }
        }
        lines.WritePoint(pt, corrected);
    }

    int Finish(int nStatus) override
    {
        if (m_nSaturated > 0)
            Message("correct", std::to_string(m_nSaturated) +
                                   (m_nSaturated == 1 ? " result" : " results") +
                                   " saturated at the 32-bit limits");
        return m_bStrict && m_nSaturated > 0 ? kExitProblem : nStatus;
    }

private:
    CCorrector m_velmar;
    bool m_bStrict;
    long long m_nSaturated = 0;
};

// --continuous: decimal points through the chain without truncation
// (velmar_correct_continuous), the forward of velmar invert's continuous
// inverse and of the maps of remap.
class CContinuousCorrection : public CPointHandler
{
public:
    explicit CContinuousCorrection(const velmar_handle* pHandle) : m_pHandle(pHandle) {}

    void Point(CPointLines& lines, long long, const POINT&) override { lines.WriteFailed(); }

    void RealPoint(CPointLines& lines, long long nNumber, double dX, double dY) override
    {
        double dOutX = 0.0, dOutY = 0.0;
        if (velmar_correct_continuous(m_pHandle, dX, dY, &dOutX, &dOutY) != VELMAR_OK)
        {
            ++m_nUndefined;
            lines.Report(nNumber, "the chain without truncation has no value there (the keystone plane "
                                  "reaches the projection point)");
            lines.WriteFailed();
            return;
        }
        lines.WriteRealPoint(dX, dY, dOutX, dOutY);
    }

    int Finish(int nStatus) override
    {
        if (m_nUndefined > 0)
            Message("correct", std::to_string(m_nUndefined) + (m_nUndefined == 1 ? " point has" : " points have") +
                                   " no continuous result");
        return m_nUndefined > 0 ? kExitProblem : nStatus;
    }

private:
    const velmar_handle* m_pHandle;
    long long m_nUndefined = 0;
};

} // namespace

int RunCorrect(const SCommandLine& cmd)
{
    if (cmd.bContinuous && cmd.bStrict)
        return UsageError("correct", "options --continuous and --strict exclude each other: nothing "
                                     "saturates without truncation");
    CParamFile file;
    if (!LoadForCommand("correct", cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName), file))
        return kExitFailure;
    if (cmd.bContinuous)
    {
        CContinuousCorrection correction(file.Handle());
        CPointLines lines("correct", cmd.bEcho, true);
        return lines.Run(cmd.vecOperands, correction);
    }
    CCorrection correction(cmd, file);
    CPointLines lines("correct", cmd.bEcho);
    return lines.Run(cmd.vecOperands, correction);
}

} // namespace tool
} // namespace velmar
