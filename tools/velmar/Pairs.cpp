#include "Pairs.h"

#include "CommandOptions.h"
#include "Messages.h"

#include <sstream>

namespace velmar
{
namespace tool
{

namespace
{

// A bad line is shown up to this many bytes: a line may be megabytes long.
const std::size_t kMaxShownBytes = 200;

// Splits a line of PAIRS into its fields; false when there are not four.
bool SplitPair(const std::string& strLine, std::vector<std::string>& vecFields)
{
    vecFields.clear();
    std::string strField;
    for (char c : strLine)
    {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r')
        {
            if (!strField.empty())
                vecFields.push_back(strField);
            strField.clear();
        }
        else
            strField += c;
    }
    if (!strField.empty())
        vecFields.push_back(strField);
    return vecFields.size() == 4;
}

} // namespace

bool ParsePairs(const std::string& strText, const std::string& strName, SPairsInput& input)
{
    std::istringstream stream(strText);
    std::string strLine;
    std::size_t nLine = 0;
    int nBad = 0;
    std::vector<std::string> vecFields;
    while (std::getline(stream, strLine))
    {
        ++nLine;
        // A byte-order mark, as editors on Windows save it, is no part of the
        // first pair; nor is the CR of a CRLF line end part of any.
        if (nLine == 1 && strLine.compare(0, 3, "\xEF\xBB\xBF") == 0)
            strLine.erase(0, 3);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        const std::size_t nHash = strLine.find('#');
        if (nHash != std::string::npos)
            strLine.erase(nHash);
        if (strLine.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        velmar_pair pair = {0, 0, 0.0, 0.0};
        std::string strProblem;
        if (!SplitPair(strLine, vecFields))
            strProblem = "not four numbers X Y X' Y'";
        else if (!ParseIntText(vecFields[0], pair.x) || !ParseIntText(vecFields[1], pair.y))
            strProblem = "X and Y must be 32-bit integers";
        else if (!ParseDoubleText(vecFields[2], pair.target_x) || !ParseDoubleText(vecFields[3], pair.target_y))
            strProblem = "X' and Y' must be decimal numbers";
        else if (!(pair.target_x >= -2147483648.0 && pair.target_x <= 2147483647.0 &&
                   pair.target_y >= -2147483648.0 && pair.target_y <= 2147483647.0))
            strProblem = "X' and Y' must lie in the 32-bit range";
        if (!strProblem.empty())
        {
            if (++nBad <= 20)
                Message("fit", strName + ": line " + std::to_string(nLine) + ": " + strProblem + ": " +
                                   QuotedText(strLine.size() > kMaxShownBytes ? strLine.substr(0, kMaxShownBytes) + "..."
                                                                                : strLine));
            continue;
        }
        input.vecPairs.push_back(pair);
        input.vecLines.push_back(nLine);
    }
    if (nBad > 20)
        Message("fit", strName + ": " + std::to_string(nBad) + " lines rejected");
    return nBad == 0;
}

} // namespace tool
} // namespace velmar
