// velmar check: the parameter listing, what the library does with the values,
// and the warnings: the library's check report (velmar_check_report), with
// the tool's exit statuses.
#include "Commands.h"
#include "Messages.h"
#include "ParamFile.h"
#include "TextConvert.h"

#include <cstdio>
#include <string>

namespace velmar
{
namespace tool
{

int RunCheck(const SCommandLine& cmd)
{
    if (cmd.bHasFile && !cmd.vecOperands.empty())
        return UsageError("check", "one parameter file at a time: " + QuotedName(cmd.strFile) +
                                       " and " + QuotedName(cmd.vecOperands[0]));
    std::string strPath = kszParamFileName;
    if (cmd.bHasFile)
        strPath = cmd.strFile;
    if (!cmd.vecOperands.empty())
        strPath = cmd.vecOperands[0];
    const std::string strName = QuotedName(strPath);

    CParamFile file;
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        Message("check", strName + ": " + TerminalSafe(strError));
        return kExitFailure;
    }
    const uint32_t nFlags = cmd.bJson ? VELMAR_REPORT_JSON : cmd.bStrict ? VELMAR_REPORT_STRICT : 0u;
    std::string strReport;
    if (!file.Report(nFlags, strReport, strError))
    {
        Message("check", strName + ": " + strError);
        return kExitFailure;
    }
    // A failed write is reported by main, like that of every command.
    std::fputs(strReport.c_str(), stdout);
    return file.ProblemCount() > 0 || (cmd.bStrict && file.WarningCount() > 0) ? kExitProblem : kExitOk;
}

} // namespace tool
} // namespace velmar
