// A parameter file as the library sees it, loaded through the C interface
// (velmarc.h) from any path without touching the current folder: the fifteen
// keys as loading read them, the values the library then uses, the file's
// encoding, and the diagnostics and warnings of the library's own rules, so
// that the tool and every host of the C interface say the same about a file.
#ifndef VELMAR_TOOL_PARAM_FILE_H
#define VELMAR_TOOL_PARAM_FILE_H

#include "VelmarParameters.h"
#include "VelmarPoint.h"
#include "velmarc.h"

#include <memory>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

enum EParamState
{
    kParamRead,       // found and parsed
    kParamMissing,    // section or key not in the file
    kParamUnparsable  // found, but its text is not a value of the parameter's type
};

struct SParamValue
{
    EParamState eState = kParamMissing;
    std::string strText; // the value text as stored, UTF-8, when the key was found
    int nLine = 0;       // its line, 0 when missing
    int nValue = 0;      // integer parameters, when read
    float fValue = 0.0f; // real parameters, when read
};

// The values that the library works with after loading: those read, and for
// the others what the library keeps. A parameter the file does not give keeps
// the library's starting value (0, scale coefficients 1); a keystone
// coordinate it does not give takes the previous point's same coordinate (0
// for A), because loading carries all three points in one pair of variables.
struct SSettings
{
    int nWidth = 0;
    int nHeight = 0;
    float fAngle = 0.0f;
    int nRadius = 0;
    int nDistance = 0;
    int nKeystone[6] = {0, 0, 0, 0, 0, 0}; // Ax, Ay, Bx, By, Cx, Cy, centred
    float fShearX = 0.0f;
    float fShearY = 0.0f;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
};

// A key or section given more than once (strKey empty for a section).
struct SDuplicate
{
    std::string strSection;
    std::string strKey;
    int nFirstLine = 0;
    int nRepeatLine = 0;
    int nCount = 0;
    int nIgnoredKeys = 0;
};

// A key that the library does not read, with the key it is probably meant to
// be (strSuggestion empty when none is close).
struct SUnknownKey
{
    std::string strSection;
    std::string strKey;
    int nLine = 0;
    std::string strSuggestion;
    std::string strSuggestionSection;
};

struct SWarning
{
    int nCode = 0;
    std::string strName;    // stable, such as "keystone-collinear"
    std::string strMessage;
};

// Corrections with the loaded file: CVelmar::CoordCorrect bit for bit.
class CCorrector
{
public:
    explicit CCorrector(const velmar_handle* pHandle) : m_pHandle(pHandle) {}
    POINT CoordCorrect(POINT pt) const;
    // The same result, and whether a stage met the 32-bit limits on the way
    // (the library's traced correction: one pass through the chain).
    POINT CoordCorrectTraced(POINT pt, bool& bSaturated) const;
    // in[0..n) into out[0..n), in place allowed.
    void CorrectArray(const velmar_point* pIn, velmar_point* pOut, std::size_t nCount) const;

private:
    const velmar_handle* m_pHandle;
};

class CParamFile
{
public:
    CParamFile();
    ~CParamFile();
    CParamFile(const CParamFile&) = delete;
    CParamFile& operator=(const CParamFile&) = delete;

    // Loads the file at strPath (a name as the command line gave it).
    // Returns false with a message (without the file name) in strError when
    // the file cannot be opened or read; missing keys and values that do not
    // parse are no failure (see Value).
    bool Load(const std::string& strPath, std::string& strError);

    const std::string& Path() const { return m_strPath; }
    // The reader's encoding (VELMAR_ENCODING_) and its name, such as "UTF-8
    // with a byte-order mark".
    int Encoding() const { return m_nEncoding; }
    const std::string& EncodingName() const { return m_strEncodingName; }
    // nIndex indexes velmar::kParamNames.
    const SParamValue& Value(int nIndex) const { return m_aValues[nIndex]; }
    // The number of parameters missing or unparsable.
    int ProblemCount() const;
    const SSettings& Settings() const { return m_settings; }
    const std::vector<SDuplicate>& Duplicates() const { return m_vecDuplicates; }
    const std::vector<SUnknownKey>& UnknownKeys() const { return m_vecUnknownKeys; }
    const std::vector<SWarning>& Warnings() const { return m_vecWarnings; }
    // The stages that run (VELMAR_STAGE_ bits) and what loading derived.
    const velmar_derived& Derived() const { return m_derived; }
    CCorrector Corrector() const { return CCorrector(m_pHandle); }
    // The C interface's handle with the loaded file, for the calls that only
    // read it.
    const velmar_handle* Handle() const { return m_pHandle; }
    // One sentence naming the file's first problem, with its line where it
    // has one (velmar_load_message), or "" when it has none. UTF-8, as the
    // file gave it: TerminalSafe before it goes to a terminal.
    std::string FirstProblem() const;
    // The library's check report of the file (velmar_check_report) with
    // the VELMAR_REPORT_ flags nFlags, naming it by the path it was loaded
    // from, into strReport. Returns false with the reason in strError when
    // the library makes none (a name beyond its bound). Throws
    // std::bad_alloc.
    bool Report(uint32_t nFlags, std::string& strReport, std::string& strError) const;
    // The number of warnings of the report: keys and sections given more
    // than once, unknown keys, and the library's warnings.
    std::size_t WarningCount() const;

private:
    std::string m_strPath;
    velmar_handle* m_pHandle;
    int m_nEncoding;
    std::string m_strEncodingName;
    SParamValue m_aValues[velmar::kParamCount];
    SSettings m_settings;
    velmar_derived m_derived;
    std::vector<SDuplicate> m_vecDuplicates;
    std::vector<SUnknownKey> m_vecUnknownKeys;
    std::vector<SWarning> m_vecWarnings;
};

// The settings as the C interface's parameters, and back.
velmar_parameters ToParameters(const SSettings& settings);
SSettings ToSettings(const velmar_parameters& params);

// The warnings the library gives for these values alone (no file).
std::vector<SWarning> WarningsOfValues(const SSettings& settings);

} // namespace tool
} // namespace velmar

#endif
