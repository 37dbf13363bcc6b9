// The shared cases of the stages, the frames and the chain (StageCases.h),
// each loaded from its own parameter file: the same tables that the test host
// of the MSVC-ABI build answers.
#include "StageCases.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{

using A = CVelmarTestAccess;

SConfig ConfigOf(const SCaseConfig& c)
{
    SConfig config;
    config.nWidth = c.nWidth;
    config.nHeight = c.nHeight;
    config.fAngle = c.fAngle;
    config.nRadius = c.nRadius;
    config.nDistance = c.nDistance;
    for (int i = 0; i < 6; ++i)
        config.nKeystone[i] = c.anKeystone[i];
    config.fShearX = c.fShearX;
    config.fShearY = c.fShearY;
    config.fScaleX = c.fScaleX;
    config.fScaleY = c.fScaleY;
    return config;
}

POINT Apply(CVelmar& velmar, EStageCall eCall, POINT pt)
{
    switch (eCall)
    {
    case kChain: return velmar.CoordCorrect(pt);
    case kRotate: return A::RotateOp(velmar, pt);
    case kSpherical: return A::SphericalCorrection(velmar, pt);
    case kKeystone: return A::Keystone(velmar, pt);
    case kToDescartes: return A::ScreenToDescartes(velmar, pt);
    case kToScreen: return A::DescartesToScreen(velmar, pt);
    }
    return pt;
}

// The case's name as a test name: letters and digits, the rest '_'.
std::string CaseName(const ::testing::TestParamInfo<SStageCase>& info)
{
    std::string strName = info.param.pszName;
    for (char& c : strName)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return strName;
}

class StageCaseTest : public ::testing::TestWithParam<SStageCase>
{
};

TEST_P(StageCaseTest, GivesTheExpectedPoint)
{
    const SStageCase& c = GetParam();
    CVelmar velmar = LoadedFrom(ConfigOf(c.config));
    const std::string strBefore = FieldsText(velmar);
    EXPECT_EQ(Apply(velmar, c.eCall, c.ptIn), c.ptExpected) << c.pszName << " at " << c.ptIn;
    // No stage, frame conversion or chain changes anything in the object.
    EXPECT_EQ(FieldsText(velmar), strBefore) << c.pszName;
}

INSTANTIATE_TEST_SUITE_P(Worked, StageCaseTest, ::testing::ValuesIn(kWorkedCases), CaseName);
INSTANTIATE_TEST_SUITE_P(InPlace, StageCaseTest, ::testing::ValuesIn(kInPlaceCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Limits, StageCaseTest, ::testing::ValuesIn(kLimitCases), CaseName);

} // namespace
