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

// Deeper nesting than this is no parameter text (the parameters object of a
// whole check --json output is three levels down); the parse stops there,
// so that work and memory stay in proportion to the text.
const std::size_t kMaxDepth = 64;

// The place of each of the fifteen values, by index of the name table: a
// member of the parameters object, and for the arrays the indices in them
// (-1: none).
struct SPlace
{
    const char* pszKey;
    int nIndex;
    int nInner;
};
const SPlace kPlaces[velmar::kParamCount] = {
    {"width", -1, -1},   {"height", -1, -1},  {"rotation", -1, -1}, {"sphere_radius", -1, -1},
    {"projection_distance", -1, -1},
    {"keystone", 0, 0},  {"keystone", 0, 1},  {"keystone", 1, 0},   {"keystone", 1, 1},
    {"keystone", 2, 0},  {"keystone", 2, 1},
    {"shear", 0, -1},    {"shear", 1, -1},    {"scale", 0, -1},     {"scale", 1, -1}};

const char kszKnownNames[] = " (known: width, height, rotation, sphere_radius, projection_distance, "
                             "keystone [[Ax, Ay], [Bx, By], [Cx, Cy]], shear [x, y], scale [x, y])";

// The number of entries an array of the parameters object must hold, or 0
// where the path (of 1 or 2 components) is no array of it.
std::size_t ArrayLength(const std::string& strKey, int nDepth)
{
    if (strKey == "keystone")
        return nDepth == 1 ? 3 : 2;
    if ((strKey == "shear" || strKey == "scale") && nDepth == 1)
        return 2;
    return 0;
}

// The text of each number of the JSON text, in order, found as the parser
// hands the numbers over. The parser gives an integer as its value only,
// and "-0" (as check --json prints a negative zero) would become 0.
class CNumberTexts
{
public:
    explicit CNumberTexts(const std::string& strText) : m_strText(strText) {}

    std::string Next()
    {
        const std::string& s = m_strText;
        for (; m_nPos < s.size(); ++m_nPos)
        {
            const char c = s[m_nPos];
            if (c == '"')
            {
                for (++m_nPos; m_nPos < s.size() && s[m_nPos] != '"'; ++m_nPos)
                    if (s[m_nPos] == '\\')
                        ++m_nPos;
            }
            else if (c == '-' || (c >= '0' && c <= '9'))
            {
                const std::size_t nEnd = s.find_first_not_of("0123456789+-.eE", m_nPos);
                const std::size_t nStop = nEnd == std::string::npos ? s.size() : nEnd;
                const std::string strNumber = s.substr(m_nPos, nStop - m_nPos);
                m_nPos = nStop;
                return strNumber;
            }
        }
        return std::string();
    }

private:
    const std::string& m_strText;
    std::size_t m_nPos = 0;
};

// The whole number that a JSON number's text denotes exactly ("640",
// "640.0", "6.4e2", "-0"), as plain decimal digits with their sign; false
// for one with a fraction (640.5) or too long for 32 bits.
bool WholeNumberText(const std::string& strText, std::string& strWhole)
{
    std::size_t i = 0;
    const bool bNegative = i < strText.size() && strText[i] == '-';
    if (bNegative)
        ++i;
    std::string strDigits;
    long long nShift = 0; // the value is strDigits * 10^nShift
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i)
        strDigits += strText[i];
    if (i < strText.size() && strText[i] == '.')
        for (++i; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i, --nShift)
            strDigits += strText[i];
    if (i < strText.size() && (strText[i] == 'e' || strText[i] == 'E'))
    {
        ++i;
        const bool bExpNegative = i < strText.size() && strText[i] == '-';
        if (i < strText.size() && (strText[i] == '-' || strText[i] == '+'))
            ++i;
        long long nExp = 0;
        // Beyond a million the value is out of range or a fraction anyway.
        for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i)
            nExp = nExp < 1000000 ? nExp * 10 + (strText[i] - '0') : nExp;
        nShift += bExpNegative ? -nExp : nExp;
    }
    if (i != strText.size())
        return false;
    const std::size_t nLead = strDigits.find_first_not_of('0');
    if (nLead == std::string::npos)
    {
        strWhole = "0";
        return true;
    }
    strDigits.erase(0, nLead);
    // Zeros at the end of the digits carry no fraction.
    while (nShift < 0 && strDigits.back() == '0')
    {
        strDigits.pop_back();
        ++nShift;
    }
    if (nShift < 0 || static_cast<long long>(strDigits.size()) + nShift > 11)
        return false;
    strWhole = (bNegative ? "-" : "") + strDigits + std::string(static_cast<std::size_t>(nShift), '0');
    return true;
}

