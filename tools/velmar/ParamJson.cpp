#include "ParamJson.h"

#include "CommandOptions.h"
#include "VelmarParameters.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace velmar
{
namespace tool
{

namespace
{

// A number or other scalar with where it was: the member names and array
// indices on the way to it, joined by '.' ("parameters.keystone.1.0").
struct SScalar
{
    std::string strPath;
    bool bNumber = false;
    bool bInteger = false;
    std::string strText; // the number as written
};

// Collects every scalar with its path. Numbers keep their text, so that a
// real is rounded to a float once, from its decimal digits.
class CCollector : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::vector<SScalar> m_vecScalars;
    std::vector<std::string> m_vecObjectsSeen; // paths of objects and arrays
    std::vector<bool> m_vecObjectIsArray;      // for each of them: an array

    bool null() override { return Add(false, false, "null"); }
    bool boolean(bool) override { return Add(false, false, "a boolean"); }
    bool number_integer(number_integer_t n) override { return Add(true, true, std::to_string(n)); }
    bool number_unsigned(number_unsigned_t n) override { return Add(true, true, std::to_string(n)); }
    bool number_float(number_float_t, const string_t& s) override { return Add(true, false, s); }
    bool string(string_t&) override { return Add(false, false, "a string"); }
    bool binary(binary_t&) override { return Add(false, false, "binary"); }
    bool start_object(std::size_t) override
    {
        Open(false);
        m_vecFrames.push_back(SFrame{false, 0, std::string()});
        return true;
    }
    bool key(string_t& strKey) override
    {
        m_vecFrames.back().strKey = strKey;
        return true;
    }
    bool end_object() override
    {
        m_vecFrames.pop_back();
        Close();
        return true;
    }
    bool start_array(std::size_t) override
    {
        Open(true);
        m_vecFrames.push_back(SFrame{true, 0, std::string()});
        return true;
    }
    bool end_array() override
    {
        m_vecFrames.pop_back();
        Close();
        return true;
    }
    bool parse_error(std::size_t nPosition, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_strError = "not JSON at byte " + std::to_string(nPosition) + ": " + error.what();
        return false;
    }
    const std::string& Error() const { return m_strError; }

private:
    struct SFrame
    {
        bool bArray;
        std::size_t nIndex;
        std::string strKey;
    };

    std::string Path() const
    {
        std::string strPath;
        for (const SFrame& frame : m_vecFrames)
        {
            if (!strPath.empty())
                strPath += ".";
            strPath += frame.bArray ? std::to_string(frame.nIndex) : frame.strKey;
        }
        return strPath;
    }
    void Open(bool bArray)
    {
        m_vecObjectsSeen.push_back(Path());
        m_vecObjectIsArray.push_back(bArray);
    }
    void Close()
    {
        if (!m_vecFrames.empty() && m_vecFrames.back().bArray)
            ++m_vecFrames.back().nIndex;
    }
    bool Add(bool bNumber, bool bInteger, const std::string& strText)
    {
        SScalar scalar;
        scalar.strPath = Path();
        scalar.bNumber = bNumber;
        scalar.bInteger = bInteger;
        scalar.strText = strText;
        m_vecScalars.push_back(scalar);
        Close();
        return true;
    }

    std::vector<SFrame> m_vecFrames;
    std::string m_strError;
};

// The JSON place of each of the fifteen values, by index of the name table.
const char* const kszJsonPaths[velmar::kParamCount] = {
    "width",      "height",     "rotation",   "sphere_radius", "projection_distance",
    "keystone.0.0", "keystone.0.1", "keystone.1.0", "keystone.1.1", "keystone.2.0", "keystone.2.1",
    "shear.0",    "shear.1",    "scale.0",    "scale.1"};

const char kszKnownNames[] = " (known: width, height, rotation, sphere_radius, projection_distance, "
                             "keystone [[Ax, Ay], [Bx, By], [Cx, Cy]], shear [x, y], scale [x, y])";

int* IntTarget(velmar::fit::SConfiguration& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return &values.nImageWidth;
    case velmar::kImageHeight: return &values.nImageHeight;
    case velmar::kSphereRadius: return &values.nSphereRadius;
    case velmar::kProjDistance: return &values.nProjDistance;
    default: return &values.nKeystonePts[nIndex - velmar::kKeystoneAx];
    }
}

float* FloatTarget(velmar::fit::SConfiguration& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kRotateAngle: return &values.fRotateAngle;
    case velmar::kShearX: return &values.fShearX;
    case velmar::kShearY: return &values.fShearY;
    case velmar::kScaleX: return &values.fScaleX;
    default: return &values.fScaleY;
    }
}

