#include "ParamMessages.h"

#include "TextConvert.h"

#include <cstdio>

namespace velmar
{
namespace tool
{

bool LoadForCommand(const char* pszCommand, const std::string& strPath, CParamFile& file)
{
    const std::string strName = DisplayName(strPath);
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        std::fprintf(stderr, "velmar %s: %s: %s\n", pszCommand, strName.c_str(), strError.c_str());
        return false;
    }
    const int nProblems = file.ProblemCount();
    if (nProblems > 0)
        std::fprintf(stderr,
                     "velmar %s: %s: warning: %d of %d parameters missing or unreadable, the "
                     "library keeps its own values for them (see velmar check)\n",
                     pszCommand, strName.c_str(), nProblems, static_cast<int>(velmar::kParamCount));
    return true;
}

} // namespace tool
} // namespace velmar
