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

} // namespace

int RunCorrect(const SCommandLine& cmd)
{
    CParamFile file;
    if (!LoadForCommand("correct", cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName), file))
        return kExitFailure;
    CCorrection correction(cmd, file);
    CPointLines lines("correct", cmd.bEcho);
    return lines.Run(cmd.vecOperands, correction);
}

} // namespace tool
} // namespace velmar