// One reading of the text: the parameters object at the top, or under the
// top's "parameters" member. Each value is placed as it arrives, and the
// first problem is kept; nothing is stored per value, so that a large text
// costs time and memory in proportion to its size.
struct SReading
{
    std::string strError;
    std::string strTexts[velmar::kParamCount];
    bool bGiven[velmar::kParamCount] = {};
    bool bNumber[velmar::kParamCount] = {};
    bool bInteger[velmar::kParamCount] = {};
};

// Walks the text with the parser's events, keeping the path of containers
// to the current value (their member names and indices), and places every
// value in both readings.
class CCollector : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit CCollector(const std::string& strText) : m_numbers(strText) {}

    SReading m_top;       // the top object is the parameters object
    SReading m_inner;     // the top object's "parameters" member is
    bool m_bHasInner = false;
    bool m_bTopIsObject = false;

    bool null() override { return Scalar(false, false, "null"); }
    bool boolean(bool) override { return Scalar(false, false, "a boolean"); }
    bool number_integer(number_integer_t) override { return Scalar(true, true, m_numbers.Next()); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(true, true, m_numbers.Next()); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(true, false, m_numbers.Next()); }
    bool string(string_t&) override { return Scalar(false, false, "a string"); }
    bool binary(binary_t&) override { return Scalar(false, false, "binary"); }
    bool start_object(std::size_t) override { return Open(false); }
    bool start_array(std::size_t) override { return Open(true); }
    bool key(string_t& strKey) override
    {
        m_vecFrames.back().strKey = strKey;
        return true;
    }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t nPosition, const std::string&, const nlohmann::detail::exception& error) override
    {
        if (m_strError.empty())
            m_strError = "not JSON at byte " + std::to_string(nPosition) + ": " + error.what();
        return false;
    }
    const std::string& Error() const { return m_strError; }

