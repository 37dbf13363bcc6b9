/*
 * Turns one table of configurations into parameter text, loads a CVelmar from that text through a
 * temporary working folder, and copies out the fields that the floors take. PrepareConfig drives
 * this path: ParamText builds the bytes, CBenchFolder puts them where ReadInitPara looks, and the
 * test accessors read the result. The table is indexed by EConfig, so its rows must stay in the
 * order of that enum. The longer files for timing the loader end in the same generated sections.
 */
#include "BenchSupport.h"

#include "TestSupport.h"
#include "VelmarParameters.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// The numbers stay as text because they go into the file unchanged. The keystone values are x, y
// pairs of three points.
struct SConfigValues
{
    const char* pszName;
    const char* pszAngle;
    const char* pszRadius;
    const char* pszKeystone[6];
};

// Each configuration as a file gives it: loading always switches the
// keystone stage on, so the first three have the flat plane of the image
// corners (lifted to height 0: every point stays). The tilted plane of the
// keystone configuration rises from the top image row toward the bottom one;
// the chain uses the values of the example file.
const SConfigValues kConfigs[kConfigCount] = {
    {"pass-through", "0", "0", {"-320", "-240", "320", "-240", "-320", "240"}},
    {"rotation", "1.5", "0", {"-320", "-240", "320", "-240", "-320", "240"}},
    {"spherical", "0", "900", {"-320", "-240", "320", "-240", "-320", "240"}},
    {"keystone", "0", "0", {"-320", "-240", "320", "-240", "-160", "120"}},
    {"chain", "1.5", "900", {"-320", "-240", "320", "-240", "-300", "230"}},
};

const char kszRealLines[] = "; the two sections that loading reads\r\n";

// Values are matched to kParamNames by position alone, so both lists must change together.
std::string ParamText(const SConfigValues& values)
{
    // With more names than initialisers here the remaining pointers would be null, which a
    // std::string cannot append.
    const char* pszValues[velmar::kParamCount] = {
        "640", "480", values.pszAngle, values.pszRadius, "1000",
        values.pszKeystone[0], values.pszKeystone[1], values.pszKeystone[2],
        values.pszKeystone[3], values.pszKeystone[4], values.pszKeystone[5],
        "0", "0", "1", "1",
    };
    std::string strText;
    const char* pszSection = nullptr;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        // Compares the text, not the pointers, and writes a header whenever the section differs
        // from the one before. Keys of one section must therefore be adjacent in kParamNames, or
        // its header appears twice.
        if (pszSection == nullptr || std::string(pszSection) != name.pszSection)
        {
            pszSection = name.pszSection;
            strText += std::string("[") + pszSection + "]\r\n";
        }
        strText += std::string(name.pszKey) + "=" + pszValues[i] + "\r\n";
    }
    return strText;
}

} // namespace

const char* ConfigName(int nConfig)
{
    if (nConfig < 0 || nConfig >= kConfigCount)
        return nullptr;
    return kConfigs[nConfig].pszName;
}

// The match is exact, including case, and the row index is itself the enum value.
EConfig ConfigFromName(const std::string& strName)
{
    for (int i = 0; i < kConfigCount; ++i)
        if (strName == kConfigs[i].pszName)
            return static_cast<EConfig>(i);
    return kConfigCount;
}

CBenchFolder::CBenchFolder()
{
    m_strPrevious = fs::current_path().string();
    const auto nStamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned nCounter = 0;; ++nCounter)
    {
        std::ostringstream name;
        name << "velmar-bench-" << nStamp << "-" << nCounter;
        const fs::path path = fs::temp_directory_path() / name.str();
        // create_directory returns false when the folder already exists, so a taken name moves on
        // to the next counter; other failures throw.
        if (fs::create_directory(path))
        {
            m_strPath = path.string();
            break;
        }
    }
    // The current folder belongs to the whole process: relative paths used elsewhere change
    // meaning too, and nested objects must end in reverse order.
    fs::current_path(m_strPath);
}

// Leaves the folder before deleting it, since some platforms refuse to remove a current folder.
// The error_code overloads report failures without throwing.
CBenchFolder::~CBenchFolder()
{
    std::error_code error;
    fs::current_path(m_strPrevious, error);
    fs::remove_all(m_strPath, error);
}

