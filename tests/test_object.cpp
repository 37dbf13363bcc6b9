// The object's starting state, copies, assignment and destruction.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

using A = CVelmarTestAccess;

void ExpectZero(const CVector3& v3, const char* pszWhat)
{
    EXPECT_EQ(v3.x, 0.0f) << pszWhat;
    EXPECT_EQ(v3.y, 0.0f) << pszWhat;
    EXPECT_EQ(v3.z, 0.0f) << pszWhat;
}

// The tilted plane: its results differ from the input at most points, so two
// objects that agree on them share the whole configuration.
SConfig TiltedConfig()
{
    SConfig config;
    config.fAngle = 30.0f;
    config.nRadius = 300;
    // Slots 4 and 5 are the x and y of the third keystone point. (-160, 120) is half of the corner
    // (-320, 240) of a 640 x 480 image, and this is what tilts the plane.
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    return config;
}

// Points inside the image, its first and last pixel, and (-5, 700) outside it.
const POINT kProbePoints[] = {{420, 240}, {320, 339}, {0, 0}, {639, 479}, {100, 50}, {-5, 700}};

void ExpectSameCorrection(CVelmar& a, CVelmar& b)
{
    for (const POINT& pt : kProbePoints)
        EXPECT_EQ(a.CoordCorrect(pt), b.CoordCorrect(pt)) << "at " << pt;
}

// Both scales start at 1, the other numbers at 0 and both pointers at null.
TEST(ObjectTest, StartsInTheDocumentedState)
{
    CVelmar velmar;
    EXPECT_EQ(A::Reader(velmar), nullptr);
    EXPECT_EQ(A::KeystonePts(velmar), nullptr);
    EXPECT_EQ(A::SphereRadius(velmar), 0);
    EXPECT_EQ(A::ProjDistance(velmar), 0);
    EXPECT_EQ(A::ImageWidth(velmar), 0);
    EXPECT_EQ(A::ImageHeight(velmar), 0);
    EXPECT_EQ(A::RotateAngle(velmar), 0.0f);
    EXPECT_EQ(A::ShearX(velmar), 0.0f);
    EXPECT_EQ(A::ShearY(velmar), 0.0f);
    EXPECT_EQ(A::ScaleX(velmar), 1.0f);
    EXPECT_EQ(A::ScaleY(velmar), 1.0f);
    EXPECT_EQ(A::HalfDiagonal(velmar), 0.0);
    for (int i = 0; i < 3; ++i)
        ExpectZero(A::PlanePts(velmar)[i], "plane point");
    ExpectZero(A::PlaneNormal(velmar), "normal");
}

// The frames give (0, 0) for a 0 x 0 image, yet CoordCorrect returns its input: with angle 0,
// radius 0 and no keystone array no stage runs, so no frame is applied. Once a load has created
// the array, even a failed one, the same object gives (0, 0) instead.
TEST(ObjectTest, UnloadedObjectReturnsEveryPointUnchanged)
{
    CVelmar velmar;
    const POINT points[] = {{123, 45}, {0, 0}, {-5, -7}, {INT_MAX, INT_MIN}};
    for (const POINT& pt : points)
    {
        EXPECT_EQ(velmar.CoordCorrect(pt), pt);
        EXPECT_EQ(A::ScreenToDescartes(velmar, pt), Pt(0, 0));
        EXPECT_EQ(A::DescartesToScreen(velmar, pt), Pt(0, 0));
    }
}

