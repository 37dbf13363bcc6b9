#include "Velmar.h"
#include "VelmarPrivate.h"

// The conversions are those of the stages (VelmarPrivate.h).

POINT CVelmar::ScreenToDescartes(const POINT& pt)
{
    return velmar::ToDescartes(velmar::FrameOf(m_nImageWidth, m_nImageHeight), pt);
}

POINT CVelmar::DescartesToScreen(const POINT& pt)
{
    return velmar::ToScreen(velmar::FrameOf(m_nImageWidth, m_nImageHeight), pt);
}
