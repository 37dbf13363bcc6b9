#include "CommandLine.h"

#include <cstring>

namespace velmar
{
namespace tool
{

namespace
{

const char kszToolUsage[] =
    "usage: velmar COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       velmar --help | --version\n"
    "\n"
    "Commands:\n"
    "  check [FILE]      list the parameters of FILE, what the library does with\n"
    "                    them, and configurations without a defined result\n"
    "  correct [X,Y ...] correct points given as arguments, or \"X Y\" lines from\n"
    "                    standard input\n"
    "  grid              draw an image grid and its correction as SVG\n"
    "\n"
    "FILE defaults to CorrectPara.ini in the current folder; correct and grid\n"
    "take it as --file FILE. The file is only read.\n"
    "\"velmar COMMAND --help\" describes a command.\n"
    "Exit status: 0 done, 1 done with problems in the file or the input,\n"
    "2 nothing done (usage, a file that cannot be opened, an output that\n"
    "cannot be written).\n";

const char kszCheckUsage[] =
    "usage: velmar check [FILE]\n"
    "       velmar check --file FILE\n"
    "\n"
    "Lists the fifteen parameters of FILE (default: CorrectPara.ini) in the order\n"
    "the library reads them: section, key, value, or \"missing\", or the text that\n"
    "does not parse. Then shows the file's encoding, which correction stages run\n"
    "and the half image diagonal, and warns where points of the image have no\n"
    "defined result.\n"
    "Exit status: 0 all fifteen parameters read, 1 any missing or unreadable,\n"
    "2 the file cannot be opened.\n";

const char kszCorrectUsage[] =
    "usage: velmar correct [--file FILE] [X,Y ...]\n"
    "\n"
    "Corrects the points X,Y given as arguments or, with none, one \"X Y\" pair a\n"
    "line from standard input, and writes one \"X Y\" line for each, in the same\n"
    "order. X and Y are 32-bit integers in image pixels. A line or argument that\n"
    "is not such a pair is reported on standard error with its number and gets\n"
    "no output line; the others are still corrected.\n"
    "Exit status: 0 all points corrected, 1 some input rejected, 2 FILE cannot be\n"
    "opened or the output cannot be written.\n";

const char kszGridUsage[] =
    "usage: velmar grid [--file FILE] [--step N] [--out OUT.svg]\n"
    "\n"
    "Writes an SVG picture of the correction to OUT.svg (default: standard\n"
    "output): the image with grid lines every N pixels (default: a tenth of the\n"
    "shorter side) in grey, the same lines after correction in colour, the image\n"
    "centre and the keystone points, and a legend with the file's name and main\n"
    "parameters.\n"
    "Exit status: 0 written, 1 the file's image size or N allow no picture,\n"
    "2 FILE cannot be opened or OUT.svg cannot be written.\n";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "--name" or "--name=value": the name part matches pszName.
bool MatchOption(const char* pszArg, const char* pszName, const char*& pszInlineValue)
{
    const std::size_t nLength = std::strlen(pszName);
    if (std::strncmp(pszArg, pszName, nLength) != 0)
        return false;
    if (pszArg[nLength] == '\0')
    {
        pszInlineValue = nullptr;
        return true;
    }
    if (pszArg[nLength] == '=')
    {
        pszInlineValue = pszArg + nLength + 1;
        return true;
    }
    return false;
}

} // namespace

ECommand FindCommand(const char* pszName)
{
    if (std::strcmp(pszName, "check") == 0)
        return kCommandCheck;
    if (std::strcmp(pszName, "correct") == 0)
        return kCommandCorrect;
    if (std::strcmp(pszName, "grid") == 0)
        return kCommandGrid;
    return kCommandNone;
}

const char* UsageText(ECommand eCommand)
{
    switch (eCommand)
    {
    case kCommandCheck: return kszCheckUsage;
    case kCommandCorrect: return kszCorrectUsage;
    case kCommandGrid: return kszGridUsage;
    default: return kszToolUsage;
    }
}

bool ParseCommandLine(int nArgc, char** ppszArgv, int nFirst, unsigned nOptions,
                      SCommandLine& cmd, std::string& strError)
{
    struct SOptionName
    {
        EOption eOption;
        const char* pszName;
    };
    const SOptionName options[] = {
        {kOptionFile, "--file"}, {kOptionStep, "--step"}, {kOptionOut, "--out"}};

    bool bOptionsEnded = false;
    for (int i = nFirst; i < nArgc; ++i)
    {
        const char* pszArg = ppszArgv[i];
        if (bOptionsEnded || pszArg[0] != '-' || pszArg[1] == '\0' || IsDigit(pszArg[1]))
        {
            cmd.vecOperands.push_back(pszArg);
            continue;
        }
        if (std::strcmp(pszArg, "--") == 0)
        {
            bOptionsEnded = true;
            continue;
        }
        if (std::strcmp(pszArg, "--help") == 0 || std::strcmp(pszArg, "-h") == 0)
        {
            cmd.bHelp = true;
            continue;
        }

        const SOptionName* pFound = nullptr;
        const char* pszValue = nullptr;
        for (const SOptionName& option : options)
            if ((nOptions & option.eOption) != 0 && MatchOption(pszArg, option.pszName, pszValue))
                pFound = &option;
        if (pFound == nullptr)
        {
            strError = std::string("unknown option ") + pszArg;
            return false;
        }
        if (pszValue == nullptr)
        {
            if (i + 1 >= nArgc)
            {
                strError = std::string("option ") + pFound->pszName + " needs a value";
                return false;
            }
            pszValue = ppszArgv[++i];
        }

        switch (pFound->eOption)
        {
        case kOptionFile:
            cmd.bHasFile = true;
            cmd.strFile = pszValue;
            break;
        case kOptionStep:
        {
            int nStep = 0;
            if (!ParseInt32(pszValue, pszValue + std::strlen(pszValue), nStep) || nStep <= 0)
            {
                strError = std::string("--step needs a positive whole number of pixels, not \"") +
                           pszValue + "\"";
                return false;
            }
            cmd.bHasStep = true;
            cmd.nStep = nStep;
            break;
        }
        case kOptionOut:
            cmd.bHasOut = true;
            cmd.strOut = pszValue;
            break;
        }
    }
    return true;
}

bool ParseInt32(const char* pBegin, const char* pEnd, int& nValue)
{
    const char* p = pBegin;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
    {
        bNegative = *p == '-';
        ++p;
    }
    if (p == pEnd)
        return false;
    // Accumulated as a magnitude in 64 bits and checked digit by digit, so that
    // any number of digits stays defined; -2147483648 has no positive twin.
    const long long nLimit = bNegative ? 2147483648LL : 2147483647LL;
    long long nMagnitude = 0;
    for (; p < pEnd; ++p)
    {
        if (!IsDigit(*p))
            return false;
        nMagnitude = nMagnitude * 10 + (*p - '0');
        if (nMagnitude > nLimit)
            return false;
    }
    nValue = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    return true;
}

bool ParsePointArgument(const std::string& strText, POINT& pt)
{
    const std::size_t nComma = strText.find(',');
    if (nComma == std::string::npos)
        return false;
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    int nX = 0;
    int nY = 0;
    if (!ParseInt32(pBegin, pBegin + nComma, nX) || !ParseInt32(pBegin + nComma + 1, pEnd, nY))
        return false;
    pt.x = nX;
    pt.y = nY;
    return true;
}

} // namespace tool
} // namespace velmar