private:
    struct SFrame
    {
        bool bArray;
        std::size_t nIndex; // arrays: the index of the next entry
        std::string strKey; // objects: the member being read
    };

    // What a value is in one reading, from the frames below nFirst (the
    // reading's root) up to it.
    enum EPlace
    {
        kOutside,   // not inside this reading's parameters object
        kRoot,      // the parameters object itself
        kArray,     // one of its arrays
        kNumber,    // one of the fifteen numbers (nParam)
        kUnknown,   // an unknown member
        kTooMany    // an entry beyond the length of its array
    };

    std::string Component(std::size_t nFrame) const
    {
        const SFrame& frame = m_vecFrames[nFrame];
        return frame.bArray ? std::to_string(frame.nIndex) : frame.strKey;
    }

    // The path of the current value, as messages give it ("keystone.1.0").
    std::string Path() const
    {
        std::string strPath;
        for (std::size_t n = 0; n < m_vecFrames.size(); ++n)
            strPath += (n == 0 ? "" : ".") + Component(n);
        return strPath;
    }

    EPlace Place(std::size_t nFirst, int& nParam) const
    {
        const std::size_t nDepth = m_vecFrames.size() - nFirst;
        if (nDepth == 0)
            return kRoot;
        const SFrame& root = m_vecFrames[nFirst];
        if (root.bArray)
            return kOutside; // refused where the root opened
        const std::string& strKey = root.strKey;
        if (nDepth == 1)
        {
            for (int i = 0; i < velmar::kParamCount; ++i)
                if (kPlaces[i].nIndex < 0 && strKey == kPlaces[i].pszKey)
                {
                    nParam = i;
                    return kNumber;
                }
            return ArrayLength(strKey, 1) > 0 ? kArray : kUnknown;
        }
        // Inside one of the arrays (anything else was refused at its start).
        const SFrame& outer = m_vecFrames[nFirst + 1];
        if (!outer.bArray || nDepth > 3 || (nDepth == 3 && !m_vecFrames[nFirst + 2].bArray))
            return kOutside;
        if (outer.nIndex >= ArrayLength(strKey, 1))
            return kTooMany;
        if (nDepth == 2 && ArrayLength(strKey, 2) > 0)
            return kArray;
        const int nIndex = static_cast<int>(outer.nIndex);
        const int nInner = nDepth == 3 ? static_cast<int>(m_vecFrames[nFirst + 2].nIndex) : -1;
        if (nDepth == 3 && nInner >= 2)
            return kTooMany;
        for (int i = 0; i < velmar::kParamCount; ++i)
            if (strKey == kPlaces[i].pszKey && kPlaces[i].nIndex == nIndex && kPlaces[i].nInner == nInner)
            {
                nParam = i;
                return kNumber;
            }
        return kOutside;
    }

    // Whether the current value lies in the top object's "parameters".
    bool InInner() const
    {
        return !m_vecFrames.empty() && !m_vecFrames[0].bArray && m_vecFrames[0].strKey == "parameters";
    }

    // The current value's path in quotes, for messages.
    std::string Where() const
    {
        return "\"" + Path() + "\"";
    }

    // The same for the array that holds it.
    std::string Parent() const
    {
        std::string strPath;
        for (std::size_t n = 0; n + 1 < m_vecFrames.size(); ++n)
            strPath += (n == 0 ? "" : ".") + Component(n);
        return "\"" + strPath + "\"";
    }

    static std::string LengthText(std::size_t nLength, bool bOuterKeystone)
    {
        return bOuterKeystone ? "3 points" : std::to_string(nLength) + " numbers";
    }

    void Place(SReading& reading, std::size_t nFirst, bool bContainer, bool bArray, bool bNumber, bool bInteger,
               const std::string& strText)
    {
        if (!reading.strError.empty())
            return;
        int nParam = -1;
        const EPlace ePlace = Place(nFirst, nParam);
        const std::string strWhere = Where();
        const std::string strWhat = bContainer ? (bArray ? "an array" : "an object") : strText;
        switch (ePlace)
        {
        case kOutside: break;
        case kRoot:
            if (!bContainer || bArray)
                reading.strError = nFirst == 0 ? "not a JSON object" : "\"parameters\" must be an object";
            break;
        case kArray:
            if (!bContainer || !bArray)
                reading.strError = strWhere + " must be an array, not " + strWhat;
            break;
        case kUnknown: reading.strError = "unknown parameter " + strWhere + kszKnownNames; break;
        case kTooMany:
        {
            const bool bOuter = m_vecFrames.size() - nFirst == 2;
            const std::string& strKey = m_vecFrames[nFirst].strKey;
            reading.strError = Parent() + " must hold " + LengthText(ArrayLength(strKey, bOuter ? 1 : 2),
                                                                           bOuter && strKey == "keystone") +
                               ", not more";
            break;
        }
        case kNumber:
            if (bContainer)
                reading.strError = strWhere + " must be a number, not " + strWhat;
            else if (!bNumber)
                reading.strError = strWhere + " must be a number, not " + strText;
            else if (reading.bGiven[nParam])
                reading.strError = strWhere + " given twice";
            else
            {
                reading.bGiven[nParam] = true;
                reading.bNumber[nParam] = true;
                reading.bInteger[nParam] = bInteger;
                reading.strTexts[nParam] = strText;
            }
            break;
        }
    }

    void PlaceBoth(bool bContainer, bool bArray, bool bNumber, bool bInteger, const std::string& strText)
    {
        Place(m_top, 0, bContainer, bArray, bNumber, bInteger, strText);
        if (InInner())
        {
            // Two of them would make the text's meaning depend on the reader.
            if (m_vecFrames.size() == 1 && m_bHasInner && m_inner.strError.empty())
                m_inner.strError = "\"parameters\" given twice";
            if (m_vecFrames.size() == 1)
                m_bHasInner = true;
            Place(m_inner, 1, bContainer, bArray, bNumber, bInteger, strText);
        }
    }

    bool Scalar(bool bNumber, bool bInteger, const std::string& strText)
    {
        PlaceBoth(false, false, bNumber, bInteger, strText);
        Next();
        return true;
    }

    bool Open(bool bArray)
    {
        if (m_vecFrames.size() >= kMaxDepth)
        {
            m_strError = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        PlaceBoth(true, bArray, false, false, std::string());
        if (m_vecFrames.empty())
            m_bTopIsObject = !bArray;
        m_vecFrames.push_back(SFrame{bArray, 0, std::string()});
        return true;
    }

    bool Close()
    {
        const SFrame frame = m_vecFrames.back();
        m_vecFrames.pop_back();
        if (frame.bArray)
        {
            CheckLength(m_top, 0, frame.nIndex);
            if (InInner())
                CheckLength(m_inner, 1, frame.nIndex);
        }
        Next();
        return true;
    }

    // An array of the parameters object that just ended with nCount entries:
    // fewer than its length are refused (more were, as they came).
    void CheckLength(SReading& reading, std::size_t nFirst, std::size_t nCount)
    {
        // The array's own place is that of the frames below it, as when it
        // opened.
        if (!reading.strError.empty() || m_vecFrames.size() <= nFirst)
            return;
        int nParam = -1;
        if (Place(nFirst, nParam) != kArray)
            return;
        const std::size_t nDepth = m_vecFrames.size() - nFirst;
        const std::string& strKey = m_vecFrames[nFirst].strKey;
        const std::size_t nLength = ArrayLength(strKey, static_cast<int>(nDepth));
        if (nCount < nLength)
            reading.strError = Where() + " must hold " + LengthText(nLength, nDepth == 1 && strKey == "keystone") +
                               ", not " + std::to_string(nCount);
    }

    // The next entry of the enclosing array.
    void Next()
    {
        if (!m_vecFrames.empty() && m_vecFrames.back().bArray)
            ++m_vecFrames.back().nIndex;
    }

    CNumberTexts m_numbers;
    std::vector<SFrame> m_vecFrames;
    std::string m_strError;
};

