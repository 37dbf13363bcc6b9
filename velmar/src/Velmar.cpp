#include "Velmar.h"
#include "Orvane.h"
#include "VelmarPrivate.h"

#include <float.h>
#include <stddef.h>

// Results are the same bit for bit on every build only when each float and
// double operation rounds to its own type, as SSE2 arithmetic does; x87
// extended precision (32-bit x86 without -msse2 -mfpmath=sse) would not.
#ifdef FLT_EVAL_METHOD
static_assert(FLT_EVAL_METHOD == 0, "floating-point operations must round to their own type");
#endif

namespace
{

int* CopyKeystonePts(const int* pSource)
{
    if (pSource == nullptr)
        return nullptr;
    // The whole storage: the points and what loading derived from the
    // source's values, which the copy takes as well.
    int* pCopy = new int[velmar::kKeystoneStorage];
    for (int i = 0; i < velmar::kKeystoneStorage; ++i)
        pCopy[i] = pSource[i];
    return pCopy;
}

} // namespace

CVelmar::CVelmar()
    : m_pParaReader(nullptr),
      m_nSphereRadius(0),
      m_nProjDistance(0),
      m_nImageWidth(0),
      m_nImageHeight(0),
      m_fRotateAngle(0.0f),
      m_fShearX(0.0f),
      m_fShearY(0.0f),
      m_fScaleX(1.0f),
      m_fScaleY(1.0f),
      m_pKeystonePts(nullptr),
      m_dHalfDiagonal(0.0)
{
    // A host allocates the object from its own compilation of the class, so
    // this layout is the binary interface. On 32-bit Windows a double in a
    // class is 8-aligned: 4 bytes of padding follow m_pKeystonePts.
#if defined(_WIN32) && !defined(_WIN64)
    static_assert(sizeof(CVelmar) == 104, "CVelmar is 104 bytes on 32-bit Windows");
    static_assert(offsetof(CVelmar, m_dHalfDiagonal) == 48, "m_dHalfDiagonal at offset 48");
    static_assert(offsetof(CVelmar, m_v3PlanePts) == 56, "m_v3PlanePts at offset 56");
#endif
}

CVelmar::CVelmar(const CVelmar& other)
    : m_pParaReader(nullptr),
      m_nSphereRadius(other.m_nSphereRadius),
      m_nProjDistance(other.m_nProjDistance),
      m_nImageWidth(other.m_nImageWidth),
      m_nImageHeight(other.m_nImageHeight),
      m_fRotateAngle(other.m_fRotateAngle),
      m_fShearX(other.m_fShearX),
      m_fShearY(other.m_fShearY),
      m_fScaleX(other.m_fScaleX),
      m_fScaleY(other.m_fScaleY),
      m_pKeystonePts(CopyKeystonePts(other.m_pKeystonePts)),
      m_dHalfDiagonal(other.m_dHalfDiagonal),
      m_v3PlanePts{other.m_v3PlanePts[0], other.m_v3PlanePts[1], other.m_v3PlanePts[2]},
      m_v3PlaneNormal(other.m_v3PlaneNormal)
{
}

CVelmar::~CVelmar()
{
    delete m_pParaReader;
    delete[] m_pKeystonePts;
}

CVelmar& CVelmar::operator=(const CVelmar& other)
{
    if (this == &other)
        return *this;

    // The copy is made before anything is released, so that a failed
    // allocation leaves this object as it was.
    int* pKeystonePts = CopyKeystonePts(other.m_pKeystonePts);

    delete m_pParaReader;
    m_pParaReader = nullptr;
    delete[] m_pKeystonePts;
    m_pKeystonePts = pKeystonePts;

    m_nSphereRadius = other.m_nSphereRadius;
    m_nProjDistance = other.m_nProjDistance;
    m_nImageWidth = other.m_nImageWidth;
    m_nImageHeight = other.m_nImageHeight;
    m_fRotateAngle = other.m_fRotateAngle;
    m_fShearX = other.m_fShearX;
    m_fShearY = other.m_fShearY;
    m_fScaleX = other.m_fScaleX;
    m_fScaleY = other.m_fScaleY;
    m_dHalfDiagonal = other.m_dHalfDiagonal;
    for (int i = 0; i < 3; ++i)
        m_v3PlanePts[i] = other.m_v3PlanePts[i];
    m_v3PlaneNormal = other.m_v3PlaneNormal;
    return *this;
}
