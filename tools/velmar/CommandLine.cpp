/*
 * Holds the tool's command table and turns raw argument strings into an SCommandLine. FindCommand
 * picks a table entry, and ParseCommandLine then walks the arguments once from left to right,
 * trying the shared options that the entry accepts, then the entry's own option table, and keeping
 * the rest as operands. Results go into the caller's SCommandLine as they are found, so after a
 * false return it still holds what came before the error. The number and point parsers work on
 * half-open character ranges, need no terminator, and write their outputs on success alone.
 */
#include "CommandLine.h"

#include "Commands.h"
#include "InverseCommands.h"
#include "Messages.h"
#include "WriteFit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmar
{
namespace tool
{

namespace
{

const char kszCheckUsage[] =
    "usage: velmar check [--strict] [--json] [FILE]\n"
    "       velmar check [--strict] [--json] --file FILE\n"
    "\n"
    "Lists the fifteen parameters of FILE (default: CorrectPara.ini) in the order\n"
    "the library reads them: section, key, value (or \"missing\", or the text that\n"
    "does not parse, with the value the library uses instead), unit, meaning.\n"
    "Then shows the file's encoding and what each correction stage does with\n"
    "the values, and warns about keys or sections given twice, keys the library\n"
    "does not read (with the key probably meant), and where the library's result\n"
    "may not be what was meant: a stage that leaves points where they are,\n"
    "points beyond the sphere radius, a keystone plane that reaches the\n"
    "projection point.\n"
    "  --strict  any warning makes the exit status 1 as well, and a last line\n"
    "            names the first problem (with its line) as strict loading does\n"
    "  --json    one JSON object on standard output, nothing else\n"
    "Exit status: 0 all fifteen parameters read, 1 any missing or unreadable\n"
    "(with --strict: or any warning), 2 the file cannot be opened or the output\n"
    "cannot be written.\n";

// The table lets --strict and --continuous through together; RunCorrect is what refuses the pair,
// after parsing.
const char kszCorrectUsage[] =
    "usage: velmar correct [--file FILE] [--echo] [--strict | --continuous] [X,Y ...]\n"
    "\n"
    "Corrects the points given as arguments or, with none, one point a line from\n"
    "standard input, and writes one line for each argument or input line, in the\n"
    "same order: the corrected point \"X Y\"; a blank or \"#\" comment line as it\n"
    "is; \"* *\" for a line that is not a point, which is reported on standard\n"
    "error with its number. A point is \"X Y\", \"X,Y\" or X and Y separated by a\n"
    "tab: 32-bit integers in image pixels. A result that saturated at the\n"
    "32-bit limits is reported on standard error.\n"
    "  --file FILE  the parameter file (default: CorrectPara.ini)\n"
    "  --echo       write \"X Y X' Y'\": each point before its corrected point\n"
    "  --strict     a saturated result is an error: written as \"* *\"\n"
    "  --continuous the chain without truncation (the stages' formulas in double\n"
    "               precision), which velmar invert's continuous inverse, remap\n"
    "               and warp undo: points are decimal numbers (\"12.5 -3e-2\"),\n"
    "               and so are the results, each in the shortest form that reads\n"
    "               back as the same double; a point where the chain has no\n"
    "               value gets \"* *\" and a message. It lies up to about 3 pixels\n"
    "               from the library's own integer results (docs/tool.md)\n"
    "Exit status: 0 every point corrected, 1 some input rejected (with --strict,\n"
    "or a result saturated; with --continuous, a point without a value), 2 FILE\n"
    "cannot be opened or the output cannot be written.\n";

const char kszGridUsage[] =
    "usage: velmar grid [--file FILE] [--step N] [--out OUT.svg] [--png OUT.png]\n"
    "\n"
    "Draws the image with grid lines every N pixels in grey, the same lines\n"
    "after correction in colour, pixel axes along the image edges, the largest\n"
    "displacement, the image centre and the keystone points, and a legend with\n"
    "the file's name, its parameters and the warnings of velmar check.\n"
    "  --file FILE    the parameter file (default: CorrectPara.ini)\n"
    "  --step N       grid lines every N pixels (default: a tenth of the shorter\n"
    "                 side)\n"
    "  --out OUT.svg  write the picture as SVG to OUT.svg (default: standard\n"
    "                 output, unless --png is given)\n"
    "  --png OUT.png  write the same picture as a PNG image to OUT.png\n"
    "Exit status: 0 written, 1 the file's image size or N allow no picture,\n"
    "2 FILE cannot be opened or an output cannot be written.\n";

// ToolUsage puts one line per entry of kCommands between this text and kszToolUsageEnd, so a new
// command needs no edit here.
const char kszToolUsageStart[] =
    "usage: velmar COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       velmar --help | --version\n"
    "\n"
    "Commands:\n";

const char kszToolUsageEnd[] =
    "\n"
    "FILE, the parameter file, defaults to CorrectPara.ini in the current folder;\n"
    "it is only read. \"velmar COMMAND --help\" describes a command.\n"
    "Exit status: 0 done, 1 done with problems in the file or the input,\n"
    "2 nothing done (usage, a file that cannot be opened, an output that\n"
    "cannot be written).\n";

// The commands, in the order of the tool's help.
const SCommand kCommands[] = {
    {"check", "list a file's parameters, what the library does, its warnings",
     kOptionFile | kOptionStrict | kOptionJson, 1, kszCheckUsage, RunCheck, nullptr},
    {"correct", "correct points given as arguments or on standard input",
     kOptionFile | kOptionEcho | kOptionStrict | kOptionContinuous, -1, kszCorrectUsage, RunCorrect, nullptr},
    {"grid", "draw an image grid and its correction (SVG, PNG)",
     kOptionFile | kOptionStep | kOptionOut | kOptionPng, 0, kszGridUsage, RunGrid, nullptr},
    {"invert", "the raw points that given corrected points come from",
     kOptionFile | kOptionNearest | kOptionEcho, -1, kszInvertUsage, RunInvert, nullptr},
    {"warp", "write the corrected image of a raw PNG image",
     kOptionFile | kOptionNearest | kOptionExact, 2, kszWarpUsage, RunWarp, kWarpOptions},
    {"remap", "write the maps of cv2.remap for the corrected image (.npz)",
     kOptionFile | kOptionOut | kOptionExact, 0, kszRemapUsage, RunRemap, kRemapOptions},
    {"write", "write a parameter file from values, JSON or another file",
     0, 0, kszWriteUsage, RunWrite, kWriteOptions},
    {"fit", "fit a parameter file to measured point pairs",
     0, 1, kszFitUsage, RunFit, kFitOptions},
};

// Ties one EOption bit to its spelling. A new entry also needs a case in the switch of
// ParseCommandLine, or the option would be accepted and have no effect.
struct SOptionName
{
    EOption eOption;
    const char* pszName;
    bool bTakesValue;
};

// The order is free: MatchOption wants the end of the argument or "=" right after the name, so no
// name can match as the prefix of another.
const SOptionName kOptionNames[] = {
    {kOptionFile, "--file", true},   {kOptionStep, "--step", true},
    {kOptionOut, "--out", true},     {kOptionPng, "--png", true},
    {kOptionEcho, "--echo", false},  {kOptionStrict, "--strict", false},
    {kOptionNearest, "--nearest", false}, {kOptionExact, "--exact", false},
    {kOptionJson, "--json", false},  {kOptionContinuous, "--continuous", false},
};

// A plain range test, independent of the locale and defined for negative char values, which
// std::isdigit is not.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// "--name" or "--name=value": the name part matches pszName.
bool MatchOption(const char* pszArg, const char* pszName, const char*& pszInlineValue)
{
    // "--file=a.ini" against "--file": six characters agree, the one at index 6 is "=", and the
    // value starts at index 7. "--files" has an "s" at index 6 and does not match.
    const std::size_t nLength = std::strlen(pszName);
    // An argument shorter than the name differs at its terminator, so the reads at nLength below
    // stay inside the string.
    if (std::strncmp(pszArg, pszName, nLength) != 0)
        return false;
    if (pszArg[nLength] == '\0')
    {
        // Null tells the caller that no value was attached and that it has to come from the next
        // argument.
        pszInlineValue = nullptr;
        return true;
    }
    if (pszArg[nLength] == '=')
    {
        // "--file=" yields an empty string, not null, and so counts as a value that was given.
        pszInlineValue = pszArg + nLength + 1;
        return true;
    }
    return false;
}

// An option of command's own table at ppszArgv[i], into cmd.mapOwn; i moves
// past its value. False, with strError left empty, when it is none of them.
bool ParseOwnOption(int nArgc, char** ppszArgv, int& i, const SCommandOption* pOptions, SCommandLine& cmd,
                    std::string& strError)
{
    const char* pszValue = nullptr;
    const SCommandOption* pFound = nullptr;
    // The table ends at a null name, and a command without a table passes null; the condition
    // covers both. MatchOption leaves pszValue alone on a mismatch, so it is still null when a
    // match begins.
    for (const SCommandOption* p = pOptions; p != nullptr && p->pszName != nullptr; ++p)
        if (MatchOption(ppszArgv[i], p->pszName, pszValue))
        {
            pFound = p;
            break;
        }
    if (pFound == nullptr)
        return false;
    const std::string strName = pFound->pszName;
    // The map doubles as the record of what was given, which is why flags are stored in it too.
    if (cmd.mapOwn.count(strName) != 0)
    {
        strError = "option " + strName + " given twice";
        return false;
    }
    if (!pFound->bTakesValue)
    {
        if (pszValue != nullptr)
        {
            strError = "option " + strName + " takes no value";
            return false;
        }
        cmd.mapOwn[strName] = std::string();
        return true;
    }
    if (pszValue == nullptr)
    {
        if (i + 1 >= nArgc)
        {
            strError = "option " + strName + " needs a value";
            return false;
        }
        // i is the caller's loop index, so advancing it here keeps the value from being parsed as
        // an argument of its own. The value is taken whatever it looks like: in "--out --json",
        // "--json" becomes the value of --out.
        pszValue = ppszArgv[++i];
    }
    cmd.mapOwn[strName] = pszValue;
    return true;
}

} // namespace

// The match is exact and case-sensitive, and pszName must not be null. The result points into the
// static table, so the caller never frees it.
const SCommand* FindCommand(const char* pszName)
{
    for (const SCommand& command : kCommands)
        if (std::strcmp(pszName, command.pszName) == 0)
            return &command;
    return nullptr;
}

// Names are padded to nine columns, so "check" is followed by four spaces. A line that outgrew
// szLine would be cut by snprintf and lose its newline.
std::string ToolUsage()
{
    std::string strText = kszToolUsageStart;
    for (const SCommand& command : kCommands)
    {
        char szLine[160];
        std::snprintf(szLine, sizeof szLine, "  %-9s%s\n", command.pszName, command.pszSummary);
        strText += szLine;
    }
    return strText + kszToolUsageEnd;
}

// cmd should arrive freshly constructed: operands are appended to it, and entries already in
// mapOwn would count as options given before.
bool ParseCommandLine(int nArgc, char** ppszArgv, int nFirst, const SCommand& command,
                      SCommandLine& cmd, std::string& strError)
{
    // The EOption bits met so far; together with mapOwn for the command's own options this catches
    // repeats.
    unsigned nSeen = 0;
    bool bOptionsEnded = false;
    for (int i = nFirst; i < nArgc; ++i)
    {
        const char* pszArg = ppszArgv[i];
        // Tested first, so that after "--" even a second "--" is an operand. A lone "-" is one as
        // well, which lets fit take it for standard input, and so is "-5,3". "-.5" has no digit
        // after the dash and needs "--" before it. An empty argument fails the first character
        // test, so nothing past its terminator is read.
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
        // Help does not end the parsing: an unknown option later on still makes the call fail.
        if (std::strcmp(pszArg, "--help") == 0 || std::strcmp(pszArg, "-h") == 0)
        {
            cmd.bHelp = true;
            continue;
        }

        const SOptionName* pFound = nullptr;
        const char* pszValue = nullptr;
        // Options outside command.nOptions are passed over, so they end up reported as unknown or
        // are found in the command's own table. That is how fit, with nOptions 0, gets its --out
        // into mapOwn instead of strOut.
        for (const SOptionName& option : kOptionNames)
            if ((command.nOptions & option.eOption) != 0 && MatchOption(pszArg, option.pszName, pszValue))
                pFound = &option;
        if (pFound == nullptr)
        {
            // True means the option is stored and i is past its value. False with a message is a
            // misuse of a known option; false without one means that neither table has it.
            if (ParseOwnOption(nArgc, ppszArgv, i, command.pOwnOptions, cmd, strError))
                continue;
            if (strError.empty())
                strError = "unknown option " + QuotedName(pszArg);
            return false;
        }
        // Caught by bit, not by spelling, so "--file a --file=b" is refused like two equal forms.
        if ((nSeen & pFound->eOption) != 0)
        {
            strError = std::string("option ") + pFound->pszName + " given twice";
            return false;
        }
        nSeen |= pFound->eOption;
        if (!pFound->bTakesValue)
        {
            if (pszValue != nullptr)
            {
                strError = std::string("option ") + pFound->pszName + " takes no value";
                return false;
            }
        }
        else if (pszValue == nullptr)
        {
            if (i + 1 >= nArgc)
            {
                strError = std::string("option ") + pFound->pszName + " needs a value";
                return false;
            }
            pszValue = ppszArgv[++i];
        }

        // From here pszValue is non-null for the options that take a value, and null for the
        // flags.
        switch (pFound->eOption)
        {
        case kOptionFile:
            // The flag is kept apart from the text because an empty name can be given with
            // "--file="; the default name applies when bHasFile is false.
            cmd.bHasFile = true;
            cmd.strFile = pszValue;
            break;
        case kOptionStep:
        {
            int nStep = 0;
            // Parsed into a local first, so cmd.nStep never holds a refused value. "+5" passes;
            // "0", "-3" and "5px" do not.
            if (!ParseInt32(pszValue, pszValue + std::strlen(pszValue), nStep) || nStep <= 0)
            {
                strError = "option --step needs a positive whole number of pixels, not " + QuotedName(pszValue);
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
        case kOptionPng:
            cmd.bHasPng = true;
            cmd.strPng = pszValue;
            break;
        case kOptionEcho:
            cmd.bEcho = true;
            break;
        case kOptionStrict:
            cmd.bStrict = true;
            break;
        case kOptionNearest:
            cmd.bNearest = true;
            break;
        case kOptionExact:
            cmd.bExact = true;
            break;
        case kOptionJson:
            cmd.bJson = true;
            break;
        case kOptionContinuous:
            cmd.bContinuous = true;
            break;
        }
    }
    // Counted after the loop because options may follow operands, and skipped with --help so that
    // a surplus operand does not hide the help. With a limit of 2 and three operands, the one at
    // index 2, the first too many, is named.
    if (!cmd.bHelp && command.nMaxOperands >= 0 &&
        cmd.vecOperands.size() > static_cast<std::size_t>(command.nMaxOperands))
    {
        strError = "unexpected argument " + QuotedName(cmd.vecOperands[command.nMaxOperands]);
        return false;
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
    // Refuses both an empty range and a sign with nothing after it.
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
        // The magnitude is at most 2147483648 before this step, so ten times it plus 9 fits easily
        // in 64 bits. For "2147483648" the last digit takes 214748364 to 2147483648, one above the
        // positive limit; with a "-" in front it equals the limit and passes.
        nMagnitude = nMagnitude * 10 + (*p - '0');
        if (nMagnitude > nLimit)
            return false;
    }
    // Negated while still 64 bits wide, since 2147483648 itself does not fit an int.
    nValue = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    return true;
}

namespace
{

// The two numbers' texts of a point, [pBegin, pFirstEnd) and [pSecond, pEnd),
// as ParsePoint separates them; false where nothing separates them.
bool SplitPoint(const char*& pBegin, const char*& pFirstEnd, const char*& pSecond, const char*& pEnd)
{
    // The CR goes before the blanks, so "1 2 \r" loses both. All four pointers are the caller's
    // and are narrowed in place.
    if (pEnd > pBegin && pEnd[-1] == '\r')
        --pEnd;
    while (pBegin < pEnd && IsBlank(*pBegin))
        ++pBegin;
    while (pEnd > pBegin && IsBlank(pEnd[-1]))
        --pEnd;
    // The first text may come out empty, as in ",5"; that is left for the number parsers to
    // refuse.
    pFirstEnd = pBegin;
    while (pFirstEnd < pEnd && !IsBlank(*pFirstEnd) && *pFirstEnd != ',')
        ++pFirstEnd;
    pSecond = pFirstEnd;
    while (pSecond < pEnd && IsBlank(*pSecond))
        ++pSecond;
    // "12 , -3" gives "12" and "-3": the blanks before the comma, the comma and the blanks after
    // it are skipped. At most one comma is taken, so "1,,2" leaves ",2", which is no number. "1 2
    // 3" leaves "2 3", refused for its blank.
    if (pSecond < pEnd && *pSecond == ',')
    {
        ++pSecond;
        while (pSecond < pEnd && IsBlank(*pSecond))
            ++pSecond;
    }
    else if (pSecond == pFirstEnd)
    {
        return false; // neither blanks nor a comma between the numbers
    }
    return true;
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One finite decimal number, the whole of [pBegin, pEnd).
bool ParseReal(const char* pBegin, const char* pEnd, double& dValue)
{
    if (pBegin < pEnd && *pBegin == '+')
        ++pBegin;
    // Digits or a point first: from_chars would also take "inf" and "nan".
    const char* pDigit = pBegin < pEnd && *pBegin == '-' ? pBegin + 1 : pBegin;
    if (pDigit == pEnd || !(IsDecimalDigit(*pDigit) || *pDigit == '.'))
        return false;
    double dParsed = 0.0;
    // The general format takes both "12.5" and "-3e-2" but no hexadecimal. The test below refuses
    // an out-of-range value such as "1e999" by its error code and trailing text such as "1.5x" by
    // the end pointer.
    const std::from_chars_result result = std::from_chars(pBegin, pEnd, dParsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != pEnd || !std::isfinite(dParsed))
        return false;
    dValue = dParsed;
    return true;
}

} // namespace

bool ParseRealPoint(const char* pBegin, const char* pEnd, double& dX, double& dY)
{
    const char* pFirstEnd = pBegin;
    const char* pSecond = pBegin;
    if (!SplitPoint(pBegin, pFirstEnd, pSecond, pEnd))
        return false;
    double dFirst = 0.0;
    double dSecond = 0.0;
    // Both texts are read into locals before either output is set, so "1.5 x" leaves dX untouched
    // as well.
    if (!ParseReal(pBegin, pFirstEnd, dFirst) || !ParseReal(pSecond, pEnd, dSecond))
        return false;
    dX = dFirst;
    dY = dSecond;
    return true;
}

bool ParsePoint(const char* pBegin, const char* pEnd, POINT& pt)
{
    const char* pFirstEnd = pBegin;
    const char* pSecond = pBegin;
    if (!SplitPoint(pBegin, pFirstEnd, pSecond, pEnd))
        return false;
    int nX = 0;
    int nY = 0;
    // Whole numbers only: "12.5 3" fails at the "." rather than being rounded.
    if (!ParseInt32(pBegin, pFirstEnd, nX) || !ParseInt32(pSecond, pEnd, nY))
        return false;
    pt.x = nX;
    pt.y = nY;
    return true;
}

bool ParsePointArgument(const std::string& strText, POINT& pt)
{
    return ParsePoint(strText.data(), strText.data() + strText.size(), pt);
}

} // namespace tool
} // namespace velmar
