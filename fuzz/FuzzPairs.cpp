// Fuzzing the pairs reader of fit: the input is the PAIRS text. Whatever the
// bytes, every pair it takes is the line it names, read again here with the
// C library's own conversions, and the line numbers rise.
#include "FuzzSupport.h"
#include "Pairs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using velmar_fuzz::Require;

namespace
{

// The fields of a line as the format has them: after a BOM (first line
// only) and before a "#", split at blanks, tabs, commas and CRs.
std::vector<std::string> Fields(std::string strLine, bool bFirst)
{
    if (bFirst && strLine.compare(0, 3, "\xEF\xBB\xBF") == 0)
        strLine.erase(0, 3);
    const std::size_t nHash = strLine.find('#');
    if (nHash != std::string::npos)
        strLine.erase(nHash);
    std::vector<std::string> vecFields;
    std::size_t nStart = 0;
    while (nStart < strLine.size())
    {
        const std::size_t nEnd = strLine.find_first_of(" \t,\r", nStart);
        const std::size_t nStop = nEnd == std::string::npos ? strLine.size() : nEnd;
        if (nStop > nStart)
            vecFields.push_back(strLine.substr(nStart, nStop - nStart));
        nStart = nStop + 1;
    }
    return vecFields;
}

bool WholeLong(const std::string& strField, long long& nValue)
{
    errno = 0;
    char* pEnd = nullptr;
    nValue = std::strtoll(strField.c_str(), &pEnd, 10);
    return errno == 0 && pEnd == strField.c_str() + strField.size() && !strField.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    velmar::tool::SPairsInput input;
    // The reader's messages about bad lines go nowhere, not into the
    // fuzzer's log.
    static const int nDevNull = open("/dev/null", O_WRONLY);
    const int nSaved = dup(2);
    dup2(nDevNull, 2);
    velmar::tool::ParsePairs(strText, "fuzz", input);
    dup2(nSaved, 2);
    close(nSaved);

    Require(input.vecPairs.size() == input.vecLines.size());
    std::vector<std::string> vecLines;
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nEnd = strText.find('\n', nStart);
        vecLines.push_back(strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart));
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    std::size_t nPrevious = 0;
    for (std::size_t i = 0; i < input.vecPairs.size(); ++i)
    {
        const std::size_t nLine = input.vecLines[i];
        Require(nLine > nPrevious && nLine <= vecLines.size());
        nPrevious = nLine;
        const std::vector<std::string> vecFields = Fields(vecLines[nLine - 1], nLine == 1);
        Require(vecFields.size() == 4);
        long long nX = 0, nY = 0;
        Require(WholeLong(vecFields[0], nX) && WholeLong(vecFields[1], nY));
        Require(nX == input.vecPairs[i].x && nY == input.vecPairs[i].y);
        for (int k = 0; k < 2; ++k)
        {
            const double dValue = std::strtod(vecFields[2 + k].c_str(), nullptr);
            const double dPair = k == 0 ? input.vecPairs[i].target_x : input.vecPairs[i].target_y;
            Require(dValue == dPair && dPair >= -2147483648.0 && dPair <= 2147483647.0);
        }
    }
    return 0;
}
