// The tool's saturation check, which is the library's traced correction: its
// result must be CoordCorrect's for every point, and its report must match
// points whose way through the stages is worked out by hand.
#include "SaturationCheck.h"

#include "VelmarCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

using velmar::tool::CSaturationCheck;
using velmar::tool::SSettings;

namespace
{

const int kMin = -2147483647 - 1;
const int kMax = 2147483647;

POINT PointOf(int nX, int nY)
{
    POINT pt;
    pt.x = nX;
    pt.y = nY;
    return pt;
}

// The library's own object for settings, to compare with CoordCorrect.
CVelmar VelmarOf(const SSettings& settings)
{
    velmar::SParameters params;
    params.nImageWidth = settings.nWidth;
    params.nImageHeight = settings.nHeight;
    params.fRotateAngle = settings.fAngle;
    params.nSphereRadius = settings.nRadius;
    params.nProjDistance = settings.nDistance;
    std::copy(settings.nKeystone, settings.nKeystone + 6, params.nKeystonePts);
    params.fShearX = settings.fShearX;
    params.fShearY = settings.fShearY;
    params.fScaleX = settings.fScaleX;
    params.fScaleY = settings.fScaleY;
    CVelmar velmar;
    CVelmarCore::SetParameters(velmar, params);
    return velmar;
}

SSettings Image(int nWidth, int nHeight)
{
    SSettings settings;
    settings.nWidth = nWidth;
    settings.nHeight = nHeight;
    settings.nDistance = 1000;
    return settings; // keystone points all 0: a zero normal, the stage leaves points
}

SSettings Busy()
{
    SSettings settings = Image(640, 480);
    settings.fAngle = 1.5f;
    settings.nRadius = 900;
    const int nTilted[6] = {-320, -240, 320, -240, -300, 230};
    std::copy(nTilted, nTilted + 6, settings.nKeystone);
    return settings;
}

// A plane through A (0, 0) at height D and B (400, 0), C (0, 400) at 0 over
// a 640 x 480 image (half diagonal 400): h = D - 2.5 (x + y), so the factor
// D / (D - h) is 400 / (x + y), and a point far out on the x axis comes back
// to about x = 400.
SSettings Tilted()
{
    SSettings settings = Image(640, 480);
    settings.nRadius = 1000;
    const int nPlane[6] = {0, 0, 400, 0, 0, 400};
    std::copy(nPlane, nPlane + 6, settings.nKeystone);
    return settings;
}

struct SWay
{
    const char* pszName;
    SSettings settings;
    POINT pt;
    bool bResultKnown; // else only compared with CoordCorrect
    POINT result;
    bool bSaturated;
};

TEST(ToolSaturation, TheReportFollowsThePointsWay)
{
    SSettings rotation = Image(1, 1);
    rotation.fAngle = 45.0f;
    SSettings sphere = Image(1, 1);
    sphere.nRadius = 100;
    SSettings empty = Busy();
    empty.nWidth = 0;
    empty.nHeight = 0;
    const SWay ways[] = {
        {"x - 320 passes -2^31, + 320 brings it back", Image(640, 480), PointOf(kMin, 5), true,
         PointOf(kMin + 320, 5), true},
        {"2^31 - 1 less the half size and back", Image(640, 480), PointOf(kMax, kMax), true, PointOf(kMax, kMax),
         false},
        {"turned by 45 degrees: y = 1000 sqrt 2", rotation, PointOf(1000, 1000), true, PointOf(0, 1414), false},
        {"turned by 45 degrees: y = (2^31 - 1) sqrt 2 passes 2^31", rotation, PointOf(kMax, kMax), false,
         PointOf(0, kMax), true},
        // Past the rim the spherical stage adds |R| (pi / 2 - 1) = 57.08.
        {"past the rim inside the range", sphere, PointOf(1000000, 0), true, PointOf(1000057, 0), false},
        {"past the rim at 2^31 - 1: saturated back to the input", sphere, PointOf(kMax, 0), true,
         PointOf(kMax, 0), true},
        // The spherical stage adds 570.8 to 2^31 - 1 - 320 and saturates;
        // the keystone stage brings both points back near x = 400 + 320.
        {"far out, saturated, pulled in by the keystone stage", Tilted(), PointOf(kMax, 240), false,
         PointOf(0, 240), true},
        {"half as far, pulled in the same way", Tilted(), PointOf(1073741824, 240), false, PointOf(0, 240), false},
        {"a 0 x 0 image maps every point to (0, 0)", empty, PointOf(kMin, kMax), true, PointOf(0, 0), false},
    };
    for (const SWay& way : ways)
    {
        SCOPED_TRACE(way.pszName);
        const CSaturationCheck check(way.settings);
        CVelmar velmar = VelmarOf(way.settings);
        bool bSaturated = !way.bSaturated;
        const POINT result = check.Trace(way.pt, bSaturated);
        const POINT expected = velmar.CoordCorrect(way.pt);
        EXPECT_EQ(result.x, expected.x);
        EXPECT_EQ(result.y, expected.y);
        if (way.bResultKnown)
        {
            EXPECT_EQ(result.x, way.result.x);
            EXPECT_EQ(result.y, way.result.y);
        }
        else if (way.settings.nKeystone[2] == 400)
        {
            EXPECT_NEAR(result.x, 720, 2);
            EXPECT_EQ(result.y, 240);
        }
        else
        {
            EXPECT_EQ(result.y, way.result.y);
        }
        EXPECT_EQ(bSaturated, way.bSaturated);
        EXPECT_EQ(check.Saturates(way.pt), way.bSaturated);
    }
}

TEST(ToolSaturation, TheTraceIsTheLibrarysResult)
{
    SSettings fold = Busy();
    const int nFold[6] = {-320, -240, 320, -240, 0, 0};
    std::copy(nFold, nFold + 6, fold.nKeystone);
    SSettings line = Busy();
    const int nLine[6] = {-320, -240, 0, 0, 320, 240};
    std::copy(nLine, nLine + 6, line.nKeystone);
    line.fAngle = -170.0f;
    line.nRadius = -50;
    SSettings odd = Busy();
    odd.nWidth = kMax;
    odd.nHeight = 1;
    odd.nDistance = -7;
    const SSettings configs[] = {Busy(), fold, Image(640, 480), line, odd, Tilted()};

    std::mt19937 random(20261222);
    const int nExtremes[] = {kMin, -2147483647, -1073741824, -46341, -1, 0, 1, 46341, 1073741824, 2147483646, kMax};
    for (const SSettings& settings : configs)
    {
        const CSaturationCheck check(settings);
        CVelmar velmar = VelmarOf(settings);
        std::vector<POINT> vecPoints;
        for (int nX : nExtremes)
            for (int nY : nExtremes)
                vecPoints.push_back(PointOf(nX, nY));
        for (int i = 0; i < 20000; ++i)
        {
            // Near the image, far out, and anywhere in the 32-bit range.
            const int nShift = static_cast<int>(random() % 32u);
            const int nX = static_cast<std::int32_t>(random()) >> nShift;
            const int nY = static_cast<std::int32_t>(random()) >> nShift;
            vecPoints.push_back(PointOf(nX, nY));
        }
        for (const POINT& pt : vecPoints)
        {
            bool bSaturated = false;
            const POINT result = check.Trace(pt, bSaturated);
            const POINT expected = velmar.CoordCorrect(pt);
            ASSERT_TRUE(result.x == expected.x && result.y == expected.y)
                << settings.nWidth << " x " << settings.nHeight << " at (" << pt.x << ", " << pt.y << ")";
        }
    }
}

TEST(ToolSaturation, PointsOfTheImageNeverSaturate)
{
    // Every coordinate on the way stays within a few thousand of the image.
    const CSaturationCheck check(Busy());
    for (int nY = -480; nY <= 960; nY += 7)
        for (int nX = -640; nX <= 1280; nX += 7)
            ASSERT_FALSE(check.Saturates(PointOf(nX, nY))) << nX << ", " << nY;
}

} // namespace
