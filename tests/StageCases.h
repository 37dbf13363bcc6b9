// The cases of the stages and the chain that every build answers: the
// GoogleTest suite (tests/test_stage_cases.cpp) and the test host of the
// MSVC-ABI build (tests/msvc/test_host.cpp), which has no C++ standard
// library, both read these tables. Plain arrays and C types only.
//
// Each case is loaded from a parameter file written for its configuration,
// and its call (a stage, a frame conversion or the whole chain) is applied to
// one screen point. Every expected point is worked out by hand from the
// documented formulas; the comments give the steps where they are not the
// documented worked examples.
#ifndef VELMAR_STAGE_CASES_H
#define VELMAR_STAGE_CASES_H

#include "VelmarPoint.h"

// The values of the fifteen keys, in the order of the parameter file.
struct SCaseConfig
{
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int anKeystone[6];
    float fShearX;
    float fShearY;
    float fScaleX;
    float fScaleY;
};

// What a case calls.
enum EStageCall
{
    kChain,       // CoordCorrect
    kRotate,      // RotateOp
    kSpherical,   // SphericalCorrection
    kKeystone,    // Keystone
    kToDescartes, // ScreenToDescartes
    kToScreen     // DescartesToScreen
};

struct SStageCase
{
    const char* pszName;
    SCaseConfig config;
    EStageCall eCall;
    POINT ptIn;
    POINT ptExpected;
};

// Three image corners of 640 x 480 in the Descartes frame: a flat plane.
#define VELMAR_CORNERS_640 {-320, -240, 320, -240, -320, 240}
// The tilted plane: C moved halfway to the centre.
#define VELMAR_TILTED_640 {-320, -240, 320, -240, -160, 120}
// Three points at distance 200 of 640 x 480 (R = 400), all lifted to
// 1000 (1 - 200 / 400) = 500: a plane parallel to the projection plane whose
// factor 1000 / (1000 - 500) is exactly 2 at every point.
#define VELMAR_DOUBLING_640 {200, 0, 0, 200, -200, 0}
// C at the centre, lifted to the projection point: the plane rises above it
// beyond the centre row, where factors turn negative.
#define VELMAR_FOLDING_640 {-320, -240, 320, -240, 0, 0}
// Keystone points with no plane of their own: on one line, two of them equal.
#define VELMAR_COLLINEAR_640 {-100, 0, 100, 0, 300, 0}
#define VELMAR_TWO_EQUAL_640 {-320, -240, -320, -240, 320, 240}
#define VELMAR_NO_SHEAR_OR_SCALE 0.0f, 0.0f, 1.0f, 1.0f

#define VELMAR_640(fAngle, nRadius, nDistance, anKeystone) \
    {640, 480, fAngle, nRadius, nDistance, anKeystone, VELMAR_NO_SHEAR_OR_SCALE}
#define VELMAR_FLAT_640(fAngle, nRadius) VELMAR_640(fAngle, nRadius, 1000, VELMAR_CORNERS_640)

