/*
 * Loads a parameter file through the C interface and copies what the library found into plain C++
 * members, so commands can read settings, key states, duplicates, unknown keys and warnings from
 * them. CParamFile creates the handle in Load and destroys it in its destructor. CCorrector
 * corrects points through a handle too, which must still exist at each of its calls. A file that
 * cannot be opened or read comes back as text, while exhausted memory is thrown as std::bad_alloc,
 * which main turns into one message.
 */
#include "ParamFile.h"

#include "TextConvert.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/types.h>

#ifndef _WIN32
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

// A parameter file is a few hundred bytes; anything this large is not one,
// and is refused before the reader takes it in.
// (The same cap as the reader's for a pipe or a device.)
const std::size_t kMaxFileBytes = VELMAR_MAX_STREAM_BYTES;

// Whether the file is a regular file of more than kMaxFileBytes. A file
// whose size cannot be asked for here is left to the load, which says why
// it cannot be read.
bool LargerThanParameterFile(const std::string& strPath)
{
#ifdef _WIN32
    struct _stat64 status;
    if (_stat64(strPath.c_str(), &status) != 0 || (status.st_mode & _S_IFREG) == 0)
        return false;
#else
    struct stat status;
    if (stat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
#endif
    // A file of exactly the cap still passes. The cast is harmless because a regular file's size
    // is not negative.
    return static_cast<unsigned long long>(status.st_size) > kMaxFileBytes;
}

// A std::string must not be built from a null pointer, so an absent text from the library becomes
// an empty string.
std::string Text(const char* pszText)
{
    return pszText != nullptr ? std::string(pszText) : std::string();
}

// The warnings of a handle, in the library's order.
std::vector<SWarning> HandleWarnings(const velmar_handle* pHandle, uint32_t nCount)
{
    std::vector<SWarning> vecWarnings;
    // Each structure gets its struct_size before the call that fills it. The texts are copied into
    // strings, so the list does not depend on the handle afterwards. A warning that cannot be
    // fetched ends the list early with those before it.
    for (uint32_t i = 0; i < nCount; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(pHandle, i, &warning) != VELMAR_OK)
            break;
        SWarning item;
        item.nCode = warning.code;
        item.strName = Text(warning.name);
        item.strMessage = Text(warning.message);
        vecWarnings.push_back(item);
    }
    return vecWarnings;
}

