/*
 * Sets up what the tests start from and compare: a scratch current folder, parameter file text, a
 * loaded CVelmar and a snapshot of its fields. An SConfig becomes fifteen strings, then file text,
 * then CorrectPara.ini in a scratch folder, where ReadInitPara picks it up. The current folder
 * belongs to the whole process, so nested scratch folders must end in reverse order of creation.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// Shortest text that reads back as the same float.
std::string FloatText(float fValue)
{
    // Nine significant digits bring back any finite float exactly: 0.1f becomes "0.100000001" and
    // 1.0f becomes "1".
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.9g", static_cast<double>(fValue));
    return szText;
}

} // namespace

CScratchFolder::CScratchFolder()
{
    static std::atomic<unsigned> s_nCounter{0};
    m_strPrevious = fs::current_path().string();
    const auto nStamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // create_directory returns false for a folder that already exists, so the loop tries the next
    // counter value; an error such as a missing parent throws instead.
    for (;;)
    {
        std::ostringstream name;
        name << "velmar-test-" << nStamp << "-" << s_nCounter++;
        const fs::path path = fs::temp_directory_path() / name.str();
        if (fs::create_directory(path))
        {
            m_strPath = path.string();
            break;
        }
    }
    fs::current_path(m_strPath);
}

CScratchFolder::~CScratchFolder()
{
    // The folder is left before it is removed, because some platforms refuse to delete a current
    // folder. The error_code overloads report failure without throwing out of the destructor.
    std::error_code error;
    fs::current_path(m_strPrevious, error);
    fs::remove_all(m_strPath, error);
}

void CScratchFolder::Write(const std::string& strName, const std::string& strBytes) const
{
    std::ofstream file(fs::path(m_strPath) / strName, std::ios::binary | std::ios::trunc);
    file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    // ASSERT_TRUE returns from this function alone, so after a failed write the caller still runs
    // on.
    ASSERT_TRUE(file.good()) << "cannot write " << strName;
}

void CScratchFolder::Remove(const std::string& strName) const
{
    std::error_code error;
    fs::remove_all(fs::path(m_strPath) / strName, error);
}

void CScratchFolder::MakeFolder(const std::string& strName) const
{
    fs::create_directories(fs::path(m_strPath) / strName);
}

std::string ParamFileText(const char* const pszValues[15])
{
    std::string strText;
    const char* pszSection = nullptr;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        // A heading is written whenever the section name changes, so the keys of one section must
        // be adjacent in kParamNames. It appears even when the key below it is left out.
        if (pszSection == nullptr || std::string(pszSection) != name.pszSection)
        {
            pszSection = name.pszSection;
            strText += std::string("[") + pszSection + "]\r\n";
        }
        if (pszValues[i] != nullptr)
            strText += std::string(name.pszKey) + "=" + pszValues[i] + "\r\n";
    }
    return strText;
}

std::string ParamFileText(const SConfig& config)
{
    // Values are matched to keys by position, so this order must be that of kParamNames.
    std::string strValues[15] = {
        std::to_string(config.nWidth),       std::to_string(config.nHeight),
        FloatText(config.fAngle),            std::to_string(config.nRadius),
        std::to_string(config.nDistance),    std::to_string(config.nKeystone[0]),
        std::to_string(config.nKeystone[1]), std::to_string(config.nKeystone[2]),
        std::to_string(config.nKeystone[3]), std::to_string(config.nKeystone[4]),
        std::to_string(config.nKeystone[5]), FloatText(config.fShearX),
        FloatText(config.fShearY),           FloatText(config.fScaleX),
        FloatText(config.fScaleY),
    };
    // These pointers borrow from strValues, which must stay unchanged until the text is built.
    const char* pszValues[15];
    for (int i = 0; i < 15; ++i)
        pszValues[i] = strValues[i].c_str();
    return ParamFileText(pszValues);
}

CVelmar LoadedFrom(const SConfig& config)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(config));
    CVelmar velmar;
    // ASSERT_TRUE would need a void function; with EXPECT_TRUE the object is returned even when
    // loading failed.
    EXPECT_TRUE(velmar.ReadInitPara());
    return velmar;
}

namespace
{

// Gives two hex digits per byte in memory order, so 1.0f reads "0000803f" on a little-endian
// machine. Unlike ==, the text tells 0.0 from -0.0 and matches a NaN with identical bits.
std::string Bits(const void* pValue, size_t nSize)
{
    std::string strText;
    const unsigned char* pBytes = static_cast<const unsigned char*>(pValue);
    char szByte[4];
    for (size_t i = 0; i < nSize; ++i)
    {
        std::snprintf(szByte, sizeof szByte, "%02x", pBytes[i]);
        strText += szByte;
    }
    return strText;
}

std::string Bits(float fValue)
{
    return Bits(&fValue, sizeof fValue);
}

std::string Bits(const CVector3& v3)
{
    return Bits(v3.x) + "," + Bits(v3.y) + "," + Bits(v3.z);
}

} // namespace

std::string FieldsText(CVelmar& velmar)
{
    using A = CVelmarTestAccess;
    std::ostringstream text;
    text << "reader " << static_cast<const void*>(A::Reader(velmar)) << "; radius " << A::SphereRadius(velmar)
         << "; distance " << A::ProjDistance(velmar) << "; size " << A::ImageWidth(velmar) << " x "
         << A::ImageHeight(velmar) << "; angle " << Bits(A::RotateAngle(velmar)) << "; shear "
         << Bits(A::ShearX(velmar)) << " " << Bits(A::ShearY(velmar)) << "; scale " << Bits(A::ScaleX(velmar))
         << " " << Bits(A::ScaleY(velmar)) << "; keystone array " << static_cast<const void*>(A::KeystonePts(velmar));
    // Without an array only the null address is printed; otherwise six coordinates follow it.
    if (A::KeystonePts(velmar) != nullptr)
        for (int i = 0; i < 6; ++i)
            text << " " << A::KeystonePts(velmar)[i];
    const double dHalfDiagonal = A::HalfDiagonal(velmar);
    text << "; half diagonal " << Bits(&dHalfDiagonal, sizeof dHalfDiagonal) << "; plane";
    for (int i = 0; i < 3; ++i)
        text << " " << Bits(A::PlanePts(velmar)[i]);
    text << "; normal " << Bits(A::PlaneNormal(velmar));
    return text.str();
}

bool operator==(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

std::ostream& operator<<(std::ostream& os, const POINT& pt)
{
    return os << "(" << pt.x << ", " << pt.y << ")";
}

POINT Pt(int x, int y)
{
    POINT pt;
    pt.x = x;
    pt.y = y;
    return pt;
}