// Binary mode keeps the CR LF pairs as given on every platform.
bool CBenchFolder::WriteParams(const std::string& strBytes) const
{
    std::ofstream file(fs::path(m_strPath) / "CorrectPara.ini", std::ios::binary | std::ios::trunc);
    file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    return file.good();
}

// eConfig must be below kConfigCount, as it indexes the table unchecked. On failure params is left
// untouched.
bool PrepareConfig(EConfig eConfig, CVelmar& velmar, SPlainParams& params)
{
    const SConfigValues& values = kConfigs[eConfig];
    {
        // The inner scope restores the previous folder on both outcomes, before any field is
        // copied.
        CBenchFolder folder;
        if (!folder.WriteParams(ParamText(values)) || !velmar.ReadInitPara())
            return false;
    }
    params.nWidth = CVelmarTestAccess::ImageWidth(velmar);
    params.nHeight = CVelmarTestAccess::ImageHeight(velmar);
    params.fAngle = CVelmarTestAccess::RotateAngle(velmar);
    params.nRadius = CVelmarTestAccess::SphereRadius(velmar);
    params.nDistance = CVelmarTestAccess::ProjDistance(velmar);
    params.bKeystone = CVelmarTestAccess::KeystonePts(velmar) != nullptr;
    // One point and the normal are enough to define the plane: the keystone floor derives the
    // height at any x, y from them.
    const CVector3& v3A = CVelmarTestAccess::PlanePts(velmar)[0];
    const CVector3& v3Normal = CVelmarTestAccess::PlaneNormal(velmar);
    params.fAx = v3A.x;
    params.fAy = v3A.y;
    params.fAz = v3A.z;
    params.fNx = v3Normal.x;
    params.fNy = v3Normal.y;
    params.fNz = v3Normal.z;
    return true;
}

const std::vector<POINT>& ImagePoints()
{
    // Built once, on the first call: 48 rows (y 5 to 475) of 64 points (x 5 to 635), 3072 in all.
    static const std::vector<POINT> s_points = [] {
        std::vector<POINT> points;
        for (int y = 5; y < 480; y += 10)
            for (int x = 5; x < 640; x += 10)
            {
                POINT pt;
                pt.x = x;
                pt.y = y;
                points.push_back(pt);
            }
        return points;
    }();
    return s_points;
}

std::string ExampleParamText()
{
    std::ifstream file(VELMAR_EXAMPLE_PARAMS, std::ios::binary);
    std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no characters, so the empty test covers it as well.
    if (file.bad() || strText.empty())
        return ParamText(kConfigs[kConfigChain]);
    return strText;
}

std::string PaddedParamText(int nLines)
{
    // Ten lines a block: a section, seven keys, a comment and a blank line,
    // with GBK bytes in some names as real files have.
    std::string strText;
    // Rounds down to whole blocks: 1005 gives 100 blocks, or 1000 lines, before the real sections.
    // Below 10 there is no padding.
    for (int nBlock = 0; nBlock < nLines / 10; ++nBlock)
    {
        const std::string strBlock = std::to_string(nBlock);
        strText += "[Unrelated " + strBlock + "]\r\n";
        for (int nKey = 0; nKey < 7; ++nKey)
        {
            const std::string strKey = std::to_string(nKey);
            if (nKey % 2 == 0)
                strText += "Key" + strKey + "_" + strBlock + " = value " + strKey + "\r\n";
            else
                strText += "\xB2\xCE\xCA\xFD" + strKey + "=" + std::to_string(nKey * 1.25) + "\r\n";
        }
        strText += "; a note about block " + strBlock + "\r\n\r\n";
    }
    return strText + kszRealLines + ParamText(kConfigs[kConfigChain]);
}

// kConfigCount, which ConfigFromName returns for an unknown name, ends in the default and gives
// nullptr, so check before calling.
PFloorFunc ConfigFloor(EConfig eConfig)
{
    switch (eConfig)
    {
    case kConfigPassThrough:
        return FloorPassThrough;
    case kConfigRotation:
        return FloorRotation;
    case kConfigSpherical:
        return FloorSpherical;
    case kConfigKeystone:
        return FloorKeystone;
    case kConfigChain:
        return FloorChain;
    default:
        return nullptr;
    }
}
