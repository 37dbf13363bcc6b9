// The POINT record that CVelmar takes and returns.
//
// On Windows it is the platform's own POINT from the Windows headers, so a
// host passes its points straight through. Elsewhere this header declares the
// same record: two 32-bit signed integers x and y.
#ifndef VELMAR_POINT_H
#define VELMAR_POINT_H

#ifdef _WIN32
// The whole header, as a host would include it: a lean one here would leave
// a host's later include of <windows.h> without the parts it leaves out.
#  include <windows.h>
#else
#  include <stdint.h>

// Packed as the library is built, whatever the host's packing (Velmar.h);
// the Windows headers do the same for theirs.
#pragma pack(push, 8)

typedef struct tagPOINT
{
    int32_t x;
    int32_t y;
} POINT;

#pragma pack(pop)
#endif

#endif