int* IntTarget(velmar_parameters& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kImageWidth: return &values.width;
    case velmar::kImageHeight: return &values.height;
    case velmar::kSphereRadius: return &values.sphere_radius;
    case velmar::kProjDistance: return &values.projection_distance;
    default: return &values.keystone[nIndex - velmar::kKeystoneAx];
    }
}

float* FloatTarget(velmar_parameters& values, int nIndex)
{
    switch (nIndex)
    {
    case velmar::kRotateAngle: return &values.rotation;
    case velmar::kShearX: return &values.shear_x;
    case velmar::kShearY: return &values.shear_y;
    case velmar::kScaleX: return &values.scale_x;
    default: return &values.scale_y;
    }
}

// The message path of a value in a reading.
std::string ValuePath(int nIndex, bool bInner)
{
    const SPlace& place = kPlaces[nIndex];
    std::string strPath = std::string(bInner ? "parameters." : "") + place.pszKey;
    if (place.nIndex >= 0)
        strPath += "." + std::to_string(place.nIndex);
    if (place.nInner >= 0)
        strPath += "." + std::to_string(place.nInner);
    return "\"" + strPath + "\"";
}

} // namespace

bool ParseParamJson(const std::string& strText, SJsonValues& json, std::string& strError)
{
    if (strText.size() > kMaxJsonBytes)
    {
        strError = "larger than " + std::to_string(kMaxJsonBytes / (1024u * 1024u)) + " MiB";
        return false;
    }
    CCollector collector(strText);
    if (!nlohmann::json::sax_parse(strText, &collector))
    {
        strError = collector.Error().empty() ? "not JSON" : collector.Error();
        return false;
    }
    if (!collector.m_bTopIsObject)
    {
        strError = "not a JSON object";
        return false;
    }
    // The whole check --json output holds the values under "parameters".
    const bool bInner = collector.m_bHasInner;
    const SReading& reading = bInner ? collector.m_inner : collector.m_top;
    if (!reading.strError.empty())
    {
        strError = reading.strError;
        return false;
    }
    SJsonValues result = json;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        if (!reading.bGiven[i])
            continue;
        const std::string& strNumber = reading.strTexts[i];
        if (velmar::kParamNames[i].eType == velmar::kParamInt)
        {
            std::string strWhole;
            if (!WholeNumberText(strNumber, strWhole) || !ParseIntText(strWhole, *IntTarget(result.values, i)))
            {
                strError = ValuePath(i, bInner) + " must be a whole number in the 32-bit range, not " + strNumber;
                return false;
            }
        }
        else if (!ParseFloatText(strNumber, *FloatTarget(result.values, i)))
        {
            strError = ValuePath(i, bInner) + " is beyond the range of a float: " + strNumber;
            return false;
        }
        result.bGiven[i] = true;
    }
    json = result;
    return true;
}

} // namespace tool
} // namespace velmar
