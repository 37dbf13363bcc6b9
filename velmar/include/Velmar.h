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

#if defined(_WIN32)
#  if defined(VELMAR_STATIC)
#    define VELMAR_API
#  elif defined(VELMAR_BUILDING_DLL)
#    define VELMAR_API __declspec(dllexport)
#  else
#    define VELMAR_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_API __attribute__((visibility("default")))
#endif

class COrvane;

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
    bool ReadInitPara();

    // Passes pt (screen frame) through the rotation (when the angle is not 0),
    // the spherical stage (when the radius is not 0) and the keystone stage
    // (once ReadInitPara has been called), and returns the result. Every stage
    // truncates toward zero, and coordinates beyond the 32-bit range saturate.
    // Where a stage has no defined result the point stays in place: the
    // spherical stage at the centre, the keystone stage where the plane has
    // no height (keystone points on one line) or reaches the projection point
    // (depth 0, or a projection distance of 0). Beyond the sphere's radius the
    // spherical mapping goes on past the rim with slope 1, so that it stays
    // continuous and monotone. Changes nothing in the object.
    POINT CoordCorrect(POINT pt);

private:
    POINT RotateOp(POINT pt);
    POINT SphericalCorrection(POINT pt);
    POINT Keystone(POINT pt);
    POINT ScreenToDescartes(const POINT& pt);
    POINT DescartesToScreen(const POINT& pt);

    // White-box tests reach the private operations and fields through this.
    friend class CVelmarTestAccess;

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
    int* m_pKeystonePts;
    double m_dHalfDiagonal;
    CVector3 m_v3PlanePts[3];
    CVector3 m_v3PlaneNormal;
};

#endif