// Every value field of a, compared with b's.
void ExpectSameValues(CVelmar& a, CVelmar& b)
{
    // The reader is not compared, since a copy does not take it over.
    EXPECT_EQ(A::SphereRadius(a), A::SphereRadius(b));
    EXPECT_EQ(A::ProjDistance(a), A::ProjDistance(b));
    EXPECT_EQ(A::ImageWidth(a), A::ImageWidth(b));
    EXPECT_EQ(A::ImageHeight(a), A::ImageHeight(b));
    EXPECT_EQ(A::RotateAngle(a), A::RotateAngle(b));
    EXPECT_EQ(A::ShearX(a), A::ShearX(b));
    EXPECT_EQ(A::ShearY(a), A::ShearY(b));
    EXPECT_EQ(A::ScaleX(a), A::ScaleX(b));
    EXPECT_EQ(A::ScaleY(a), A::ScaleY(b));
    EXPECT_EQ(A::HalfDiagonal(a), A::HalfDiagonal(b));
    const CVector3* pA = A::PlanePts(a);
    const CVector3* pB = A::PlanePts(b);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pA[i].x, pB[i].x) << "plane point " << i;
        EXPECT_EQ(pA[i].y, pB[i].y) << "plane point " << i;
        EXPECT_EQ(pA[i].z, pB[i].z) << "plane point " << i;
    }
    EXPECT_EQ(A::PlaneNormal(a).x, A::PlaneNormal(b).x);
    EXPECT_EQ(A::PlaneNormal(a).y, A::PlaneNormal(b).y);
    EXPECT_EQ(A::PlaneNormal(a).z, A::PlaneNormal(b).z);
    // Both arrays must exist or both be missing; otherwise the loop below would read through a
    // null pointer. The ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(A::KeystonePts(a) == nullptr, A::KeystonePts(b) == nullptr);
    if (A::KeystonePts(a) != nullptr)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(A::KeystonePts(a)[i], A::KeystonePts(b)[i]) << "slot " << i;
}

// A configuration in which every value field differs from its starting
// value and from the others.
SConfig DistinctConfig()
{
    SConfig config;
    config.nWidth = 800;
    config.nHeight = 600;
    config.fAngle = 12.5f;
    config.nRadius = -700;
    config.nDistance = 1234;
    const int nPts[6] = {-400, -300, 350, -280, -120, 90};
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = nPts[i];
    config.fShearX = 0.25f;
    config.fShearY = -0.75f;
    config.fScaleX = 1.5f;
    config.fScaleY = 0.125f;
    return config;
}

TEST(ObjectTest, CopyAndAssignmentTakeEveryValueField)
{
    CVelmar source = LoadedFrom(DistinctConfig());
    // A plane parallel to the projection plane has a normal with x = 0, the starting value, and a
    // copy that skipped the normal's x would then go unnoticed.
    ASSERT_NE(A::PlaneNormal(source).x, 0.0f);
    CVelmar copy(source);
    ExpectSameValues(copy, source);

    // Loaded with other values first, so that each field the assignment missed and that differs
    // between the two would show.
    CVelmar target = LoadedFrom(TiltedConfig());
    target = source;
    ExpectSameValues(target, source);
}

TEST(ObjectTest, CopyOfLoadedObjectIsIndependent)
{
    // On the heap, so that the source can be destroyed in the middle of the test while the copy
    // lives on.
    CVelmar* pSource = new CVelmar(LoadedFrom(TiltedConfig()));
    // Loaded separately from the same configuration, to give the expected results once the source
    // is gone.
    CVelmar reference = LoadedFrom(TiltedConfig());

    CVelmar copy(*pSource);
    EXPECT_EQ(A::Reader(copy), nullptr);
    ASSERT_NE(A::KeystonePts(copy), nullptr);
    // Equal content at a different address: the copy has an array of its own, which deleting the
    // source cannot take away.
    EXPECT_NE(A::KeystonePts(copy), A::KeystonePts(*pSource));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(copy)[i], A::KeystonePts(*pSource)[i]) << "slot " << i;
    // sqrt(640 * 640 + 480 * 480) / 2 = 800 / 2.
    EXPECT_EQ(A::HalfDiagonal(copy), 400.0);
    EXPECT_EQ(A::PlaneNormal(copy).y, A::PlaneNormal(*pSource).y);
    ExpectSameCorrection(copy, *pSource);

    delete pSource;
    ExpectSameCorrection(copy, reference);
}