// The documented examples of the stages and of the whole chain.
static const SStageCase kWorkedCases[] = {
    // The frames.
    {"frames 640x480 (420,240) to Descartes", VELMAR_FLAT_640(0.0f, 0), kToDescartes, {420, 240}, {100, 0}},
    {"frames 640x480 (420,240) to screen", VELMAR_FLAT_640(0.0f, 0), kToScreen, {420, 240}, {740, 480}},
    {"frames 641x481 (0,0) to Descartes", {641, 481, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToDescartes, {0, 0}, {-320, -240}},
    {"frames 641x481 (640,480) to screen", {641, 481, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToScreen, {640, 480}, {960, 720}},
    {"frames 640x480 (-5,-7) to Descartes", VELMAR_FLAT_640(0.0f, 0), kToDescartes, {-5, -7}, {-325, -247}},
    {"frames 0x0 (123,45) to Descartes", {0, 0, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToDescartes, {123, 45}, {0, 0}},
    {"frames 0x0 (123,45) to screen", {0, 0, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToScreen, {123, 45}, {0, 0}},
    {"frames 0x481 (10,10) to Descartes", {0, 481, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToDescartes, {10, 10}, {10, -230}},
    {"frames -641x0 (0,0) to Descartes", {-641, 0, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kToDescartes, {0, 0}, {320, 0}},
    {"frames 1x1 (7,9) to screen", {1, 1, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kToScreen,
     {7, 9}, {7, 9}},

    // The typical request: rotation by 90, spherical stage off, flat and
    // tilted keystone planes.
    {"chain 90 degrees, flat plane", VELMAR_FLAT_640(90.0f, 0), kChain, {420, 240}, {320, 339}},
    {"chain 90 degrees, tilted plane", VELMAR_640(90.0f, 0, 1000, VELMAR_TILTED_640), kChain, {420, 240},
     {320, 427}},

    // The rotation stage; 6.2831852 and the truncation show in every row.
    {"rotate 90 +x", VELMAR_FLAT_640(90.0f, 0), kRotate, {420, 240}, {320, 339}},
    {"rotate 90 -y", VELMAR_FLAT_640(90.0f, 0), kRotate, {320, 140}, {419, 240}},
    {"rotate -90 +x", VELMAR_FLAT_640(-90.0f, 0), kRotate, {420, 240}, {320, 141}},
    {"rotate 30 +x", VELMAR_FLAT_640(30.0f, 0), kRotate, {420, 240}, {406, 289}},
    {"rotate 180 +x", VELMAR_FLAT_640(180.0f, 0), kRotate, {420, 240}, {221, 240}},
    {"rotate 360 +x", VELMAR_FLAT_640(360.0f, 0), kRotate, {420, 240}, {419, 240}},
    {"rotate 0.001 +x", VELMAR_FLAT_640(0.001f, 0), kChain, {420, 240}, {419, 240}},
    {"rotate 90 at 641x481", {641, 481, 90.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kRotate,
     {420, 240}, {320, 339}},
    {"rotate 30 at 641x481", {641, 481, 30.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kRotate,
     {420, 240}, {406, 289}},
    {"rotate 90 on a 0x0 image", {0, 0, 90.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kRotate,
     {123, 45}, {0, 0}},
    // The angle in radians is 90 * 6.2831852 / 360 = 1.5707963, whose cosine
    // is sin(pi / 2 - 1.5707963) = 2.6794897e-8: (10^8, 0) turns to
    // (2.68, 99999999.99999997), truncated (2, 99999999). A full turn of
    // 360.00001 shortens the angle by 4.4e-8 and raises the cosine by as much,
    // which shows at this distance: x = 7.
    {"rotate 90 at 10^8 from the centre", VELMAR_FLAT_640(90.0f, 0), kRotate, {100000320, 240},
     {322, 100000239}},

    // The spherical stage, R = 300 and R = -300.
    {"spherical 300 (440,400)", VELMAR_FLAT_640(0.0f, 300), kSpherical, {440, 400}, {451, 415}},
    {"spherical 300 (200,80)", VELMAR_FLAT_640(0.0f, 300), kSpherical, {200, 80}, {189, 65}},
    {"spherical 300 rim on the axis", VELMAR_FLAT_640(0.0f, 300), kSpherical, {620, 240}, {791, 240}},
    {"spherical 300 rim (500,480)", VELMAR_FLAT_640(0.0f, 300), kSpherical, {500, 480}, {602, 616}},
    {"spherical -300 (440,400)", VELMAR_FLAT_640(0.0f, -300), kSpherical, {440, 400}, {451, 415}},
    {"spherical -300 (200,80)", VELMAR_FLAT_640(0.0f, -300), kSpherical, {200, 80}, {189, 65}},
    {"spherical -300 rim on the axis", VELMAR_FLAT_640(0.0f, -300), kSpherical, {620, 240}, {791, 240}},
    {"spherical -300 rim (500,480)", VELMAR_FLAT_640(0.0f, -300), kSpherical, {500, 480}, {602, 616}},
    // Beyond the sphere the mapping goes on from the rim with slope 1:
    // d = 300 asin(1) + (r - 300) = r + 171.24.
    {"spherical 300 one past the rim", VELMAR_FLAT_640(0.0f, 300), kSpherical, {621, 240}, {792, 240}},
    {"spherical 300 two past the rim", VELMAR_FLAT_640(0.0f, 300), kSpherical, {622, 240}, {793, 240}},
    {"spherical 300 far past the rim", VELMAR_FLAT_640(0.0f, 300), kSpherical, {1320, 240}, {1491, 240}},
    {"spherical 300 past the rim, -x", VELMAR_FLAT_640(0.0f, 300), kSpherical, {19, 240}, {-152, 240}},
    {"spherical 300 past the rim, -y", VELMAR_FLAT_640(0.0f, 300), kSpherical, {320, -160}, {320, -331}},
    {"spherical -300 one past the rim", VELMAR_FLAT_640(0.0f, -300), kSpherical, {621, 240}, {792, 240}},
    {"spherical -300 two past the rim", VELMAR_FLAT_640(0.0f, -300), kSpherical, {622, 240}, {793, 240}},
    {"spherical -300 far past the rim", VELMAR_FLAT_640(0.0f, -300), kSpherical, {1320, 240}, {1491, 240}},
    {"spherical -300 past the rim, -x", VELMAR_FLAT_640(0.0f, -300), kSpherical, {19, 240}, {-152, 240}},
    {"spherical -300 past the rim, -y", VELMAR_FLAT_640(0.0f, -300), kSpherical, {320, -160}, {320, -331}},
    // r^2 beyond 32 bits: r = 70000 (r^2 = 4.9e9) and r = 50000 (2.5e9, the
    // 3-4-5 triangle); d = r + 171.2389, so (70000, 0) goes to 70171.24 and
    // (40000, 30000) to (40136.99, 30102.74).
    {"spherical 300, r^2 above 2^32", VELMAR_FLAT_640(0.0f, 300), kSpherical, {70320, 240}, {70491, 240}},
    {"spherical 300, r^2 above 2^31", VELMAR_FLAT_640(0.0f, 300), kSpherical, {40320, 30240}, {40456, 30342}},
    {"spherical 300, r^2 above 2^31, -x", VELMAR_FLAT_640(0.0f, 300), kSpherical, {-39680, 30240},
     {-39816, 30342}},
    {"chain rotation 30 then spherical 300", VELMAR_FLAT_640(30.0f, 300), kChain, {420, 240}, {407, 289}},
    {"spherical 300 on a 0x0 image", {0, 0, 0.0f, 300, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kSpherical, {123, 45}, {0, 0}},

    // The keystone stage: the tilted plane, single-precision depth and
    // factor.
    {"keystone tilted (420,240)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {420, 240}, {470, 240}},
    {"keystone tilted (320,339)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {320, 339}, {320, 427}},
    {"keystone tilted (600,400)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {600, 400}, {950, 600}},
    {"keystone tilted (100,50)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {100, 50}, {84, 36}},
    {"keystone tilted (0,0)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {0, 0}, {0, 0}},
    {"keystone tilted (439,6), single-precision factor", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone,
     {439, 6}, {439, 5}},
    {"keystone tilted D 7 (439,6)", VELMAR_640(0.0f, 0, 7, VELMAR_TILTED_640), kKeystone, {439, 6}, {440, 5}},
    {"keystone tilted D -500 (439,6)", VELMAR_640(0.0f, 0, -500, VELMAR_TILTED_640), kKeystone, {439, 6},
     {439, 5}},
    {"keystone parallel plane k 2 (420,240)", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone,
     {420, 240}, {520, 240}},
    {"keystone parallel plane k 2 (0,0)", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {0, 0},
     {-320, -240}},
    {"keystone negative factor (420,340)", VELMAR_640(0.0f, 0, 1000, VELMAR_FOLDING_640), kKeystone,
     {420, 340}, {80, 0}},
    // At an odd size the corners a file can give are not the image's: at
    // 641 x 481, R = sqrt(641^2 + 481^2) / 2 = 400.70001, and (+-320, +-240)
    // at 400 are lifted to 1000 - 400 / 400.70001 x 1000 = 1.746974 (as a
    // float). Three points at one height: depth 998.25305, k = 1.00175 about
    // the centre, and (16000000, 3), that is (15999680, -237) from it, goes
    // to (16027679, -237.41), truncated, plus the centre again.
    {"keystone corners of 641x481 lift the plane",
     {641, 481, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kKeystone, {16000000, 3},
     {16027999, 3}},
    {"keystone flat plane beyond 2^24", VELMAR_FLAT_640(0.0f, 0), kKeystone, {16777537, 240}, {16777536, 240}},
};

// The cases in which a stage, or the whole chain, leaves the point where it
// is: stages switched off, the centres of the rotation and the sphere,
// planes that do not move a point, and the configurations for which a stage
// has no defined result.
static const SStageCase kInPlaceCases[] = {
    {"angle 0 leaves the chain to the flat plane", VELMAR_FLAT_640(0.0f, 0), kChain, {-5, 1234}, {-5, 1234}},
    {"angle -0 switches the rotation off", VELMAR_FLAT_640(-0.0f, 0), kChain, {420, 240}, {420, 240}},
    {"angle 1e-30 turns by nothing", VELMAR_FLAT_640(1e-30f, 0), kChain, {420, 240}, {420, 240}},
    {"rotation centre, 30 degrees", VELMAR_FLAT_640(30.0f, 0), kRotate, {320, 240}, {320, 240}},
    {"rotation centre, 90 degrees", VELMAR_FLAT_640(90.0f, 0), kRotate, {320, 240}, {320, 240}},
    {"rotation centre, 37.5 degrees", VELMAR_FLAT_640(37.5f, 0), kRotate, {320, 240}, {320, 240}},
    {"rotation centre, -1234.5 degrees", VELMAR_FLAT_640(-1234.5f, 0), kRotate, {320, 240}, {320, 240}},
    {"rotation centre, -123.5 degrees at 641x481",
     {641, 481, -123.5f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}, kRotate, {320, 240}, {320, 240}},
    {"sphere centre", VELMAR_FLAT_640(0.0f, 300), kSpherical, {320, 240}, {320, 240}},
    {"sphere centre, negative radius", VELMAR_FLAT_640(0.0f, -300), kSpherical, {320, 240}, {320, 240}},
    {"sphere, distance 1 from the centre", VELMAR_FLAT_640(0.0f, 300), kSpherical, {321, 240}, {321, 240}},
    {"sphere, (340,260)", VELMAR_FLAT_640(0.0f, 300), kSpherical, {340, 260}, {340, 260}},
    {"sphere -300, distance 1 from the centre", VELMAR_FLAT_640(0.0f, -300), kSpherical, {321, 240}, {321, 240}},
    {"sphere -300, (340,260)", VELMAR_FLAT_640(0.0f, -300), kSpherical, {340, 260}, {340, 260}},
    {"flat plane (420,240)", VELMAR_FLAT_640(0.0f, 0), kKeystone, {420, 240}, {420, 240}},
    {"flat plane (0,0)", VELMAR_FLAT_640(0.0f, 0), kKeystone, {0, 0}, {0, 0}},
    {"flat plane far outside", VELMAR_FLAT_640(0.0f, 0), kKeystone, {-100000, 250000}, {-100000, 250000}},
    {"flat plane 800x600, D 1", {800, 600, 0.0f, 0, 1, {-400, -300, 400, -300, -400, 300}, VELMAR_NO_SHEAR_OR_SCALE},
     kKeystone, {17, 599}, {17, 599}},
    {"flat plane 1024x768, D -77",
     {1024, 768, 0.0f, 0, -77, {-512, -384, 512, -384, -512, 384}, VELMAR_NO_SHEAR_OR_SCALE}, kKeystone, {1000, 3},
     {1000, 3}},
    {"tilted plane, top row (height 0)", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {600, 0},
     {600, 0}},
    {"tilted plane, top row at x 17", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {17, 0}, {17, 0}},
    {"tilted plane, top row at x 639", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {639, 0},
     {639, 0}},
    {"tilted plane, centre", VELMAR_640(0.0f, 0, 1000, VELMAR_TILTED_640), kKeystone, {320, 240}, {320, 240}},
    {"keystone points on one line", VELMAR_640(0.0f, 0, 1000, VELMAR_COLLINEAR_640), kKeystone, {420, 100},
     {420, 100}},
    {"two keystone points equal", VELMAR_640(0.0f, 0, 1000, VELMAR_TWO_EQUAL_640), kKeystone,
     {123, 456}, {123, 456}},
    {"projection distance 0", VELMAR_640(0.0f, 0, 0, VELMAR_TILTED_640), kKeystone, {420, 340}, {420, 340}},
    {"depth 0 at the centre (keystone point there)", VELMAR_640(0.0f, 0, 1000, VELMAR_FOLDING_640),
     kKeystone, {320, 240}, {320, 240}},
    // Along the centre row the folding plane's normal (0, 640000, -153600)
    // gives h = 240 x 640000 / 153600 = 1000 = D at every x: depth 0, no
    // factor. (16777217, 0) stays exactly; scaled by 1 in single precision
    // it would lose its last bit, (16777216, 0).
    {"depth 0 along the centre row beyond 2^24", VELMAR_640(0.0f, 0, 1000, VELMAR_FOLDING_640), kKeystone,
     {16777537, 240}, {16777537, 240}},
    {"whole chain through the flat plane, 2^24 from the centre", VELMAR_FLAT_640(0.0f, 0), kChain,
     {-16776896, 16777456}, {-16776896, 16777456}},
};

// Results exactly at the limits of the 32-bit range and one below: a value
// of magnitude 2^31 saturates (to INT_MAX, or is INT_MIN itself), 2^31 - 1
// converts as it is. At 1 x 1 both frames are the identity, so the stage's
// own truncation is seen; at 640 x 480 the conversion back saturates.
#define VELMAR_1X1(fAngle, nRadius) {1, 1, fAngle, nRadius, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE}
static const SStageCase kLimitCases[] = {
    // 1e-7 degrees is 1.7453292e-9 radians: the cosine is 1 (1 - 1.5e-18
    // rounds to it) and the sine s = 1.7453292426e-9. (INT_MAX, -572957798)
    // turns to x = 2147483647 + 572957798 s = 2147483647 + 0.99999999964,
    // which rounds to 2^31 exactly (the spacing of doubles there is 2^-22),
    // and y = 2147483647 s - 572957798 = -572957794.25.
    {"rotation to x = 2^31", VELMAR_1X1(1e-7f, 0), kRotate, {2147483647, -572957798},
     {2147483647, -572957794}},
    {"rotation to x = 2^31 - 1", VELMAR_1X1(1e-7f, 0), kRotate, {2147483647, 0}, {2147483647, 3}},
    {"rotation to x = -2^31", VELMAR_1X1(1e-7f, 0), kRotate, {-2147483647 - 1, 0}, {-2147483647 - 1, -3}},
    {"rotation to x = -2^31 + 1", VELMAR_1X1(1e-7f, 0), kRotate, {-2147483647, 0}, {-2147483647, -3}},
    // R = 3450066: R asin(1) = 5419351 - 3.8e-8 (3450066 / 5419351 is close
    // to 2 / pi). Past the rim d = R asin(1) + (r - R); at r = 2145514363
    // that is 2147483647.99999996, which rounds to 2^31, and x d / r = d on
    // the axis. One pixel nearer, d = 2147483647 exactly.
    {"sphere to x = 2^31", VELMAR_1X1(0.0f, 3450066), kSpherical, {2145514363, 0}, {2147483647, 0}},
    {"sphere to x = 2^31 - 1", VELMAR_1X1(0.0f, 3450066), kSpherical, {2145514362, 0}, {2147483647, 0}},
    {"sphere to x = -2^31", VELMAR_1X1(0.0f, 3450066), kSpherical, {-2145514363, 0}, {-2147483647 - 1, 0}},
    {"sphere to x = -2^31 + 1", VELMAR_1X1(0.0f, 3450066), kSpherical, {-2145514362, 0}, {-2147483647, 0}},
    {"sphere -R to y = 2^31", VELMAR_1X1(0.0f, -3450066), kSpherical, {0, 2145514363}, {0, 2147483647}},
    {"sphere -R to y = -2^31 + 1", VELMAR_1X1(0.0f, -3450066), kSpherical, {0, -2145514362}, {0, -2147483647}},
    // The doubling plane: Descartes x = +-2^30 gives the single-precision
    // product +-2^31, and +-(2^30 - 64) gives +-(2^31 - 128), the float below
    // it; the centre's 320 is added back with saturation.
    {"keystone product 2^31", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {1073742144, 240},
     {2147483647, 240}},
    {"keystone product 2^31 - 128", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {1073742080, 240},
     {2147483647, 240}},
    {"keystone product -2^31", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {-1073741504, 240},
     {-2147483328, 240}},
    {"keystone product -2^31 + 128", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {-1073741440, 240},
     {-2147483200, 240}},
    {"keystone product y 2^31", VELMAR_640(0.0f, 0, 1000, VELMAR_DOUBLING_640), kKeystone, {320, 1073742064},
     {320, 2147483647}},
};
#undef VELMAR_1X1

#endif
