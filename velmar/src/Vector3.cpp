/*
 * Float vector arithmetic behind the keystone plane: components are widened to double, combined
 * there and rounded back to float. DeriveKeystonePlane takes each point's radius from Distance,
 * its edges from the subtraction and its normal from CrossProduct.
 */
#include "VelmarPrivate.h"

#include <math.h>

using velmar::RoundToSingle;

const CVector3 g_v3Origin;

// Zeroing matters: CVelmar's default constructor leaves its plane points and normal to this one.
CVector3::CVector3()
{
    Clear();
}

CVector3::CVector3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ)
{
}

CVector3::CVector3(const CVector3& v3Other) : x(v3Other.x), y(v3Other.y), z(v3Other.z)
{
}

CVector3::~CVector3()
{
}

CVector3& CVector3::operator=(const CVector3& v3Other)
{
    x = v3Other.x;
    y = v3Other.y;
    z = v3Other.z;
    return *this;
}

void CVector3::Clear()
{
    z = 0.0f;
    y = 0.0f;
    x = 0.0f;
}

CVector3 CVector3::operator-(const CVector3& v3Other)
{
    return CVector3(RoundToSingle(static_cast<double>(x) - static_cast<double>(v3Other.x)),
                    RoundToSingle(static_cast<double>(y) - static_cast<double>(v3Other.y)),
                    RoundToSingle(static_cast<double>(z) - static_cast<double>(v3Other.z)));
}

CVector3 CVector3::operator*(float fFactor)
{
    const double dFactor = fFactor;
    return CVector3(RoundToSingle(static_cast<double>(x) * dFactor),
                    RoundToSingle(static_cast<double>(y) * dFactor),
                    RoundToSingle(static_cast<double>(z) * dFactor));
}

// Argument order sets the sign: swapping the two negates the result, and DeriveKeystonePlane
// passes its second edge first.
CVector3 CrossProduct(const CVector3& v3U, const CVector3& v3V)
{
    // A product of two floats is exact in double; only the difference is
    // rounded, so (4097, 4096, 0) x (4098, 4097, 0) keeps its 1.
    const double dUx = v3U.x, dUy = v3U.y, dUz = v3U.z;
    const double dVx = v3V.x, dVy = v3V.y, dVz = v3V.z;
    return CVector3(RoundToSingle(dUy * dVz - dUz * dVy),
                    RoundToSingle(dUz * dVx - dUx * dVz),
                    RoundToSingle(dUx * dVy - dUy * dVx));
}

// Rounds to float after the differences, after the sum and after the root.
float Distance(const CVector3& v3A, const CVector3& v3B)
{
    const float fDx = RoundToSingle(static_cast<double>(v3A.x) - static_cast<double>(v3B.x));
    const float fDy = RoundToSingle(static_cast<double>(v3A.y) - static_cast<double>(v3B.y));
    const float fDz = RoundToSingle(static_cast<double>(v3A.z) - static_cast<double>(v3B.z));
    const double dDx = fDx, dDy = fDy, dDz = fDz;
    // The squares add up in double and round once: 4097 along x alone gives 16785409, which float
    // holds as 16785408.
    const float fSum = RoundToSingle((dDx * dDx + dDy * dDy) + dDz * dDz);
    return RoundToSingle(sqrt(static_cast<double>(fSum)));
}