// Why a load gave VELMAR_ERROR_FILE_UNREADABLE, as far as the file's name
// tells without opening it again (a pipe's writer has gone).
std::string UnreadableReason(const std::string& strPath)
{
#ifdef _WIN32
    (void)strPath;
    return "cannot open or read it";
#else
    // Permission is tested first because access sets errno to a reason the user can act on, such
    // as a denied read. It opens nothing, so a pipe is not disturbed.
    if (access(strPath.c_str(), R_OK) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    // The name can be read, so what kind of file it is decides the text: a pipe or device is said
    // not to have ended within the cap, and anything else had a read fail partway.
    struct stat status;
    if (stat(strPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return "cannot read: not a regular file, and it did not end within " +
               std::to_string(VELMAR_MAX_STREAM_BYTES / (1024u * 1024u)) + " MiB (a parameter file is a few hundred bytes)";
    return "cannot read: a read failed before its end";
#endif
}

// The text the tool gives for a status of a load that could not open the file.
std::string OpenError(int32_t nStatus, const std::string& strPath)
{
    // The fixed texts follow the wording of the system's own errors, so they read like the
    // strerror texts used elsewhere. Memory exhaustion is no property of the file and leaves as an
    // exception; a status not listed gets the library's message.
    switch (nStatus)
    {
    case VELMAR_ERROR_FILE_MISSING: return "cannot open: No such file or directory";
    case VELMAR_ERROR_FILE_IS_FOLDER: return "cannot read: Is a directory";
    case VELMAR_ERROR_FILE_UNREADABLE: return UnreadableReason(strPath);
    case VELMAR_ERROR_INVALID_PATH: return "cannot open: the name is not valid UTF-8";
    case VELMAR_ERROR_OUT_OF_MEMORY: throw std::bad_alloc();
    default: return velmar_status_message(nStatus);
    }
}

} // namespace

POINT CCorrector::CoordCorrect(POINT pt) const
{
    // Starts as the input point, so if the call leaves result unwritten, the caller gets its own
    // point back and not indeterminate values. The status is not looked at.
    velmar_point result = {pt.x, pt.y};
    velmar_correct(m_pHandle, pt.x, pt.y, &result);
    POINT out;
    out.x = result.x;
    out.y = result.y;
    return out;
}

POINT CCorrector::CoordCorrectTraced(POINT pt, bool& bSaturated) const
{
    velmar_point result = {pt.x, pt.y};
    // The C interface reports saturation as an integer; any nonzero value becomes true.
    int32_t nSaturated = 0;
    velmar_correct_traced(m_pHandle, pt.x, pt.y, &result, &nSaturated);
    bSaturated = nSaturated != 0;
    POINT out;
    out.x = result.x;
    out.y = result.y;
    return out;
}

void CCorrector::CorrectArray(const velmar_point* pIn, velmar_point* pOut, std::size_t nCount) const
{
    velmar_correct_array(m_pHandle, pIn, pOut, nCount);
}

velmar_parameters ToParameters(const SSettings& settings)
{
    // Value-initialised, so a field that is not assigned below is zero. ToSettings is the reverse
    // mapping: a setting added to one belongs in the other as well, or it is lost on the way.
    velmar_parameters params = velmar_parameters();
    params.struct_size = sizeof params;
    params.width = settings.nWidth;
    params.height = settings.nHeight;
    params.rotation = settings.fAngle;
    params.sphere_radius = settings.nRadius;
    params.projection_distance = settings.nDistance;
    for (int i = 0; i < 6; ++i)
        params.keystone[i] = settings.nKeystone[i];
    params.shear_x = settings.fShearX;
    params.shear_y = settings.fShearY;
    params.scale_x = settings.fScaleX;
    params.scale_y = settings.fScaleY;
    return params;
}

SSettings ToSettings(const velmar_parameters& params)
{
    SSettings settings;
    settings.nWidth = params.width;
    settings.nHeight = params.height;
    settings.fAngle = params.rotation;
    settings.nRadius = params.sphere_radius;
    settings.nDistance = params.projection_distance;
    for (int i = 0; i < 6; ++i)
        settings.nKeystone[i] = params.keystone[i];
    settings.fShearX = params.shear_x;
    settings.fShearY = params.shear_y;
    settings.fScaleX = params.scale_x;
    settings.fScaleY = params.scale_y;
    return settings;
}

// Gets the warnings for settings that need not come from a file, by building a temporary handle
// from them. The warnings are copied out before the handle is destroyed.
std::vector<SWarning> WarningsOfValues(const SSettings& settings)
{
    const velmar_parameters params = ToParameters(settings);
    velmar_handle* pHandle = nullptr;
    if (velmar_create_from_parameters(&params, &pHandle) != VELMAR_OK)
        throw std::bad_alloc();
    velmar_load_info info;
    info.struct_size = sizeof info;
    velmar_get_load_info(pHandle, &info);
    std::vector<SWarning> vecWarnings = HandleWarnings(pHandle, info.warning_count);
    velmar_destroy(pHandle);
    return vecWarnings;
}

// No handle is made here, so an object that was never loaded holds null; Load and FirstProblem
// test for that.
CParamFile::CParamFile() : m_pHandle(nullptr), m_nEncoding(VELMAR_ENCODING_NONE), m_derived()
{
}

CParamFile::~CParamFile()
{
    velmar_destroy(m_pHandle);
}

// Works in a fixed order: refuse an empty name or an oversized file, make the handle, load, then
// copy the results. The members for settings, keys and warnings are written after a successful
// load, so a false return means strError is set and those members are not from this file.
bool CParamFile::Load(const std::string& strPath, std::string& strError)
{
    m_strPath = strPath;
    if (strPath.empty())
    {
        strError = "cannot open: the file name is empty";
        return false;
    }
    if (LargerThanParameterFile(strPath))
    {
        strError = "cannot read: larger than 16 MiB, not a parameter file";
        return false;
    }
    // Made once and reused by later calls to Load on the same object.
    if (m_pHandle == nullptr && velmar_create(&m_pHandle) != VELMAR_OK)
        throw std::bad_alloc();
    int32_t nStatus = VELMAR_OK;
#ifndef _WIN32
    // A file name on Linux is any bytes, and the C interface takes UTF-8: a
    // name that is not UTF-8 is opened here and loaded through its
    // descriptor's name.
    if (!IsValidUtf8(strPath))
    {
        // The descriptor must stay open until velmar_load returns, since the name passed on refers
        // to it: descriptor 3 is loaded as "/proc/self/fd/3", which is plain ASCII and therefore
        // valid UTF-8.
        const int nFile = open(strPath.c_str(), O_RDONLY);
        if (nFile < 0)
        {
            strError = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        nStatus = velmar_load(m_pHandle, ("/proc/self/fd/" + std::to_string(nFile)).c_str(), 0);
        close(nFile);
    }
    else
#endif
    {
        nStatus = velmar_load(m_pHandle, NativeToUtf8(strPath).c_str(), 0);
    }
    if (nStatus != VELMAR_OK)
    {
        // Given the path as the caller wrote it, not the converted one, because UnreadableReason
        // asks the system about it again.
        strError = OpenError(nStatus, strPath);
        return false;
    }

    // The counts in info bound the loops below, so it is fetched first.
    velmar_load_info info;
    info.struct_size = sizeof info;
    velmar_get_load_info(m_pHandle, &info);
    m_nEncoding = info.encoding;
    m_strEncodingName = Text(info.encoding_name);

    velmar_parameters params;
    params.struct_size = sizeof params;
    velmar_get_parameters(m_pHandle, &params);
    m_settings = ToSettings(params);
    m_derived.struct_size = sizeof m_derived;
    velmar_get_derived(m_pHandle, &m_derived);

    // Bounded by both counts, so a library that knows more keys than kParamCount cannot push the
    // index past the known parameters.
    for (uint32_t i = 0; i < info.key_count && i < static_cast<uint32_t>(velmar::kParamCount); ++i)
    {
        velmar_key key;
        key.struct_size = sizeof key;
        velmar_get_key(m_pHandle, i, &key);
        SParamValue& value = m_aValues[i];
        // A status other than read or missing counts as unparsable, and ProblemCount counts it
        // with the missing ones.
        value.eState = key.status == VELMAR_KEY_READ      ? kParamRead
                       : key.status == VELMAR_KEY_MISSING ? kParamMissing
                                                          : kParamUnparsable;
        value.strText = Text(key.text);
        value.nLine = key.line;
        // A key that was read gave its parameter its value.
        switch (static_cast<int>(i))
        {
        // The number comes from m_settings, not from parsing strText again, so it is the value the
        // library really uses. Whole numbers go to nValue and fractions to fValue. The library's
        // key index must match the velmar constants, or values land under the wrong key.
        case velmar::kImageWidth: value.nValue = m_settings.nWidth; break;
        case velmar::kImageHeight: value.nValue = m_settings.nHeight; break;
        case velmar::kRotateAngle: value.fValue = m_settings.fAngle; break;
        case velmar::kSphereRadius: value.nValue = m_settings.nRadius; break;
        case velmar::kProjDistance: value.nValue = m_settings.nDistance; break;
        case velmar::kShearX: value.fValue = m_settings.fShearX; break;
        case velmar::kShearY: value.fValue = m_settings.fShearY; break;
        case velmar::kScaleX: value.fValue = m_settings.fScaleX; break;
        case velmar::kScaleY: value.fValue = m_settings.fScaleY; break;
        // What remains are the six keystone keys, which must be numbered consecutively from
        // kKeystoneAx: that key takes nKeystone[0] and the one after it nKeystone[1]. A new
        // parameter of another kind needs its own case above, or it would index this array.
        default: value.nValue = m_settings.nKeystone[i - velmar::kKeystoneAx]; break;
        }
    }

    // Emptied first, as is the list of unknown keys below, so that a second Load does not add to
    // the entries of the first.
    m_vecDuplicates.clear();
    for (uint32_t i = 0; i < info.duplicate_count; ++i)
    {
        velmar_duplicate duplicate;
        duplicate.struct_size = sizeof duplicate;
        velmar_get_duplicate(m_pHandle, i, &duplicate);
        SDuplicate item;
        item.strSection = Text(duplicate.section);
        item.strKey = Text(duplicate.key);
        item.nFirstLine = duplicate.first_line;
        item.nRepeatLine = duplicate.repeat_line;
        item.nCount = duplicate.count;
        item.nIgnoredKeys = duplicate.ignored_keys;
        m_vecDuplicates.push_back(item);
    }
    m_vecUnknownKeys.clear();
    for (uint32_t i = 0; i < info.unknown_key_count; ++i)
    {
        velmar_unknown_key unknown;
        unknown.struct_size = sizeof unknown;
        velmar_get_unknown_key(m_pHandle, i, &unknown);
        SUnknownKey item;
        item.strSection = Text(unknown.section);
        item.strKey = Text(unknown.key);
        item.nLine = unknown.line;
        item.strSuggestion = Text(unknown.suggestion);
        item.strSuggestionSection = Text(unknown.suggestion_section);
        m_vecUnknownKeys.push_back(item);
    }
    m_vecWarnings = HandleWarnings(m_pHandle, info.warning_count);
    return true;
}

std::string CParamFile::FirstProblem() const
{
    // Without a handle, as before the first Load or after one refused for its name or size, there
    // is no message to ask for.
    return m_pHandle != nullptr ? std::string(velmar_load_message(m_pHandle)) : std::string();
}

bool CParamFile::Report(uint32_t nFlags, std::string& strReport, std::string& strError) const
{
    const std::string strName = NativeToUtf8(m_strPath);
    std::size_t nLength = 0;
    // The first call passes no buffer and learns the length. A report of 120 characters then gets
    // 121 bytes, one for the terminating null, and is cut back to 120 so that the string does not
    // end in a null.
    int32_t nStatus = velmar_check_report(m_pHandle, strName.c_str(), nFlags, nullptr, 0, &nLength);
    if (nStatus == VELMAR_ERROR_BUFFER_TOO_SMALL)
    {
        strReport.assign(nLength + 1, '\0');
        nStatus = velmar_check_report(m_pHandle, strName.c_str(), nFlags, &strReport[0], strReport.size(), &nLength);
        strReport.resize(nStatus == VELMAR_OK ? nLength : 0);
    }
    else if (nStatus == VELMAR_OK)
    {
        // Success without a buffer means there is no text to fetch, so what the caller's string
        // held before is dropped.
        strReport.clear();
    }
    if (nStatus == VELMAR_OK)
        return true;
    if (nStatus == VELMAR_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    strError = std::string("cannot make the report: ") + velmar_status_message(nStatus);
    return false;
}

std::size_t CParamFile::WarningCount() const
{
    // Duplicates and unknown keys count as warnings beside the library's own. Keys that are
    // missing or unparsable are not included; ProblemCount has those.
    return m_vecDuplicates.size() + m_vecUnknownKeys.size() + m_vecWarnings.size();
}

int CParamFile::ProblemCount() const
{
    int nCount = 0;
    for (const SParamValue& value : m_aValues)
        if (value.eState != kParamRead)
            ++nCount;
    return nCount;
}

} // namespace tool
} // namespace velmar
