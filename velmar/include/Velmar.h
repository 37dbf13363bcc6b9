// Velmar: correction of image point coordinates for geometric distortion.
//
// A host constructs a CVelmar, calls ReadInitPara once to load the parameter
// file "CorrectPara.ini" from the current folder, and then calls CoordCorrect
// for each point. A correction is a fixed chain of up to three stages, in this
// order: a rotation about the image centre, a spherical correction and a
// keystone (perspective) correction.
//
// The fields of CVelmar are its binary interface: a compiled host allocates
// the object, so their types and order never change.
#ifndef VELMAR_H
#define VELMAR_H

#include "VelmarPoint.h"
#include "VelmarVector3.h"

// VELMAR_STATIC: no import or export declarations, for the sources compiled
// into another module, which exports nothing of them. The library's own
// build compiles them so on Windows too: Velmar.dll exports the names that its
// module-definition file lists.
#if defined(VELMAR_STATIC)
#  define VELMAR_API
#elif defined(_WIN32)
#  if defined(VELMAR_BUILDING_DLL)
#    define VELMAR_API __declspec(dllexport)
#  else
#    define VELMAR_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_API __attribute__((visibility("default")))
#endif

class COrvane;

#if defined(_WIN32) && !defined(_WIN64)
#  include <stddef.h>
struct SVelmarLayoutCheck;
#endif

// The layout of the class does not depend on the packing that a host
// compiles with (#pragma pack, /Zp, -fpack-struct): as the Windows SDK's
// headers do, this header sets the packing the library is built with. GCC's
// -fpack-struct overrides every #pragma pack, but not an alignment given to
// a member itself: the members that the library's layout puts at a multiple
// of 8 past a member of 4 bytes carry their own, the double on 32-bit
// Windows, and on 64-bit targets the double and the keystone pointer.
#pragma pack(push, 8)
#if (defined(__GNUC__) || defined(__clang__)) && \
    ((defined(_WIN32) && !defined(_WIN64)) || defined(_WIN64) || defined(__LP64__))
#  define VELMAR_ALIGNED_DOUBLE double __attribute__((aligned(8)))
#else
#  define VELMAR_ALIGNED_DOUBLE double
#endif
// Given after the pointer's name: GCC's -fpack-struct would override it on
// the pointer's type.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(_WIN64) || defined(__LP64__))
#  define VELMAR_POINTER_ALIGNMENT __attribute__((aligned(8)))
#else
#  define VELMAR_POINTER_ALIGNMENT
#endif

class VELMAR_API CVelmar
{
public:
    // The starting state: a 0 x 0 image, no rotation, no sphere (radius 0),
    // projection distance 0, scale coefficients 1, no keystone points and no
    // reader. Allocates nothing; CoordCorrect returns every point unchanged.
    CVelmar();

    // An independent object with the same parameters and derived values and
    // its own copy of the keystone points; it holds no reader. Throws
    // std::bad_alloc when the copy of the keystone points cannot be allocated.
    CVelmar(const CVelmar& other);

    ~CVelmar();

    // Makes this object an independent copy of other, as the copy constructor
    // does. Throws std::bad_alloc when the copy of the keystone points cannot
    // be allocated; this object is then left as it was.
    CVelmar& operator=(const CVelmar& other);

    // Loads the fifteen parameters of "CorrectPara.ini" (current folder)
    // through a new COrvane reader, computes the half image diagonal and
    // derives the keystone plane; any earlier reader and keystone points are
    // released first, and a new keystone point array is always allocated, so
    // the keystone stage runs after every call.
    //
    // Returns true when the file was read: a missing section or key, or a
    // value that does not parse, leaves that parameter as it was; a missing
    // keystone coordinate takes the previous point's same coordinate (0 for
    // point A). No value is checked against a range. Returns
    // false, reading nothing and keeping every parameter and the keystone
    // plane, when the file cannot be opened or read. Exceptions from an
    // allocation or from the reader reach the caller; the object then stays
    // destructible.
    //
    // Computes in round to nearest, without flush to zero or
    // denormals-are-zero, with floating-point exceptions masked and, on
    // 32-bit x86, the x87 unit at double precision, whatever the calling
    // thread has set; the thread's settings are back when the call returns
    // or an exception leaves it.
    bool ReadInitPara();

