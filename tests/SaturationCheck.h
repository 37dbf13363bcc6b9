// The tests' view of whether the library's result for a point met the 32-bit
// limits on its way (velmar correct asks the C interface's traced correction).
//
// CoordCorrect saturates a coordinate that would leave the 32-bit range, in
// any stage; a later stage may bring the point back into the image (a point
// far out is pulled in by the keystone stage), so the result alone does not
// show it. The library's traced correction (CVelmarCore::CorrectTraced) runs
// the same kernels with a report of every saturation, so the check is the
// library's own arithmetic and not a copy of it.
#ifndef VELMAR_TOOL_SATURATION_H
#define VELMAR_TOOL_SATURATION_H

#include "ParamFile.h"

#include "Velmar.h"

namespace velmar
{
namespace tool
{

class CSaturationCheck
{
public:
    // An object configured with settings as loading a file that gives them
    // configures it. Throws std::bad_alloc.
    explicit CSaturationCheck(const SSettings& settings);

    // True when a stage of the correction of pt saturated a coordinate.
    bool Saturates(const POINT& pt) const
    {
        bool bSaturated = false;
        Trace(pt, bSaturated);
        return bSaturated;
    }

    // CoordCorrect's result for pt; bSaturated tells whether a stage met the
    // 32-bit limits.
    POINT Trace(const POINT& pt, bool& bSaturated) const;

private:
    CVelmar m_velmar;
};

} // namespace tool
} // namespace velmar

#endif
