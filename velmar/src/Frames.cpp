#include "Velmar.h"
#include "VelmarPrivate.h"

using velmar::SaturatingDifference;
using velmar::SaturatingSum;

// The guard needs both sizes to be 0: an image with one size 0 still converts,
// with a half of 0 on that axis. Coordinates beyond the 32-bit range saturate.
//
// Every stage calls both conversions for every point; the library is built as
// one translation unit without semantic interposition (velmar/CMakeLists.txt),
// so that these calls are inlined although the members are exported.

POINT CVelmar::ScreenToDescartes(const POINT& pt)
{
    POINT out_point = {0, 0};
    if (m_nImageWidth == 0 && m_nImageHeight == 0)
        return out_point;
    out_point.x = SaturatingDifference(pt.x, m_nImageWidth / 2);
    out_point.y = SaturatingDifference(pt.y, m_nImageHeight / 2);
    return out_point;
}

POINT CVelmar::DescartesToScreen(const POINT& pt)
{
    POINT out_point = {0, 0};
    if (m_nImageWidth == 0 && m_nImageHeight == 0)
        return out_point;
    out_point.x = SaturatingSum(pt.x, m_nImageWidth / 2);
    out_point.y = SaturatingSum(pt.y, m_nImageHeight / 2);
    return out_point;
}
