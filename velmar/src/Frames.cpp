#include "Velmar.h"
#include "VelmarPrivate.h"

using velmar::SaturateToInt;

// The guard needs both sizes to be 0: an image with one size 0 still converts,
// with a half of 0 on that axis. Sums beyond the 32-bit range saturate.

POINT CVelmar::ScreenToDescartes(const POINT& pt)
{
    POINT out_point = {0, 0};
    if (m_nImageWidth == 0 && m_nImageHeight == 0)
        return out_point;
    out_point.x = SaturateToInt(static_cast<int64_t>(pt.x) - m_nImageWidth / 2);
    out_point.y = SaturateToInt(static_cast<int64_t>(pt.y) - m_nImageHeight / 2);
    return out_point;
}

POINT CVelmar::DescartesToScreen(const POINT& pt)
{
    POINT out_point = {0, 0};
    if (m_nImageWidth == 0 && m_nImageHeight == 0)
        return out_point;
    out_point.x = SaturateToInt(static_cast<int64_t>(pt.x) + m_nImageWidth / 2);
    out_point.y = SaturateToInt(static_cast<int64_t>(pt.y) + m_nImageHeight / 2);
    return out_point;
}