    // Computes in the floating-point environment of ReadInitPara, whatever
    // the calling thread has set.
    //
    // Passes pt (screen frame) through the rotation (when the angle is not 0),
    // the spherical stage (when the radius is not 0) and the keystone stage
    // (once ReadInitPara has been called), and returns the result. Every stage
    // truncates toward zero, and coordinates beyond the 32-bit range saturate.
    // Where a stage has no defined result the point stays in place: the
    // spherical stage at the centre, the keystone stage where the plane has
    // no height (keystone points on one line) or reaches the projection point
    // (depth 0, or a projection distance of 0). Beyond the sphere's radius the
    // spherical mapping continues past the rim with slope 1, continuous and
    // monotone. Changes nothing in the object.
    POINT CoordCorrect(POINT pt);

private:
#if defined(_WIN32) && !defined(_WIN64)
    // The layout check below the class reads the private fields' offsets; a
    // friend adds no field and no exported member.
    friend struct SVelmarLayoutCheck;
#endif

    POINT RotateOp(POINT pt);
    POINT SphericalCorrection(POINT pt);
    POINT Keystone(POINT pt);
    POINT ScreenToDescartes(const POINT& pt);
    POINT DescartesToScreen(const POINT& pt);

    // White-box tests reach the private operations and fields through this.
    friend class CVelmarTestAccess;
    // The library's other ways in (velmar/src/VelmarCore.h), built on the same
    // sources; a friend adds no field and no exported member.
    friend class CVelmarCore;

    COrvane* m_pParaReader;
    int m_nSphereRadius;
    int m_nProjDistance;
    int m_nImageWidth;
    int m_nImageHeight;
    float m_fRotateAngle;
    float m_fShearX;
    float m_fShearY;
    float m_fScaleX;
    float m_fScaleY;
    int* m_pKeystonePts VELMAR_POINTER_ALIGNMENT;
    VELMAR_ALIGNED_DOUBLE m_dHalfDiagonal;
    CVector3 m_v3PlanePts[3];
    CVector3 m_v3PlaneNormal;
};

#undef VELMAR_POINTER_ALIGNMENT
#undef VELMAR_ALIGNED_DOUBLE
#pragma pack(pop)

#if defined(_WIN32) && !defined(_WIN64)
// The layout that Velmar.dll writes into a host's object on 32-bit Windows:
// 104 bytes, 4 bytes of padding before the double. A host whose compiler
// lays the class out otherwise would have the library write past its object,
// so its compile fails here, naming the size or field that differs.
struct SVelmarLayoutCheck
{
    typedef char SizeOfCVelmarIs104[sizeof(CVelmar) == 104 ? 1 : -1];
    typedef char ParaReaderAt0[offsetof(CVelmar, m_pParaReader) == 0 ? 1 : -1];
    typedef char SphereRadiusAt4[offsetof(CVelmar, m_nSphereRadius) == 4 ? 1 : -1];
    typedef char ProjDistanceAt8[offsetof(CVelmar, m_nProjDistance) == 8 ? 1 : -1];
    typedef char ImageWidthAt12[offsetof(CVelmar, m_nImageWidth) == 12 ? 1 : -1];
    typedef char ImageHeightAt16[offsetof(CVelmar, m_nImageHeight) == 16 ? 1 : -1];
    typedef char RotateAngleAt20[offsetof(CVelmar, m_fRotateAngle) == 20 ? 1 : -1];
    typedef char ShearXAt24[offsetof(CVelmar, m_fShearX) == 24 ? 1 : -1];
    typedef char ShearYAt28[offsetof(CVelmar, m_fShearY) == 28 ? 1 : -1];
    typedef char ScaleXAt32[offsetof(CVelmar, m_fScaleX) == 32 ? 1 : -1];
    typedef char ScaleYAt36[offsetof(CVelmar, m_fScaleY) == 36 ? 1 : -1];
    typedef char KeystonePtsAt40[offsetof(CVelmar, m_pKeystonePts) == 40 ? 1 : -1];
    typedef char HalfDiagonalAt48[offsetof(CVelmar, m_dHalfDiagonal) == 48 ? 1 : -1];
    typedef char PlanePtsAt56[offsetof(CVelmar, m_v3PlanePts) == 56 ? 1 : -1];
    typedef char PlaneNormalAt92[offsetof(CVelmar, m_v3PlaneNormal) == 92 ? 1 : -1];
};
#endif

#endif
