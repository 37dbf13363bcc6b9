// What the test programs share: a scratch folder to write parameter files
// into, the text of a complete parameter file, and access to the private
// operations and fields of CVelmar.
#ifndef VELMAR_TEST_SUPPORT_H
#define VELMAR_TEST_SUPPORT_H

#include "Velmar.h"
#include "VelmarParameters.h"

#include <ostream>
#include <string>

// A fresh, empty folder that becomes the current folder for the lifetime of
// the object; the previous current folder is restored and the folder removed
// on destruction. ReadInitPara opens "CorrectPara.ini" in the current folder.
class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& Path() const { return m_strPath; }

    // Writes the bytes as they stand into the file (relative to the folder).
    void Write(const std::string& strName, const std::string& strBytes) const;
    void WriteParams(const std::string& strBytes) const { Write("CorrectPara.ini", strBytes); }
    void Remove(const std::string& strName) const;
    void MakeFolder(const std::string& strName) const;

private:
    std::string m_strPath;
    std::string m_strPrevious;
};

// The values of the fifteen keys, as the numbers they are.
struct SConfig
{
    int nWidth = 640;
    int nHeight = 480;
    float fAngle = 0.0f;
    int nRadius = 0;
    int nDistance = 1000;
    int nKeystone[6] = {-320, -240, 320, -240, -320, 240};
    float fShearX = 0.0f;
    float fShearY = 0.0f;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
};

// A complete parameter file in GBK with CRLF line ends: both sections, the
// fifteen keys in read order, each value given by pszValues[i] (index of the
// name table), or the key left out where pszValues[i] is null.
std::string ParamFileText(const char* const pszValues[15]);
std::string ParamFileText(const SConfig& config);

// An object loaded from a parameter file written for config in a scratch
// folder; fails the current test when ReadInitPara returns false.
CVelmar LoadedFrom(const SConfig& config);

// Every field of the object as text: the reader and keystone array by
// address, the keystone points, and every float and double by its bits, so
// that two snapshots are equal exactly when nothing in the object changed.
std::string FieldsText(CVelmar& velmar);

bool operator==(const POINT& a, const POINT& b);
std::ostream& operator<<(std::ostream& os, const POINT& pt);
POINT Pt(int x, int y);

// The friend that CVelmar declares: the private stages, frames and fields.
class CVelmarTestAccess
{
public:
    static POINT RotateOp(CVelmar& v, POINT pt) { return v.RotateOp(pt); }
    static POINT SphericalCorrection(CVelmar& v, POINT pt) { return v.SphericalCorrection(pt); }
    static POINT Keystone(CVelmar& v, POINT pt) { return v.Keystone(pt); }
    static POINT ScreenToDescartes(CVelmar& v, const POINT& pt) { return v.ScreenToDescartes(pt); }
    static POINT DescartesToScreen(CVelmar& v, const POINT& pt) { return v.DescartesToScreen(pt); }

    static COrvane*& Reader(CVelmar& v) { return v.m_pParaReader; }
    static int*& KeystonePts(CVelmar& v) { return v.m_pKeystonePts; }
    static int& SphereRadius(CVelmar& v) { return v.m_nSphereRadius; }
    static int& ProjDistance(CVelmar& v) { return v.m_nProjDistance; }
    static int& ImageWidth(CVelmar& v) { return v.m_nImageWidth; }
    static int& ImageHeight(CVelmar& v) { return v.m_nImageHeight; }
    static float& RotateAngle(CVelmar& v) { return v.m_fRotateAngle; }
    static float& ShearX(CVelmar& v) { return v.m_fShearX; }
    static float& ShearY(CVelmar& v) { return v.m_fShearY; }
    static float& ScaleX(CVelmar& v) { return v.m_fScaleX; }
    static float& ScaleY(CVelmar& v) { return v.m_fScaleY; }
    static double& HalfDiagonal(CVelmar& v) { return v.m_dHalfDiagonal; }
    static CVector3* PlanePts(CVelmar& v) { return v.m_v3PlanePts; }
    static CVector3& PlaneNormal(CVelmar& v) { return v.m_v3PlaneNormal; }
};

#endif
