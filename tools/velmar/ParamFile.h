// A parameter file as the library sees it: the fifteen values read through
// the library's own reader, the encoding that the reader found, and a CVelmar
// loaded from the same bytes.
//
// The library only ever opens "CorrectPara.ini" in the current folder. To read
// a file of any name in any folder without touching it, the tool copies its
// bytes into a new private folder (created under the system's temporary
// folder, readable only by the user), changes into that folder for the two
// reads, changes back and removes the folder. A file named exactly
// "CorrectPara.ini" with no folder part is read in place. The current folder
// is back where it was before Load returns, so every later relative path
// (an output file, for instance) means what the user typed. No shell is
// involved and the name is never interpreted beyond opening it.
#ifndef VELMAR_TOOL_PARAM_FILE_H
#define VELMAR_TOOL_PARAM_FILE_H

#include "Orvane.h"
#include "Velmar.h"
#include "VelmarParameters.h"

#include <string>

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
    std::string strText; // the value text as stored, when the key was found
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

class CParamFile
{
public:
    CParamFile();

    // Reads the file at strPath as described above. Returns false with a
    // message (without the file name) in strError when the file cannot be
    // opened or read, or the private folder cannot be made; missing keys and
    // values that do not parse are no failure (see Value).
    bool Load(const std::string& strPath, std::string& strError);

    const std::string& Path() const { return m_strPath; }
    EOrvaneEncoding Encoding() const { return m_eEncoding; }
    // nIndex indexes velmar::kParamNames.
    const SParamValue& Value(int nIndex) const { return m_aValues[nIndex]; }
    // The number of parameters missing or unparsable.
    int ProblemCount() const;
    const SSettings& Settings() const { return m_settings; }
    // The library's object, loaded from the file.
    CVelmar& Corrector() { return m_velmar; }

private:
    std::string m_strPath;
    EOrvaneEncoding m_eEncoding;
    SParamValue m_aValues[velmar::kParamCount];
    SSettings m_settings;
    CVelmar m_velmar;
};

// A short name of an encoding, such as "UTF-8 with a byte-order mark".
const char* EncodingName(EOrvaneEncoding eEncoding);

} // namespace tool
} // namespace velmar

#endif
