// What the library does with a set of parameters, as the library itself
// reports it through the C interface (velmar_get_derived and the warnings of
// the values): which stages run, the half diagonal, the lifted keystone
// points and the range of the keystone factor, and the configurations that
// leave points of the image without a defined result. The rules live in the
// library (velmarc/src/Analysis.cpp); this only reads their results.
#ifndef VELMAR_TOOL_GEOMETRY_H
#define VELMAR_TOOL_GEOMETRY_H

#include "ParamFile.h"

#include <string>
#include <vector>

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
    bool bCornerBeyondSphere = false; // image corners beyond |R|

    // The keystone stage.
    bool bCollinear = false;     // A, B, C on one line: no plane
    bool bZeroDistance = false;  // D = 0: the depth is 0 everywhere
    double dLift[3] = {0.0, 0.0, 0.0}; // heights of A, B, C, as the library lifts them
    bool bFlat = false;          // all three heights 0: every point stays
    bool bFactorsKnown = false;  // dMinFactor and dMaxFactor hold the range over the image
    double dMinFactor = 1.0;
    double dMaxFactor = 1.0;
    bool bFolds = false;         // the plane reaches the projection point within the image

    // The library's warnings for the values, in its order.
    std::vector<SWarning> vecWarnings;
};

SAnalysis Analyse(const SSettings& settings);

// The warnings of velmar check and of grid's legend, each as one line of
// text: the keys and sections given more than once, the keys the library
// does not read (with the key probably meant), then the library's own
// warnings about the file and its values: the warning lines of the
// library's check report (velmar_check_report).
std::vector<std::string> FileWarnings(const CParamFile& file);

} // namespace tool
} // namespace velmar

#endif
