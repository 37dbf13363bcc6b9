#include "ParamWriter.h"
#include "Format.h"

#include "CommandOptions.h"
#include "Messages.h"
#include "ParamFile.h"
#include "TextConvert.h"
#include "VelmarParameters.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

#ifndef O_BINARY
// Zero adds nothing to the open flags on systems without a separate binary mode.
const int O_BINARY = 0;
#endif

std::string IntValue(const velmar_parameters& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return std::to_string(values.width);
    case velmar::kImageHeight: return std::to_string(values.height);
    case velmar::kSphereRadius: return std::to_string(values.sphere_radius);
    case velmar::kProjDistance: return std::to_string(values.projection_distance);
    default: return std::to_string(values.keystone[nIndex - velmar::kKeystoneAx]);
    }
}

float FloatValue(const velmar_parameters& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kRotateAngle: return values.rotation;
    case velmar::kShearX: return values.shear_x;
    case velmar::kShearY: return values.shear_y;
    case velmar::kScaleX: return values.scale_x;
    default: return values.scale_y;
    }
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and it lets a NaN match the same NaN.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The folder part of a path, with its separator, or "" for a bare name.
std::string FolderOf(const std::string& strPath)
{
    std::size_t nSlash = strPath.find_last_of('/');
#ifdef _WIN32
    const std::size_t nBackslash = strPath.find_last_of("\\:");
    // The separator furthest right wins: for a/b\c the folder is a/b\, and for C:name it is C:.
    if (nBackslash != std::string::npos && (nSlash == std::string::npos || nBackslash > nSlash))
        nSlash = nBackslash;
#endif
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

bool WriteAll(int nFile, const std::string& strBytes)
{
    std::size_t nDone = 0;
    while (nDone < strBytes.size())
    {
#ifdef _WIN32
        const int nWritten = _write(nFile, strBytes.data() + nDone, static_cast<unsigned>(strBytes.size() - nDone));
#else
        const ssize_t nWritten = write(nFile, strBytes.data() + nDone, strBytes.size() - nDone);
#endif
        // A write may take fewer bytes than offered, so the loop goes on from nDone. Zero counts
        // as a failure, otherwise the loop could run forever.
        if (nWritten <= 0)
            return false;
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Moves strFrom to strTo; replaces an existing strTo only when bReplace. The
// check and the move are one step, so no file that appears meanwhile is lost.
bool MoveIntoPlace(const std::string& strFrom, const std::string& strTo, bool bReplace, std::string& strError)
{
#ifdef _WIN32
    if (MoveFileExA(strFrom.c_str(), strTo.c_str(), bReplace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    const DWORD nError = GetLastError();
    strError = nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS
                   ? "exists; give --force to replace it"
                   : "cannot be put in place (Windows error " + std::to_string(nError) + ")";
    return false;
#else
    if (bReplace)
    {
        if (std::rename(strFrom.c_str(), strTo.c_str()) == 0)
            return true;
        strError = std::string("cannot be put in place: ") + std::strerror(errno);
        return false;
    }
    // A hard link fails when the name exists; the temporary name goes after.
    if (link(strFrom.c_str(), strTo.c_str()) == 0)
    {
        unlink(strFrom.c_str());
        return true;
    }
    const int nError = errno;
    // Only EEXIST is final; any other failure of link goes on to the fallback below.
    if (nError == EEXIST)
    {
        strError = "exists; give --force to replace it";
        return false;
    }
    // File systems without hard links: the name is checked, then renamed to.
    struct stat info;
    if (stat(strTo.c_str(), &info) == 0)
    {
        strError = "exists; give --force to replace it";
        return false;
    }
    if (std::rename(strFrom.c_str(), strTo.c_str()) == 0)
        return true;
    strError = std::string("cannot be put in place: ") + std::strerror(errno);
    return false;
#endif
}

// A temporary file of a write is ".velmar-" and 16 hexadecimal digits and
// ".tmp", beside the file it becomes. One that a run leaves (killed before
// its rename) is removed by a later write into the same folder once it is
// older than kStaleTemporaryAge: a write takes far less (a few hundred
// bytes, written, synced, read back and renamed), so a temporary that old
// belongs to no running write.
const char kszTemporaryPrefix[] = ".velmar-";
const char kszTemporarySuffix[] = ".tmp";
const int kTemporaryDigits = 16;
const std::chrono::minutes kStaleTemporaryAge(10);

bool IsTemporaryName(const std::string& strName)
{
    const std::size_t nPrefix = sizeof kszTemporaryPrefix - 1;
    const std::size_t nSuffix = sizeof kszTemporarySuffix - 1;
    if (strName.size() != nPrefix + kTemporaryDigits + nSuffix ||
        strName.compare(0, nPrefix, kszTemporaryPrefix) != 0 ||
        strName.compare(nPrefix + kTemporaryDigits, nSuffix, kszTemporarySuffix) != 0)
        return false;
    for (std::size_t i = nPrefix; i < nPrefix + kTemporaryDigits; ++i)
    {
        const char c = strName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Removes the stale temporaries of earlier writes from strFolder ("" for
// the current folder). Only regular files of the temporary's exact name
// form and age go; anything that cannot be listed or removed is left.
void RemoveStaleTemporaries(const std::string& strFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(strFolder.empty() ? fs::path(".") : fs::path(strFolder), error);
    const fs::directory_iterator end;
    for (; !error && it != end; it.increment(error))
    {
        const fs::path& path = it->path();
        if (!IsTemporaryName(path.filename().string()))
            continue;
        std::error_code entryError;
        if (!fs::is_regular_file(fs::symlink_status(path, entryError)) || entryError)
            continue;
        const fs::file_time_type tWritten = fs::last_write_time(path, entryError);
        if (entryError || fs::file_time_type::clock::now() - tWritten < kStaleTemporaryAge)
            continue;
        fs::remove(path, entryError);
    }
}

// Removes the temporary file unless it was put in place, also when memory
// runs out on the way.
class CTemporaryFile
{
public:
    CTemporaryFile() = default;
    ~CTemporaryFile()
    {
        if (!m_strPath.empty())
            std::remove(m_strPath.c_str());
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    void Set(const std::string& strPath) { m_strPath = strPath; }
    void Release() { m_strPath.clear(); }

private:
    std::string m_strPath;
};

#ifndef _WIN32
// The file that strPath names once its symbolic links are followed, as far
// as they lead: the path of the last link's target, which may not exist (a
// dangling link). False with a message for a loop of links.
bool FollowLinks(const std::string& strPath, std::string& strTarget, std::string& strError)
{
    strTarget = strPath;
    for (int nLinks = 0;; ++nLinks)
    {
        struct stat info;
        if (lstat(strTarget.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (nLinks >= 40)
        {
            strError = std::string("cannot be written: ") + std::strerror(ELOOP);
            return false;
        }
        std::vector<char> vecLink(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t nLength = readlink(strTarget.c_str(), vecLink.data(), vecLink.size() - 1);
        if (nLength < 0)
        {
            strError = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
        const std::string strLink(vecLink.data(), static_cast<std::size_t>(nLength));
        strTarget = !strLink.empty() && strLink[0] == '/' ? strLink : FolderOf(strTarget) + strLink;
    }
}
#endif

} // namespace

std::string ParamFileBytes(const velmar_parameters& values, bool bUtf8,
                           const std::string& strWriter)
{
    std::string strText = "; " + strWriter + "\r\n";
    const char* pszSection = nullptr;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        if (pszSection != name.pszSection)
        {
            pszSection = name.pszSection;
            strText += "[" + (bUtf8 ? GbkToUtf8(pszSection) : std::string(pszSection)) +
                       "]\r\n";
        }
        strText += bUtf8 ? GbkToUtf8(name.pszKey) : std::string(name.pszKey);
        strText += "=";
        strText += name.eType == velmar::kParamInt ? IntValue(values, i)
                                                   : FormatFloat(FloatValue(values, i));
        strText += "\r\n";
    }
    return bUtf8 ? "\xEF\xBB\xBF" + strText : strText;
}

bool ReadsBackAs(const std::string& strPath, const velmar_parameters& values,
                 std::string& strError)
{
    // Loaded as the library loads it, through the C interface: each key read,
    // and read as the value written.
    CParamFile file;
    std::string strLoadError;
    if (!file.Load(strPath, strLoadError))
    {
        strError = "cannot be read back";
        return false;
    }
    velmar_parameters read;
    read.struct_size = sizeof read;
    if (velmar_get_parameters(file.Handle(), &read) != VELMAR_OK)
    {
        strError = "cannot be read back";
        return false;
    }
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        const bool bSame = file.Value(i).eState == kParamRead &&
                           (name.eType == velmar::kParamInt ? IntValue(read, i) == IntValue(values, i)
                                                            : SameBits(FloatValue(read, i), FloatValue(values, i)));
        if (!bSame)
        {
            strError = "reads back with another " + std::string(name.pszGloss);
            return false;
        }
    }
    return true;
}

bool WriteParamFile(const std::string& strPath, const std::string& strBytes,
                    const velmar_parameters& values, bool bReplace, std::string& strError)
{
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return false;
    }
    // A symbolic link is kept: the file it leads to is the one written, as
    // editors and install write. An existing name, link or not, needs
    // bReplace.
    std::string strTarget = strPath;
#ifndef _WIN32
    struct stat link;
    if (!bReplace && lstat(strPath.c_str(), &link) == 0)
    {
        strError = "exists; give --force to replace it";
        return false;
    }
    if (!FollowLinks(strPath, strTarget, strError))
        return false;
#endif
    const std::string strFolder = FolderOf(strTarget);
    // A device, a pipe or a folder of that name would be replaced by the
    // rename, not written to: /dev/null as a plain file, for instance.
    struct stat target;
    const bool bExists = stat(strTarget.c_str(), &target) == 0;
    if (bExists && (target.st_mode & S_IFMT) != S_IFREG)
    {
        strError = "exists and is not a regular file; it is not replaced";
        return false;
    }
    if (!bExists && strTarget != strPath)
    {
        struct stat folder;
        if (stat(strFolder.empty() ? "." : strFolder.c_str(), &folder) != 0 || (folder.st_mode & S_IFMT) != S_IFDIR)
        {
            strError = "is a symbolic link to " + QuotedName(strTarget) +
                       ", whose folder does not exist; nothing is written";
            return false;
        }
    }
    RemoveStaleTemporaries(strFolder);

    std::random_device device;
    std::mt19937_64 random(static_cast<std::uint64_t>(device()) ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string strTemp;
    int nFile = -1;
    CTemporaryFile temporary;
    for (int nAttempt = 0; nAttempt < 100 && nFile < 0; ++nAttempt)
    {
        char szName[40];
        std::snprintf(szName, sizeof szName, "%s%016llx%s", kszTemporaryPrefix,
                      static_cast<unsigned long long>(random()), kszTemporarySuffix);
        strTemp = strFolder + szName;
#ifdef _WIN32
        nFile = _open(strTemp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        nFile = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
#endif
        if (nFile < 0 && errno != EEXIST)
            break;
    }
    if (nFile < 0)
    {
        strError = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    temporary.Set(strTemp);
    bool bWritten = WriteAll(nFile, strBytes);
    int nError = errno;
#ifdef _WIN32
    const bool bClosed = _close(nFile) == 0;
#else
    // A file that is replaced keeps its permissions (the new file would
    // otherwise get those of the umask).
    if (bWritten && bExists && fchmod(nFile, target.st_mode & 07777) != 0)
    {
        bWritten = false;
        nError = errno;
    }
    const bool bSynced = fsync(nFile) == 0;
    if (bWritten && !bSynced)
        nError = errno;
    const bool bClosed = close(nFile) == 0 && bSynced;
#endif
    if (!bWritten || !bClosed)
    {
        strError = std::string("cannot be written: ") + std::strerror(bWritten ? errno : nError);
        return false;
    }
    if (!ReadsBackAs(strTemp, values, strError) || !MoveIntoPlace(strTemp, strTarget, bReplace, strError))
        return false;
    temporary.Release();
    return true;
}

} // namespace tool
} // namespace velmar
