#include "Velmar.h"
#include "Orvane.h"
#include "VelmarParameters.h"
#include "VelmarPrivate.h"

#include <math.h>

namespace
{

// Read nIndex of the name table. The results are not examined: a parameter
// that the file does not give keeps its value.
void ReadInt(COrvane& reader, int nIndex, int& nValue)
{
    const velmar::SParamName& name = velmar::kParamNames[nIndex];
    reader.GetInt(name.pszSection, name.pszKey, nValue);
}

void ReadFloat(COrvane& reader, int nIndex, float& fValue)
{
    const velmar::SParamName& name = velmar::kParamNames[nIndex];
    reader.GetFloat(name.pszSection, name.pszKey, fValue);
}

} // namespace

bool CVelmar::ReadInitPara()
{
    delete m_pParaReader;
    m_pParaReader = nullptr;
    delete[] m_pKeystonePts;
    m_pKeystonePts = nullptr;

    // The reader only reads the name; it is handed writable storage all the
    // same, since its constructor takes a non-constant pointer.
    char szFileName[] = "CorrectPara.ini";
    m_pParaReader = new COrvane(szFileName);
    // A file that cannot be opened is a failure: loading then behaves as if
    // no reader had resulted.
    if (!m_pParaReader->IsLoaded())
    {
        delete m_pParaReader;
        m_pParaReader = nullptr;
    }

    m_pKeystonePts = new int[velmar::kKeystoneSlots]();
    if (m_pParaReader == nullptr)
        return false;

    COrvane& reader = *m_pParaReader;
    ReadInt(reader, velmar::kImageWidth, m_nImageWidth);
    ReadInt(reader, velmar::kImageHeight, m_nImageHeight);
    ReadFloat(reader, velmar::kRotateAngle, m_fRotateAngle);
    ReadInt(reader, velmar::kSphereRadius, m_nSphereRadius);
    ReadInt(reader, velmar::kProjDistance, m_nProjDistance);

    // One x and one y carry all three points, so a coordinate missing from the
    // file takes the previous point's.
    int x = 0;
    int y = 0;
    ReadInt(reader, velmar::kKeystoneAx, x);
    ReadInt(reader, velmar::kKeystoneAy, y);
    m_pKeystonePts[0] = x;
    m_pKeystonePts[1] = y;
    ReadInt(reader, velmar::kKeystoneBx, x);
    ReadInt(reader, velmar::kKeystoneBy, y);
    m_pKeystonePts[2] = x;
    m_pKeystonePts[3] = y;
    ReadInt(reader, velmar::kKeystoneCx, x);
    ReadInt(reader, velmar::kKeystoneCy, y);
    m_pKeystonePts[4] = x;
    m_pKeystonePts[5] = y;

    ReadFloat(reader, velmar::kShearX, m_fShearX);
    ReadFloat(reader, velmar::kShearY, m_fShearY);
    ReadFloat(reader, velmar::kScaleX, m_fScaleX);
    ReadFloat(reader, velmar::kScaleY, m_fScaleY);

    const uint64_t nSquares = velmar::SumOfSquares(m_nImageHeight, m_nImageWidth);
    m_dHalfDiagonal = sqrt(static_cast<double>(nSquares)) / 2.0;

    velmar::DeriveKeystonePlane(m_pKeystonePts, m_nProjDistance, m_dHalfDiagonal, m_v3PlanePts,
                                m_v3PlaneNormal);
    return true;
}
