// What the library does with a set of parameters, worked out from the
// values: which stages run, and the configurations that leave points of the
// image without a defined result or give a result that may surprise. The
// C interface's warnings, and through them the tool's, come from here.
//
// The keystone plane's test for three points on one line reads the plane
// that the library itself derives (CVelmarCore::GetDerived), so that it
// agrees with the library exactly; heights and factors over the image are
// worked out in double precision, as ratios h / D, and are meant for people
// (the library rounds them to single precision).
//
// C headers only: this is compiled into the C interface library, which is
// also built where no C++ standard library exists.
#ifndef VELMARC_ANALYSIS_H
#define VELMARC_ANALYSIS_H

#include "VelmarCore.h"

#include <stdint.h>

namespace velmar
{

struct SAnalysis
{
    double dHalfDiagonal;   // as the library computes it
    int nCentreX;           // the image centre, screen frame
    int nCentreY;
    bool bRotation;         // the rotation stage runs
    bool bSpherical;        // the spherical stage runs

    bool bEmptyImage;       // 0 x 0: every point becomes (0, 0)
    bool bNoPixels;         // another size that has no pixels
    bool bSizeBeyondRange;  // width^2 + height^2 beyond 2147483647

    // The spherical stage: the image corner farthest from the centre lies
    // farther out than |R|.
    bool bCornerBeyondSphere;
    double dCornerDistance;

    // The keystone stage.
    bool bCollinear;        // A, B, C on one line: the plane normal has z = 0
    bool bZeroDistance;     // D = 0: the depth is 0 everywhere
    double dLift[3];        // heights of A, B, C over the projection plane
    bool bFlat;             // all three heights 0: every point stays
    bool bFactorsKnown;     // dMinFactor and dMaxFactor hold the range over the image
    double dMinFactor;
    double dMaxFactor;
    // The plane reaches the projection point (h = D) within the image; the
    // highest point of the plane over the image, as a multiple of D, and the
    // screen corner where it is.
    bool bFolds;
    double dMaxHeightRatio;
    int64_t nFoldCornerX;
    int64_t nFoldCornerY;
};

// The analysis of params, for an object whose keystone stage runs (every
// object that loaded or was configured from values); derived is what such an
// object derives from them (CVelmarCore::GetDerived).
void Analyse(const SParameters& params, const SDerived& derived, SAnalysis& analysis);

// The same, deriving the plane in an object configured with params
// (CVelmarCore::SetParameters). Throws std::bad_alloc.
void Analyse(const SParameters& params, SAnalysis& analysis);

} // namespace velmar

#endif
