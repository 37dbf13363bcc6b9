#include "ParamFile.h"

#include "CommandLine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace velmar
{
namespace tool
{

namespace
{

// A parameter file is a few hundred bytes; anything this large is not one, and
// copying it would only fill the temporary folder.
const std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

std::string ErrnoText(int nError)
{
    return std::strerror(nError);
}

// Opens the user's file read-only and copies its bytes, so that a file that
// cannot be opened is reported with the system's reason.
bool ReadFileBytes(const std::string& strPath, std::string& strBytes, std::string& strError)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
    {
        strError = "cannot open: " + ErrnoText(errno);
        return false;
    }
    char szBuffer[65536];
    bool bOk = true;
    for (;;)
    {
        const std::size_t nRead = std::fread(szBuffer, 1, sizeof szBuffer, pFile);
        strBytes.append(szBuffer, nRead);
        if (strBytes.size() > kMaxFileBytes)
        {
            strError = "cannot read: larger than 16 MiB, not a parameter file";
            bOk = false;
            break;
        }
        if (nRead < sizeof szBuffer)
        {
            if (std::ferror(pFile))
            {
                strError = "cannot read: " + ErrnoText(errno);
                bOk = false;
            }
            break;
        }
    }
    std::fclose(pFile);
    return bOk;
}

// A new folder under the temporary folder that only its creator can use, and
// that is removed with everything in it when the object goes.
class CPrivateFolder
{
public:
    CPrivateFolder() = default;
    ~CPrivateFolder()
    {
        if (!m_path.empty())
        {
            std::error_code error;
            fs::remove_all(m_path, error);
        }
    }
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    bool Create(std::string& strError)
    {
        std::error_code error;
        const fs::path pathBase = fs::temp_directory_path(error);
        if (error)
        {
            strError = "cannot find the temporary folder: " + error.message();
            return false;
        }
        std::random_device device;
        std::mt19937_64 random(static_cast<std::uint64_t>(device()) ^
                               static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
        // create_directory fails on any existing name, a link included, so a
        // name that someone else prepared is never used.
        for (int nAttempt = 0; nAttempt < 100; ++nAttempt)
        {
            char szName[40];
            std::snprintf(szName, sizeof szName, "velmar-%016llx",
                          static_cast<unsigned long long>(random()));
            const fs::path path = pathBase / szName;
            if (fs::create_directory(path, error))
            {
                m_path = path;
                fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
                if (error)
                {
                    strError = "cannot make a private folder: " + error.message();
                    return false;
                }
                return true;
            }
            if (error && error != std::errc::file_exists)
                break;
        }
        strError = "cannot make a private folder in " + pathBase.string() +
                   (error ? ": " + error.message() : std::string());
        return false;
    }

    bool Write(const char* pszName, const std::string& strBytes, std::string& strError) const
    {
        std::ofstream file(m_path / pszName, std::ios::binary | std::ios::trunc);
        file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
        file.close();
        if (!file)
        {
            strError = "cannot copy into the private folder " + m_path.string();
            return false;
        }
        return true;
    }

    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Changes into a folder and back. The way back is taken by Leave, or by the
// destructor when a failure left early.
class CCurrentFolder
{
public:
    CCurrentFolder() = default;
    ~CCurrentFolder()
    {
        std::string strIgnored;
        Leave(strIgnored);
    }
    CCurrentFolder(const CCurrentFolder&) = delete;
    CCurrentFolder& operator=(const CCurrentFolder&) = delete;

    bool Enter(const fs::path& path, std::string& strError)
    {
        std::error_code error;
        m_pathPrevious = fs::current_path(error);
        if (!error)
            fs::current_path(path, error);
        if (error)
        {
            m_pathPrevious.clear();
            strError = "cannot change into the private folder: " + error.message();
            return false;
        }
        m_bEntered = true;
        return true;
    }

    bool Leave(std::string& strError)
    {
        if (!m_bEntered)
            return true;
        m_bEntered = false;
        std::error_code error;
        fs::current_path(m_pathPrevious, error);
        if (error)
        {
            strError = "cannot return to the current folder: " + error.message();
            return false;
        }
        return true;
    }

private:
    fs::path m_pathPrevious;
    bool m_bEntered = false;
};

} // namespace

CParamFile::CParamFile() : m_eEncoding(kEncodingGbk)
{
}

bool CParamFile::Load(const std::string& strPath, std::string& strError)
{
    m_strPath = strPath;
    std::string strBytes;
    if (!ReadFileBytes(strPath, strBytes, strError))
        return false;

    // Declared in this order so that the way back into the user's folder is
    // taken before the private folder is removed (Windows removes no folder
    // that is some process's current one).
    CPrivateFolder folder;
    CCurrentFolder current;
    if (strPath != kszParamFileName)
    {
        if (!folder.Create(strError) || !folder.Write(kszParamFileName, strBytes, strError) ||
            !current.Enter(folder.Path(), strError))
            return false;
    }

    {
        // The reader only reads the name but takes it as writable storage.
        char szName[sizeof kszParamFileName];
        std::memcpy(szName, kszParamFileName, sizeof szName);
        COrvane reader(szName);
        if (!reader.IsLoaded())
        {
            strError = "cannot be read by the parameter reader";
            return false;
        }
        m_eEncoding = reader.GetEncoding();

        int* const pnTargets[velmar::kParamCount] = {
            &m_settings.nWidth,  &m_settings.nHeight,  nullptr, &m_settings.nRadius,
            &m_settings.nDistance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr};
        float* const pfTargets[velmar::kParamCount] = {
            nullptr, nullptr, &m_settings.fAngle, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, &m_settings.fShearX, &m_settings.fShearY,
            &m_settings.fScaleX, &m_settings.fScaleY};
        // The keystone coordinates go through one x and one y, as in loading.
        int nKeystone[2] = {0, 0};

        for (int i = 0; i < velmar::kParamCount; ++i)
        {
            const velmar::SParamName& name = velmar::kParamNames[i];
            SParamValue& value = m_aValues[i];
            const char* pszText = nullptr;
            const bool bFound = reader.GetText(name.pszSection, name.pszKey, pszText);
            if (bFound && pszText != nullptr)
                value.strText = pszText;
            const bool bRead = name.eType == velmar::kParamInt
                                   ? reader.GetInt(name.pszSection, name.pszKey, value.nValue)
                                   : reader.GetFloat(name.pszSection, name.pszKey, value.fValue);
            value.eState = bRead ? kParamRead : (bFound ? kParamUnparsable : kParamMissing);

            if (i >= velmar::kKeystoneAx && i <= velmar::kKeystoneCy)
            {
                const int nAxis = (i - velmar::kKeystoneAx) % 2;
                if (bRead)
                    nKeystone[nAxis] = value.nValue;
                m_settings.nKeystone[i - velmar::kKeystoneAx] = nKeystone[nAxis];
            }
            else if (bRead && pnTargets[i] != nullptr)
            {
                *pnTargets[i] = value.nValue;
            }
            else if (bRead && pfTargets[i] != nullptr)
            {
                *pfTargets[i] = value.fValue;
            }
        }
    }

    if (!m_velmar.ReadInitPara())
    {
        strError = "cannot be read by the library";
        return false;
    }
    return current.Leave(strError);
}

int CParamFile::ProblemCount() const
{
    int nCount = 0;
    for (const SParamValue& value : m_aValues)
        if (value.eState != kParamRead)
            ++nCount;
    return nCount;
}

const char* EncodingName(EOrvaneEncoding eEncoding)
{
    switch (eEncoding)
    {
    case kEncodingGbk: return "GBK";
    case kEncodingUtf8: return "UTF-8";
    case kEncodingUtf8Bom: return "UTF-8 with a byte-order mark";
    case kEncodingUtf16Le: return "UTF-16LE with a byte-order mark";
    case kEncodingUtf16Be: return "UTF-16BE with a byte-order mark";
    }
    return "unknown";
}

} // namespace tool
} // namespace velmar
