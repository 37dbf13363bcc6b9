// CVector3: a three-component single-precision vector.
//
// Internal to the library: it is neither exported nor meant for hosts, which
// see its definition only because CVelmar holds four of them by value. Every
// component is a 32-bit IEEE float; every operation computes in double
// precision from the single-precision operands and rounds the value it stores
// to single precision (nearest, ties to even).
#ifndef VELMAR_VECTOR3_H
#define VELMAR_VECTOR3_H

// Packed as the library is built, whatever the host's packing (Velmar.h).
#pragma pack(push, 8)

class CVector3
{
public:
    // (0, 0, 0), through Clear.
    CVector3();
    // Stores x, y, z in that order.
    CVector3(float fX, float fY, float fZ);
    CVector3(const CVector3& v3Other);
    ~CVector3();
    CVector3& operator=(const CVector3& v3Other);

    // Sets z, then y, then x to 0.
    void Clear();
    // Component-wise difference: this vector minus v3Other.
    CVector3 operator-(const CVector3& v3Other);
    // Each component multiplied by fFactor.
    CVector3 operator*(float fFactor);

    float x;
    float y;
    float z;
};

#pragma pack(pop)

// The cross product v3U x v3V; the first argument is the left factor. Each
// component is a difference of two exact double products, rounded once.
CVector3 CrossProduct(const CVector3& v3U, const CVector3& v3V);

// The Euclidean distance between v3A and v3B, in single precision.
float Distance(const CVector3& v3A, const CVector3& v3B);

#endif
