#include "Velmar.h"
#include "Orvane.h"
#include "VelmarParameters.h"
#include "VelmarCore.h"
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
    const velmar::CFloatEnvGuard guard;
    delete m_pParaReader;
    m_pParaReader = nullptr;
    delete[] m_pKeystonePts;
    m_pKeystonePts = nullptr;

    // The reader only reads the name; it is handed writable storage all the
    // same, since its constructor takes a non-constant pointer.
    char szFileName[] = "CorrectPara.ini";
    m_pParaReader = new COrvane(szFileName);
    return CVelmarCore::FinishLoad(*this);
}

bool CVelmarCore::LoadWithReader(CVelmar& velmar, COrvane* pReader)
{
    delete velmar.m_pParaReader;
    velmar.m_pParaReader = nullptr;
    delete[] velmar.m_pKeystonePts;
    velmar.m_pKeystonePts = nullptr;

    velmar.m_pParaReader = pReader;
    return FinishLoad(velmar);
}

bool CVelmarCore::FinishLoad(CVelmar& velmar)
{
    // A file that cannot be opened is a failure: loading then behaves as if
    // no reader had resulted.
    if (velmar.m_pParaReader != nullptr && !velmar.m_pParaReader->IsLoaded())
    {
        delete velmar.m_pParaReader;
        velmar.m_pParaReader = nullptr;
    }

    velmar.m_pKeystonePts = new int[velmar::kKeystoneStorage]();
    if (velmar.m_pParaReader == nullptr)
    {
        // The values and the plane stay; the new array derives from them.
        velmar::StoreKeystoneDerived(velmar.m_pKeystonePts, velmar.m_nImageWidth, velmar.m_nImageHeight,
                                     velmar.m_nProjDistance, velmar.m_v3PlanePts[0], velmar.m_v3PlaneNormal);
        return false;
    }

    COrvane& reader = *velmar.m_pParaReader;
    ReadInt(reader, velmar::kImageWidth, velmar.m_nImageWidth);
    ReadInt(reader, velmar::kImageHeight, velmar.m_nImageHeight);
    ReadFloat(reader, velmar::kRotateAngle, velmar.m_fRotateAngle);
    ReadInt(reader, velmar::kSphereRadius, velmar.m_nSphereRadius);
    ReadInt(reader, velmar::kProjDistance, velmar.m_nProjDistance);

    // One x and one y carry all three points, so a coordinate missing from the
    // file takes the previous point's.
    int x = 0;
    int y = 0;
    int* pKeystonePts = velmar.m_pKeystonePts;
    ReadInt(reader, velmar::kKeystoneAx, x);
    ReadInt(reader, velmar::kKeystoneAy, y);
    pKeystonePts[0] = x;
    pKeystonePts[1] = y;
    ReadInt(reader, velmar::kKeystoneBx, x);
    ReadInt(reader, velmar::kKeystoneBy, y);
    pKeystonePts[2] = x;
    pKeystonePts[3] = y;
    ReadInt(reader, velmar::kKeystoneCx, x);
    ReadInt(reader, velmar::kKeystoneCy, y);
    pKeystonePts[4] = x;
    pKeystonePts[5] = y;

    ReadFloat(reader, velmar::kShearX, velmar.m_fShearX);
    ReadFloat(reader, velmar::kShearY, velmar.m_fShearY);
    ReadFloat(reader, velmar::kScaleX, velmar.m_fScaleX);
    ReadFloat(reader, velmar::kScaleY, velmar.m_fScaleY);

    velmar.m_dHalfDiagonal = velmar::HalfDiagonal(velmar.m_nImageWidth, velmar.m_nImageHeight);
    velmar::DeriveKeystonePlane(pKeystonePts, velmar.m_nProjDistance, velmar.m_dHalfDiagonal,
                                velmar.m_v3PlanePts, velmar.m_v3PlaneNormal);
    velmar::StoreKeystoneDerived(pKeystonePts, velmar.m_nImageWidth, velmar.m_nImageHeight, velmar.m_nProjDistance,
                                 velmar.m_v3PlanePts[0], velmar.m_v3PlaneNormal);
    return true;
}
