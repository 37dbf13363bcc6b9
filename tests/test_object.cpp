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
    config.nKeystone[4] = -160;
    config.nKeystone[5] = 120;
    return config;
}

const POINT kProbePoints[] = {{420, 240}, {320, 339}, {0, 0}, {639, 479}, {100, 50}, {-5, 700}};

void ExpectSameCorrection(CVelmar& a, CVelmar& b)
{
    for (const POINT& pt : kProbePoints)
        EXPECT_EQ(a.CoordCorrect(pt), b.CoordCorrect(pt)) << "at " << pt;
}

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

TEST(ObjectTest, CopyOfLoadedObjectIsIndependent)
{
    CVelmar* pSource = new CVelmar(LoadedFrom(TiltedConfig()));
    CVelmar reference = LoadedFrom(TiltedConfig());

    CVelmar copy(*pSource);
    EXPECT_EQ(A::Reader(copy), nullptr);
    ASSERT_NE(A::KeystonePts(copy), nullptr);
    EXPECT_NE(A::KeystonePts(copy), A::KeystonePts(*pSource));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(A::KeystonePts(copy)[i], A::KeystonePts(*pSource)[i]) << "slot " << i;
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
    ASSERT_NE(A::Reader(target), nullptr);

    CVelmar& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(A::Reader(target), nullptr);
    ASSERT_NE(A::KeystonePts(target), nullptr);
    EXPECT_NE(A::KeystonePts(target), A::KeystonePts(source));
    EXPECT_EQ(A::KeystonePts(target)[5], 120);
    ExpectSameCorrection(target, source);
}

TEST(ObjectTest, SelfAssignmentChangesNothing)
{
    CScratchFolder folder;
    folder.WriteParams(ParamFileText(TiltedConfig()));
    CVelmar velmar;
    ASSERT_TRUE(velmar.ReadInitPara());
    COrvane* pReader = A::Reader(velmar);
    int* pKeystonePts = A::KeystonePts(velmar);

    CVelmar& self = velmar;
    velmar = self;
    EXPECT_EQ(A::Reader(velmar), pReader);
    EXPECT_EQ(A::KeystonePts(velmar), pKeystonePts);
    EXPECT_EQ(velmar.CoordCorrect(Pt(320, 339)), CVelmar(velmar).CoordCorrect(Pt(320, 339)));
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
    EXPECT_EQ(A::ShearX(b), 0.25f);
    EXPECT_EQ(A::ScaleY(b), 0.5f);
    for (int y = -20; y < 500; y += 37)
        for (int x = -20; x < 660; x += 41)
            ASSERT_EQ(a.CoordCorrect(Pt(x, y)), b.CoordCorrect(Pt(x, y))) << "at " << Pt(x, y);
}

} // namespace
