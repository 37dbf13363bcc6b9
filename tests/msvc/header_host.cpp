// A host of Velmar.h, compiled (not run) by headers.cmake under each packing
// that hosts use: "#pragma pack(1)" before the include when
// VELMAR_HOST_PRAGMA_PACK_1 is defined, otherwise the packing of the
// compiler's options (-fpack-struct, /Zp1, /Zp4). Velmar.h fails the compile
// when the host's view of CVelmar differs from the DLL's on 32-bit Windows;
// the size is also checked here as the host allocates the object. On 64-bit
// Linux the size and the alignment with which the host allocates it are
// checked here: 112 bytes, the pointer, four ints and five floats (44 bytes)
// padded to 48 for the keystone pointer, the double at 56, the four vectors
// of three floats from 64, and the alignment of the pointer and the double.
#if defined(VELMAR_HOST_PRAGMA_PACK_1)
#  pragma pack(1)
#endif
#include "Velmar.h"

#if defined(_WIN32) && !defined(_WIN64)
typedef char HostAllocates104Bytes[sizeof(CVelmar) == 104 ? 1 : -1];
#elif defined(__linux__) && defined(__LP64__)
typedef char HostAllocates112Bytes[sizeof(CVelmar) == 112 ? 1 : -1];
typedef char HostAlignsTo8Bytes[__alignof__(CVelmar) == 8 ? 1 : -1];
#endif

CVelmar* NewVelmar()
{
    return new CVelmar;
}