// The text of every number of a well-formed JSON text, in order. The parser
// hands an integer over as its value only, and "-0" (as check --json prints
// a negative zero) would become 0.
std::vector<std::string> NumberTexts(const std::string& strText)
{
    std::vector<std::string> vecTexts;
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        if (c == '"')
        {
            for (++i; i < strText.size() && strText[i] != '"'; ++i)
                if (strText[i] == '\\')
                    ++i;
        }
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            const std::size_t nEnd = strText.find_first_not_of("0123456789+-.eE", i);
            const std::size_t nStop = nEnd == std::string::npos ? strText.size() : nEnd;
            vecTexts.push_back(strText.substr(i, nStop - i));
            i = nStop - 1;
        }
    }
    return vecTexts;
}

} // namespace

bool ParseParamJson(const std::string& strText, SJsonValues& json, std::string& strError)
{
    CCollector collector;
    if (!nlohmann::json::sax_parse(strText, &collector))
    {
        strError = collector.Error().empty() ? "not JSON" : collector.Error();
        return false;
    }
    if (collector.m_vecObjectsSeen.empty() || (!collector.m_vecScalars.empty() && collector.m_vecScalars[0].strPath.empty()))
    {
        strError = "not a JSON object";
        return false;
    }
    std::size_t nNumbers = 0;
    for (const SScalar& scalar : collector.m_vecScalars)
        nNumbers += scalar.bNumber ? 1 : 0;
    const std::vector<std::string> vecTexts = NumberTexts(strText);
    if (vecTexts.size() == nNumbers)
    {
        std::size_t nNumber = 0;
        for (SScalar& scalar : collector.m_vecScalars)
            if (scalar.bNumber)
                scalar.strText = vecTexts[nNumber++];
    }

    // The whole check --json output holds the values under "parameters".
    std::string strPrefix;
    for (const std::string& strPath : collector.m_vecObjectsSeen)
        if (strPath == "parameters")
            strPrefix = "parameters.";

    // The objects and arrays inside: the parameters object itself, and only
    // the arrays of the keystone points, the shear and the scale; an object
    // or an array where a number belongs (an empty one holds no number to
    // refuse) or an object where an array belongs is refused.
    for (std::size_t n = 0; n < collector.m_vecObjectsSeen.size(); ++n)
    {
        const std::string& strPath = collector.m_vecObjectsSeen[n];
        const bool bArray = collector.m_vecObjectIsArray[n];
        if (strPath + "." == strPrefix || (strPrefix.empty() && strPath.empty()))
        {
            if (bArray)
            {
                strError = strPrefix.empty() ? "not a JSON object" : "\"parameters\" must be an object";
                return false;
            }
            continue;
        }
        if (strPath.compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        const std::string strInner = strPath.substr(strPrefix.size());
        const char* const pszArrays[] = {"keystone", "keystone.0", "keystone.1", "keystone.2", "shear", "scale"};
        bool bArrayPlace = false;
        for (const char* pszArray : pszArrays)
            bArrayPlace = bArrayPlace || strInner == pszArray;
        bool bNumberPlace = false;
        for (const char* pszNumber : kszJsonPaths)
            bNumberPlace = bNumberPlace || strInner == pszNumber;
        const std::string strWhere = "\"" + strPath + "\"";
        if (bNumberPlace)
            strError = strWhere + " must be a number, not " + (bArray ? "an array" : "an object");
        else if (bArrayPlace && !bArray)
            strError = strWhere + " must be an array, not an object";
        else if (!bArrayPlace)
            strError = "unknown parameter " + strWhere + kszKnownNames;
        if (!strError.empty())
            return false;
    }

    for (const SScalar& scalar : collector.m_vecScalars)
    {
        if (scalar.strPath.compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        const std::string strPath = scalar.strPath.substr(strPrefix.size());
        int nIndex = -1;
        for (int i = 0; i < velmar::kParamCount; ++i)
            if (strPath == kszJsonPaths[i])
                nIndex = i;
        if (nIndex < 0)
        {
            strError = "unknown parameter \"" + strPrefix + strPath + "\"" + kszKnownNames;
            return false;
        }
        const std::string strWhere = "\"" + strPrefix + strPath + "\"";
        if (!scalar.bNumber)
        {
            strError = strWhere + " must be a number, not " + scalar.strText;
            return false;
        }
        if (json.bGiven[nIndex])
        {
            strError = strWhere + " given twice";
            return false;
        }
        if (velmar::kParamNames[nIndex].eType == velmar::kParamInt)
        {
            if (!scalar.bInteger || !ParseIntText(scalar.strText, *IntTarget(json.values, nIndex)))
            {
                strError = strWhere + " must be a whole number in the 32-bit range, not " + scalar.strText;
                return false;
            }
        }
        else if (!ParseFloatText(scalar.strText, *FloatTarget(json.values, nIndex)))
        {
            strError = strWhere + " is beyond the range of a float: " + scalar.strText;
            return false;
        }
        json.bGiven[nIndex] = true;
    }
    return true;
}

} // namespace tool
} // namespace velmar
