// The vector type of the keystone plane: every component is rounded to single
// precision once, from a value computed in double precision.
#include "VelmarPrivate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

void ExpectVector(const CVector3& v3, float fX, float fY, float fZ, const char* pszWhat)
{
    EXPECT_EQ(v3.x, fX) << pszWhat;
    EXPECT_EQ(v3.y, fY) << pszWhat;
    EXPECT_EQ(v3.z, fZ) << pszWhat;
}

TEST(Vector3Test, StartsAtTheOriginAndClears)
{
    ExpectVector(CVector3(), 0, 0, 0, "default");
    ExpectVector(g_v3Origin, 0, 0, 0, "origin");
    CVector3 v3(1.5f, -2.0f, 3.0f);
    v3.Clear();
    ExpectVector(v3, 0, 0, 0, "cleared");
}

TEST(Vector3Test, CopiesExactly)
{
    CVector3 v3Source(0.1f, -1e-40f, 3.4e38f);
    CVector3 v3Copy(v3Source);
    ExpectVector(v3Copy, 0.1f, -1e-40f, 3.4e38f, "copy");
    CVector3 v3Target;
    CVector3& v3Result = (v3Target = v3Source);
    EXPECT_EQ(&v3Result, &v3Target);
    ExpectVector(v3Target, 0.1f, -1e-40f, 3.4e38f, "assigned");
}

TEST(Vector3Test, DifferenceAndScaling)
{
    CVector3 v3(1.5f, -2.0f, 0.25f);
    ExpectVector(v3 * 2.0f, 3.0f, -4.0f, 0.5f, "scaled");
    ExpectVector(v3 - v3, 0, 0, 0, "self difference");
    CVector3 v3Other(0.5f, 1.0f, -0.25f);
    ExpectVector(v3 - v3Other, 1.0f, -3.0f, 0.5f, "difference");
    // The operands are left as they were.
    ExpectVector(v3, 1.5f, -2.0f, 0.25f, "operand");
    // Single precision, as an IEEE float operation would give.
    const float fA = 16777217.0f; // rounds to 16777216
    ExpectVector(CVector3(fA, 1.0f, 0.1f) * 3.0f, fA * 3.0f, 3.0f, 0.1f * 3.0f, "rounded products");
    // Overflow goes to infinity, as in single precision.
    EXPECT_EQ((CVector3(3e38f, 0, 0) * 10.0f).x, INFINITY);
}

TEST(Vector3Test, CrossProduct)
{
    struct SCase
    {
        CVector3 v3U;
        CVector3 v3V;
        CVector3 v3Expected;
    };
    const SCase cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 480, 0}, {640, 0, 0}, {0, 0, -307200}},
        {{160, 360, 500}, {640, 0, 0}, {0, 320000, -230400}},
        // 16785409 - 16785408 exactly: the products are not rounded alone.
        {{4097, 4096, 0}, {4098, 4097, 0}, {0, 0, 1}},
    };
    for (const SCase& c : cases)
    {
        const CVector3 v3 = CrossProduct(c.v3U, c.v3V);
        EXPECT_EQ(v3.x, c.v3Expected.x);
        EXPECT_EQ(v3.y, c.v3Expected.y);
        EXPECT_EQ(v3.z, c.v3Expected.z);
    }
}

TEST(Vector3Test, Distance)
{
    EXPECT_EQ(Distance(CVector3(3, 4, 0), g_v3Origin), 5.0f);
    EXPECT_EQ(Distance(CVector3(-320, 240, 0), g_v3Origin), 400.0f);
    EXPECT_EQ(Distance(CVector3(1, 2, 2), CVector3(0, 0, 0)), 3.0f);
    const CVector3 v3A(0.1f, -7.25f, 1e10f);
    const CVector3 v3B(-3.5f, 2.0f, -1e10f);
    EXPECT_EQ(Distance(v3A, v3B), Distance(v3B, v3A));
    EXPECT_EQ(Distance(v3A, v3A), 0.0f);
    EXPECT_EQ(Distance(CVector3(1, 1, 0), g_v3Origin), 1.41421354f);
    // The sum of squares is rounded to single before its square root:
    // 4097^2 + 64^2 = 16789505 rounds to 16789504, whose root rounds to
    // 4097.49951; the unrounded sum would give 4097.5.
    EXPECT_EQ(Distance(CVector3(4097, 64, 0), g_v3Origin), 4097.49951f);
    // The squares are summed in double, exactly, before that one rounding:
    // 4097^2 + 2049^2 = 16785409 + 4198401 = 20983810, a float, whose root
    // is 4580.80908. Squares rounded to single first (16785408 + 4198401 =
    // 20983809, rounded to 20983808) would give 4580.80859.
    EXPECT_EQ(Distance(CVector3(4097, 2049, 0), g_v3Origin), 4580.80908f);
    EXPECT_EQ(Distance(CVector3(-4097, 2049, 0), CVector3(0, 0, 0)), 4580.80908f);
}

} // namespace
