#include "ParamMessages.h"

#include "Messages.h"
#include "TextConvert.h"

namespace velmar
{
namespace tool
{

bool LoadForCommand(const char* pszCommand, const std::string& strPath, CParamFile& file)
{
    const std::string strName = QuotedName(strPath);
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        // The reason may name a folder of the system: safe for the terminal too.
        Message(pszCommand, strName + ": " + TerminalSafe(strError));
        return false;
    }
    const int nProblems = file.ProblemCount();
    if (nProblems > 0)
        Message(pszCommand, strName + ": warning: " + std::to_string(nProblems) + " of " +
                                std::to_string(static_cast<int>(velmar::kParamCount)) +
                                " parameters missing or unreadable, the library keeps its own "
                                "values for them (see velmar check)");
    return true;
}

} // namespace tool
} // namespace velmar
