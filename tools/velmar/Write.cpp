// velmar write: a complete parameter file from values given as options, a
// JSON file in the form check --json prints, an existing file, or all three.
#include "CommandLine.h"
#include "CommandOptions.h"
#include "Geometry.h"
#include "Messages.h"
#include "ParamFile.h"
#include "ParamJson.h"
#include "ParamWriter.h"
#include "TextConvert.h"
#include "WriteFit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#  include <io.h>
#endif

namespace velmar
{
namespace tool
{

// Builds one complete parameter set from layered sources and writes it to a file. RunWrite starts
// from default values, lets LoadValues replace them from an existing file, then applies the JSON
// text read through ReadWholeFile, and last the single options, so the order of those steps is the
// precedence. Alongside the values it tracks which of the fifteen keys some source gave, and which
// a source after the file gave; the first decides what is filled in by computation, the second
// what is warned about and the exit status. The readers cap their input by size and report
// failures as text for the caller to print.
const char kszWriteUsage[] =
    "usage: velmar write --out OUT [--from FILE] [--from-json JSON] [--force]\n"
    "                    [--utf8] [--width N] [--height N] [--rotation DEG]\n"
    "                    [--sphere-radius N] [--projection-distance N]\n"
    "                    [--keystone-a X,Y] [--keystone-b X,Y] [--keystone-c X,Y]\n"
    "                    [--shear-x V] [--shear-y V] [--scale-x V] [--scale-y V]\n"
    "\n"
    "Writes a complete parameter file OUT: both sections, the fifteen keys in the\n"
    "order the library reads them, GBK names (UTF-8 with a byte-order mark with\n"
    "--utf8), CRLF line ends. The values come from FILE (as the library reads it),\n"
    "then from JSON (the \"parameters\" object of check --json, or the whole output),\n"
    "then from the options; a later source wins. Without FILE, the values that no\n"
    "source gives are those of a file that changes no point: angle 0, radius 0,\n"
    "distance 1000, keystone points at (or just inside) three image corners, shear 0,\n"
    "scale 1; width and height must then be given. Numbers are written so that the\n"
    "reader gives back exactly the value written; the file is read back before it\n"
    "is put in place. OUT is never replaced without --force; a failure leaves it\n"
    "as it was.\n"
    "Exit status: 0 written, 1 written, but FILE lacked values (the library's were\n"
    "used), 2 nothing written (or OUT written, but not its report on standard\n"
    "output).\n";

// The flag is true for options whose text RunWrite fetches with Value() and false for the two it
// only tests with Has(). The nullptr entry marks the end of the table.
const SCommandOption kWriteOptions[] = {
    {"--out", true},           {"--from", true},          {"--from-json", true},
    {"--force", false},        {"--utf8", false},         {"--width", true},
    {"--height", true},        {"--rotation", true},      {"--sphere-radius", true},
    {"--projection-distance", true}, {"--keystone-a", true}, {"--keystone-b", true},
    {"--keystone-c", true},    {"--shear-x", true},       {"--shear-y", true},
    {"--scale-x", true},       {"--scale-y", true},       {nullptr, false},
};

namespace
{

int Fail(const std::string& strMessage)
{
    Message("write", strMessage);
    return kExitFailure;
}

int UsageFailure(const std::string& strMessage)
{
    return UsageError("write", strMessage);
}

} // namespace

// With bOthersGiven the count covers only the keys that stayed unfilled after the later sources,
// and the wording says so; without it the count is the file's own.
void WarnMissing(const char* pszCommand, const std::string& strPath, int nMissing, bool bOthersGiven)
{
    Message(pszCommand, QuotedName(strPath) + ": " + std::to_string(nMissing) +
                            " of 15 parameters missing or unreadable" +
                            (bOthersGiven ? " and given by no other source" : "") +
                            "; using the values the library uses for them (velmar check lists them)");
}

// Returns false, with the message already printed and values, nProblems and pbMissing untouched,
// when the file cannot be loaded. Missing keys are no failure: they are counted in nProblems. A
// non-null pbMissing must have room for kParamCount flags.
bool LoadValues(const char* pszCommand, const std::string& strPath, velmar_parameters& values,
                int& nProblems, bool* pbMissing)
{
    CParamFile file;
    std::string strError;
    if (!file.Load(strPath, strError))
    {
        Message(pszCommand, QuotedName(strPath) + ": " + strError);
        return false;
    }
    const SSettings& settings = file.Settings();
    values = StartingValues();
    values.width = settings.nWidth;
    values.height = settings.nHeight;
    values.rotation = settings.fAngle;
    values.sphere_radius = settings.nRadius;
    values.projection_distance = settings.nDistance;
    for (int i = 0; i < 6; ++i)
        values.keystone[i] = settings.nKeystone[i];
    values.shear_x = settings.fShearX;
    values.shear_y = settings.fShearY;
    values.scale_x = settings.fScaleX;
    values.scale_y = settings.fScaleY;
    nProblems = file.ProblemCount();
    // A caller that passes pbMissing gets the flags and no warning, because a later source may
    // still fill the gaps and only that caller can tell. With a null pointer nothing else will
    // report them, so the warning is printed here.
    if (pbMissing != nullptr)
        for (int i = 0; i < velmar::kParamCount; ++i)
            pbMissing[i] = file.Value(i).eState != kParamRead;
    else if (nProblems > 0)
        WarnMissing(pszCommand, strPath, nProblems, false);
    return true;
}

namespace
{

// Integer division rounds down, so 1572864 bytes (one and a half MiB) reads as "1 MiB"; the text
// is exact for caps that are whole mebibytes.
std::string MebibytesText(std::size_t nBytes)
{
    return std::to_string(nBytes / (1024u * 1024u)) + " MiB";
}

// Reads pFile to its end into strText, but never more than nMaxBytes: a
// pipe or a device that does not end (/dev/zero) is refused once it has
// given more, after work and memory in proportion to the cap.
bool ReadWholeStream(std::FILE* pFile, std::size_t nMaxBytes, std::string& strText, std::string& strError)
{
    strText.clear();
    std::vector<char> vecBuffer(65536);
    for (;;)
    {
        const std::size_t nRead = std::fread(vecBuffer.data(), 1, vecBuffer.size(), pFile);
        // fread gives 0 both at the end of the input and on an error; the ferror test after the
        // loop tells the two apart.
        if (nRead == 0)
            break;
        // Comparing with the room left avoids a sum that could overflow, and the subtraction
        // cannot wrap because the text never grows past the cap. With a cap of 100000, a first
        // chunk of 65536 leaves 34464: a second chunk of 34464 is taken, one of 34465 is refused.
        // An input of exactly nMaxBytes passes.
        if (nRead > nMaxBytes - strText.size())
        {
            strError = "cannot be read: more than " + MebibytesText(nMaxBytes) + ", the limit of this input";
            return false;
        }
        strText.append(vecBuffer.data(), nRead);
    }
    if (std::ferror(pFile) != 0)
    {
        strError = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

// On success strText holds the whole file, byte for byte. On failure only strError is meaningful:
// strText may be unchanged, empty or hold the part read so far.
bool ReadWholeFile(const std::string& strPath, std::size_t nMaxBytes, std::string& strText, std::string& strError)
{
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return false;
    }
    // Read with stdio: a stream buffer throws when a read fails (a folder on
    // Linux opens, and then fails its first read).
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
    {
        strError = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    // A regular file's size tells at once whether it is beyond the cap.
    struct stat status;
    // This is only a shortcut. If fstat fails, or the path names a pipe or device, or a file grows
    // after this test, the count kept by ReadWholeStream still enforces the cap.
    if (fstat(fileno(pFile), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG &&
        static_cast<unsigned long long>(status.st_size) > nMaxBytes)
    {
        std::fclose(pFile);
        strError = "cannot be read: larger than " + MebibytesText(nMaxBytes) + ", the limit of this input";
        return false;
    }
    // Cleared so that a read error is not described by a code left over from an earlier call.
    errno = 0;
    const bool bRead = ReadWholeStream(pFile, nMaxBytes, strText, strError);
    // ReadWholeStream has already turned errno into text, so fclose may change it without harm to
    // the message.
    std::fclose(pFile);
    return bRead;
}

// Standard input counterpart of ReadWholeFile, with the same cap; the stream is left open.
bool ReadWholeInput(std::size_t nMaxBytes, std::string& strText, std::string& strError)
{
#ifdef _WIN32
    // In text mode Windows would turn CRLF into LF and take a Ctrl-Z byte as the end of the input.
    // The mode is not switched back afterwards.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    errno = 0;
    return ReadWholeStream(stdin, nMaxBytes, strText, strError);
}

std::string WriterLine(const char* pszCommand)
{
    return std::string("Written by velmar ") + pszCommand + " " + VELMAR_TOOL_VERSION;
}

int RunWrite(const SCommandLine& options)
{
    std::string strError;
    if (!options.Has("--out"))
        return UsageFailure("option --out OUT is needed");
    const std::string strOut = options.Value("--out");

    velmar_parameters values = StartingValues();
    // This array, bMissing and bGivenLater are all indexed by the library's key numbers, such as
    // velmar::kImageWidth.
    bool bGiven[15] = {};
    int nProblems = 0;
    bool bMissing[15] = {};
    if (options.Has("--from"))
    {
        if (!LoadValues("write", options.Value("--from"), values, nProblems, bMissing))
            return kExitFailure;
        // Keys that FILE lacks count as given too, since LoadValues has put the library's values
        // in their place. They therefore pass the size check and are not replaced by computed
        // keystone points below; bMissing remembers them for the warning.
        for (bool& b : bGiven)
            b = true;
    }
    // What the later sources give (a key that FILE lacks among them).
    bool bGivenLater[15] = {};
    if (options.Has("--from-json"))
    {
        const std::string& strJson = options.Value("--from-json");
        std::string strText;
        if (!ReadWholeFile(strJson, kMaxJsonBytes, strText, strError))
            return Fail(QuotedName(strJson) + ": " + strError);
        SJsonValues json;
        // The parser starts from the values so far, so that keys absent from the JSON keep what
        // FILE or the defaults supplied when the result is copied back.
        json.values = values;
        if (!ParseParamJson(strText, json, strError))
            return Fail(QuotedName(strJson) + ": " + strError);
        values = json.values;
        for (int i = 0; i < 15; ++i)
        {
            bGiven[i] = bGiven[i] || json.bGiven[i];
            bGivenLater[i] = json.bGiven[i];
        }
    }

    // The options, last.
    struct SIntOption
    {
        const char* pszName;
        int nIndex;
        int* pnTarget;
    };
    // The targets point into values itself, so a parsed option takes effect at once. A parse
    // failure ends the command before anything is written, so a half-updated set is never used.
    const SIntOption intOptions[] = {
        {"--width", velmar::kImageWidth, &values.width},
        {"--height", velmar::kImageHeight, &values.height},
        {"--sphere-radius", velmar::kSphereRadius, &values.sphere_radius},
        {"--projection-distance", velmar::kProjDistance, &values.projection_distance}};
    for (const SIntOption& option : intOptions)
    {
        if (!options.Has(option.pszName))
            continue;
        if (!ParseIntText(options.Value(option.pszName), *option.pnTarget))
            return UsageFailure(std::string("option ") + option.pszName + " needs a 32-bit integer, not " +
                                QuotedName(options.Value(option.pszName)));
        bGiven[option.nIndex] = bGivenLater[option.nIndex] = true;
    }
    struct SFloatOption
    {
        const char* pszName;
        int nIndex;
        float* pfTarget;
    };
    const SFloatOption floatOptions[] = {
        {"--rotation", velmar::kRotateAngle, &values.rotation},
        {"--shear-x", velmar::kShearX, &values.shear_x},
        {"--shear-y", velmar::kShearY, &values.shear_y},
        {"--scale-x", velmar::kScaleX, &values.scale_x},
        {"--scale-y", velmar::kScaleY, &values.scale_y}};
    for (const SFloatOption& option : floatOptions)
    {
        if (!options.Has(option.pszName))
            continue;
        if (!ParseFloatText(options.Value(option.pszName), *option.pfTarget))
            return UsageFailure(std::string("option ") + option.pszName + " needs a finite decimal number, not " +
                                QuotedName(options.Value(option.pszName)));
        bGiven[option.nIndex] = bGivenLater[option.nIndex] = true;
    }
    const char* const pszPointOptions[3] = {"--keystone-a", "--keystone-b", "--keystone-c"};
    for (int i = 0; i < 3; ++i)
    {
        if (!options.Has(pszPointOptions[i]))
            continue;
        const std::string& strValue = options.Value(pszPointOptions[i]);
        const std::size_t nComma = strValue.find(',');
        // The text is split at the first comma: "12,34" gives X 12 and Y 34. The test for a comma
        // must come first, as both substr calls rely on its position.
        if (nComma == std::string::npos || !ParseIntText(strValue.substr(0, nComma), values.keystone[2 * i]) ||
            !ParseIntText(strValue.substr(nComma + 1), values.keystone[2 * i + 1]))
            return UsageFailure(std::string("option ") + pszPointOptions[i] + " needs X,Y, two 32-bit integers, not " +
                                QuotedName(strValue));
        // Each point covers two neighbouring keys: for --keystone-b, i is 1, which fills
        // keystone[2] and keystone[3] and marks kKeystoneAx + 2 and + 3.
        bGiven[velmar::kKeystoneAx + 2 * i] = bGiven[velmar::kKeystoneAx + 2 * i + 1] = true;
        bGivenLater[velmar::kKeystoneAx + 2 * i] = bGivenLater[velmar::kKeystoneAx + 2 * i + 1] = true;
    }

    // This must precede the keystone computation, which starts from the width and height in
    // values.
    if (!bGiven[velmar::kImageWidth] || !bGiven[velmar::kImageHeight])
        return UsageFailure("the image size is needed: --width and --height, or --from or --from-json with them");
    // What no source gave: the values of a file that changes no point (the
    // library's default distance where none is given), and each keystone
    // coordinate that of the level plane at the distance the file gets.
    velmar_parameters flat = values;
    // The computation works on a copy, so coordinates that were given are not overwritten. With
    // only --keystone-a, elements 0 and 1 stay as typed and 2 to 5 come from flat.
    if (!bGiven[velmar::kProjDistance])
        flat.projection_distance = 0;
    if (velmar_flat_keystone(&flat) != VELMAR_OK)
        throw std::bad_alloc();
    if (!bGiven[velmar::kProjDistance])
        values.projection_distance = flat.projection_distance;
    for (int i = 0; i < 6; ++i)
        if (!bGiven[velmar::kKeystoneAx + i])
            values.keystone[i] = flat.keystone[i];

    // FILE's missing keys that no later source gave: the library's values.
    int nUnfilled = 0;
    // If FILE lacks three keys and the JSON supplies one of them, nUnfilled is 2; with nProblems
    // at 3, the warning adds that no other source gave them. Without --from, bMissing is all false
    // and the count stays 0.
    for (int i = 0; i < 15; ++i)
        nUnfilled += bMissing[i] && !bGivenLater[i] ? 1 : 0;
    if (nUnfilled > 0)
        WarnMissing("write", options.Value("--from"), nUnfilled, nUnfilled < nProblems);

    const std::string strBytes = ParamFileBytes(values, options.Has("--utf8"), WriterLine("write"));
    if (!WriteParamFile(strOut, strBytes, values, options.Has("--force"), strError))
        return Fail(QuotedName(strOut) + ": " + strError);
    std::printf("wrote %s\n", QuotedName(strOut).c_str());
    // What check would say of the file: the values are written as given,
    // and the warnings say where they are doubtful.
    CParamFile written;
    // The file is already in place here, so a failed reload only drops the warnings; neither it
    // nor the warnings themselves change the exit status.
    if (written.Load(strOut, strError))
        for (const std::string& strWarning : FileWarnings(written))
            Message("write", QuotedName(strOut) + ": warning: " + strWarning);
    return nUnfilled > 0 ? kExitProblem : kExitOk;
}

} // namespace tool
} // namespace velmar
