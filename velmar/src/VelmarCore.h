// Library-internal access to a CVelmar, for the ways in that are built on the
// library's own sources (the C interface, the inverse of the chain, fitting):
// reading the values an object works with, configuring an object from values
// exactly as loading from a file does, and loading through a reader of the
// caller's. Nothing here is exported from the library that hosts link.
#ifndef VELMAR_CORE_H
#define VELMAR_CORE_H

#include "Velmar.h"

#include <stddef.h>

class COrvane;

namespace velmar
{

// The fifteen parameters of the parameter file, as an object holds them.
struct SParameters
{
    int nImageWidth;
    int nImageHeight;
    float fRotateAngle;
    int nSphereRadius;
    int nProjDistance;
    int nKeystonePts[6]; // Ax, Ay, Bx, By, Cx, Cy, Descartes frame
    float fShearX;
    float fShearY;
    float fScaleX;
    float fScaleY;
};

// What loading derives from them, and which stages run.
struct SDerived
{
    bool bRotation;  // the angle is not 0
    bool bSpherical; // the radius is not 0
    bool bKeystone;  // the object holds keystone points
    double dHalfDiagonal;
    CVector3 v3PlanePts[3];
    CVector3 v3PlaneNormal;
};

// The starting values of a CVelmar that never loaded.
void DefaultParameters(SParameters& params);

} // namespace velmar

// A friend of CVelmar; every member is static.
class CVelmarCore
{
public:
    // The object's parameters; the keystone points are all 0 when it holds
    // none.
    static void GetParameters(const CVelmar& velmar, velmar::SParameters& params);
    static void GetDerived(const CVelmar& velmar, velmar::SDerived& derived);

    // Makes velmar what ReadInitPara makes it from a file that gives exactly
    // these values: it releases its reader and keystone points, holds a new
    // point array with params' six values, and derives the half diagonal and
    // the keystone plane, so the keystone stage runs. Throws std::bad_alloc,
    // leaving velmar as it was.
    static void SetParameters(CVelmar& velmar, const velmar::SParameters& params);

    // ReadInitPara with a reader of the caller's (created with new, any file
    // name): velmar releases its reader and keystone points, takes pReader,
    // and loads exactly as ReadInitPara does once it has created its reader.
    // Returns false, deleting pReader, when pReader is null or its file was
    // not loaded. Exceptions as for ReadInitPara; pReader is then owned by
    // velmar or deleted.
    static bool LoadWithReader(CVelmar& velmar, COrvane* pReader);

    // The reader of velmar's last load, or null (copies hold none).
    static COrvane* Reader(const CVelmar& velmar);

    // pIn[0..nCount) corrected into pOut[0..nCount), each point exactly as
    // CoordCorrect corrects it; pIn and pOut are the same array or do not
    // overlap. What depends only on the configuration (which stages run,
    // the rotation's sine and cosine) is worked out once per call; the
    // per-point arithmetic is that of the stages (VelmarKernels.h). Holds
    // the floating-point guard once for the whole call. Changes nothing in
    // velmar.
    // TPoint is any record of two 32-bit integers x and y (POINT, the C
    // interface's velmar_point). Defined in VelmarArray.h, so that the
    // kernels inline into the caller's loop; the caller compiles it with the
    // library's floating-point flags and platform maths.
    template <typename TPoint>
    static void CorrectArray(const CVelmar& velmar, const TPoint* pIn, TPoint* pOut, size_t nCount);
    // The same, with the wider registers that the processor offers only
    // where bAllowWide is set (the tests clear it to hold the narrower form
    // to the same results).
    template <typename TPoint>
    static void CorrectArray(const CVelmar& velmar, const TPoint* pIn, TPoint* pOut, size_t nCount,
                             bool bAllowWide);

    // CoordCorrect's result for pt, bit for bit, through the same kernels;
    // bSaturated tells whether a coordinate met a limit of the 32-bit range
    // on the way (a frame conversion or a stage's truncation saturated it),
    // which the result alone does not show: a later stage may bring the
    // point back. Holds the floating-point guard; changes nothing in velmar.
    static POINT CorrectTraced(const CVelmar& velmar, POINT pt, bool& bSaturated);

    // CoordCorrect's stages for pt, without the floating-point guard (the
    // caller holds it): the ordinary case in the Descartes frame where it
    // applies (CorrectOrdinary), the stages with their guards elsewhere.
    static POINT CorrectStages(CVelmar& velmar, POINT pt);

private:
    friend class CVelmar;
    // Steps of loading after the reader exists in m_pParaReader (or did not
    // result, leaving it null): the point array, the fifteen reads, the half
    // diagonal and the plane.
    static bool FinishLoad(CVelmar& velmar);
};

#endif
