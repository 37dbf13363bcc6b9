#include "Velmar.h"
#include "VelmarKernels.h"
#include "VelmarPrivate.h"

// The conversions are the kernels of VelmarKernels.h, which the array path
// calls as well. Every stage calls both conversions for every point; the library is built as
// one translation unit without semantic interposition (velmar/CMakeLists.txt),
// so that these calls are inlined although the members are exported.

POINT CVelmar::ScreenToDescartes(const POINT& pt)
{
    return velmar::ScreenToDescartesOf(m_nImageWidth, m_nImageHeight, pt);
}

POINT CVelmar::DescartesToScreen(const POINT& pt)
{
    return velmar::DescartesToScreenOf(m_nImageWidth, m_nImageHeight, pt);
}
