// What the library does with a set of parameters, worked out again from the
// values: which stages run, the half diagonal, and the configurations that
// leave points of the image without a defined result.
//
// The keystone plane is private to the library, so it is derived here anew:
// each keystone point (x, y) is lifted to D (1 - r / R) (r its distance from
// the centre, R the half diagonal, D the projection distance) and the plane
// through the three lifted points gives the height h over every point, which
// the keystone stage turns into the scale factor D / (D - h). The test for
// three points on one line repeats the library's single-precision arithmetic,
// so that it agrees with the library exactly; heights and factors are worked
// out in double precision, as ratios h / D, and are meant for people (the
// library rounds them to single precision).
#ifndef VELMAR_TOOL_GEOMETRY_H
#define VELMAR_TOOL_GEOMETRY_H

#include "ParamFile.h"

#include <cstdint>

namespace velmar
{
namespace tool
{

struct SAnalysis
{
    double dHalfDiagonal = 0.0;  // as the library computes it
    int nCentreX = 0;            // the image centre, screen frame
    int nCentreY = 0;
    bool bRotation = false;      // the rotation stage runs
    bool bSpherical = false;     // the spherical stage runs

    bool bEmptyImage = false;    // 0 x 0: every point becomes (0, 0)
    bool bNoPixels = false;      // another size that has no pixels
    bool bSizeBeyondRange = false; // width^2 + height^2 beyond 2147483647

    // The spherical stage: the image corner farthest from the centre lies
    // farther out than |R|.
    bool bCornerBeyondSphere = false;
    double dCornerDistance = 0.0;

    // The keystone stage.
    bool bCollinear = false;     // A, B, C on one line: the plane normal has z = 0
    bool bZeroDistance = false;  // D = 0: the depth is 0 everywhere
    double dLift[3] = {0.0, 0.0, 0.0}; // heights of A, B, C (not known when the image is 0 x 0)
    bool bFlat = false;          // all three heights 0: every point stays
    bool bFactorsKnown = false;  // dMinFactor and dMaxFactor hold the range over the image
    double dMinFactor = 1.0;
    double dMaxFactor = 1.0;
    // The plane reaches the projection point (h = D) within the image; the
    // highest point of the plane over the image, as a multiple of D, and the
    // screen corner where it is.
    bool bFolds = false;
    double dMaxHeightRatio = 0.0;
    std::int64_t nFoldCornerX = 0;
    std::int64_t nFoldCornerY = 0;
};

SAnalysis Analyse(const SSettings& settings);

} // namespace tool
} // namespace velmar

#endif