TEST(ObjectTest, CopyOfUnloadedObjectHoldsNothing)
{
    CVelmar source;
    CVelmar copy(source);
    EXPECT_EQ(A::Reader(copy), nullptr);
    EXPECT_EQ(A::KeystonePts(copy), nullptr);
    // Shows that the keystone stage is off in the copy as well: with an array it would run on the
    // 0 x 0 image and give (0, 0).
    EXPECT_EQ(copy.CoordCorrect(Pt(7, 8)), Pt(7, 8));
}

TEST(ObjectTest, AssignmentCopiesValuesAndDropsTheReader)
{
    CVelmar source = LoadedFrom(TiltedConfig());
    CVelmar target = LoadedFrom(SConfig());
    {
        CScratchFolder folder;
        folder.WriteParams(ParamFileText(SConfig()));
        ASSERT_TRUE(target.ReadInitPara());
    }
    // Without a reader in the target beforehand, the null check after the assignment would prove
    // nothing.
    ASSERT_NE(A::Reader(target), nullptr);

    CVelmar& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(A::Reader(target), nullptr);
    ASSERT_NE(A::KeystonePts(target), nullptr);
    EXPECT_NE(A::KeystonePts(target), A::KeystonePts(source));
    // The source's value; the configuration that the target was loaded from has 240 in this slot.
    EXPECT_EQ(A::KeystonePts(target)[5], 120);
    ExpectSameCorrection(target, source);
}

TEST(ObjectTest, SelfAssignmentChangesNothing)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    // Loaded directly, so it holds a reader. Assignment from another object drops the reader, but
    // self-assignment has to keep it.
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    const std::string strBefore = FieldsText(velmar);

    // Going through a reference calls the same operator as velmar = velmar, without the warning
    // that some compilers give for that.
    CVelmar& self = velmar;
    velmar = self;
    // Every field, the reader and the array by address included.
    EXPECT_EQ(FieldsText(velmar), strBefore);
    // The chain of the tilted example with a 30-degree turn and R = 300.
    CVelmar reference = LoadedFrom(TiltedConfig());
    // Compared with a second object too: had the array been released before it was copied, its
    // content could be lost.
    ExpectSameValues(velmar, reference);
    ExpectSameCorrection(velmar, reference);
}

TEST(ObjectTest, AssigningAnUnloadedObjectEmptiesTheTarget)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    CVelmar target;
    ASSERT_TRUE(target.ReadInitPara());

    CVelmar unloaded;
    target = unloaded;
    EXPECT_EQ(A::Reader(target), nullptr);
    EXPECT_EQ(A::KeystonePts(target), nullptr);
    EXPECT_EQ(A::ImageWidth(target), 0);
    EXPECT_EQ(A::ImageHeight(target), 0);
    EXPECT_EQ(A::ScreenToDescartes(target, Pt(123, 45)), Pt(0, 0));
    // The target's array is gone, so its keystone stage no longer runs and the point comes back
    // unchanged, not as (0, 0).
    EXPECT_EQ(target.CoordCorrect(Pt(123, 45)), Pt(123, 45));
}

TEST(ObjectTest, ShearAndScaleChangeNoCorrectedPoint)
{
    SConfig plain = TiltedConfig();
    SConfig other = TiltedConfig();
    other.fShearX = 0.25f;
    other.fShearY = -3.0f;
    other.fScaleX = 2.0f;
    other.fScaleY = 0.5f;
    CVelmar a = LoadedFrom(plain);
    CVelmar b = LoadedFrom(other);
    // Makes sure that the values reached b; if they had not, the two objects would agree for the
    // wrong reason.
    EXPECT_EQ(A::ShearX(b), 0.25f);
    EXPECT_EQ(A::ScaleY(b), 0.5f);
    // y runs from -20 to 498 and x from -20 to 636, so the grid of 15 x 17 points also covers
    // places above, below and to the left of the image.
    for (int y = -20; y < 500; y += 37)
        for (int x = -20; x < 660; x += 41)
            ASSERT_EQ(a.CoordCorrect(Pt(x, y)), b.CoordCorrect(Pt(x, y))) << "at " << Pt(x, y);
}

} // namespace
