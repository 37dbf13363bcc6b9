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
// In every packing the reader's structs, filled by the library, are checked
// below.
#if defined(VELMAR_HOST_PRAGMA_PACK_1)
#  pragma pack(1)
#endif
#include "Velmar.h"
#include "Orvane.h"

#include <stddef.h>

#if defined(_WIN32) && !defined(_WIN64)
typedef char HostAllocates104Bytes[sizeof(CVelmar) == 104 ? 1 : -1];
#elif defined(__linux__) && defined(__LP64__)
typedef char HostAllocates112Bytes[sizeof(CVelmar) == 112 ? 1 : -1];
typedef char HostAlignsTo8Bytes[__alignof__(CVelmar) == 8 ? 1 : -1];
#endif

// The reader's structs, which the library fills in the host's objects: each
// member at its natural alignment, the pointers 4 bytes on 32-bit Windows
// and 8 on 64-bit Linux.
#if (defined(_WIN32) && !defined(_WIN64)) || (defined(__linux__) && defined(__LP64__))
#  if defined(_WIN32)
#    define HOST_POINTER_SIZE 4
#  else
#    define HOST_POINTER_SIZE 8
#  endif
typedef char EntrySectionAt4[offsetof(SOrvaneEntry, nSection) == 4 ? 1 : -1];
typedef char EntryNameAt8[offsetof(SOrvaneEntry, pszName) == 8 ? 1 : -1];
typedef char EntryValueAfterName[offsetof(SOrvaneEntry, pszValue) == 8 + HOST_POINTER_SIZE ? 1 : -1];
typedef char EntryLineAfterValue[offsetof(SOrvaneEntry, nLine) == 8 + 2 * HOST_POINTER_SIZE ? 1 : -1];
typedef char EntryIgnoredKeysLast[offsetof(SOrvaneEntry, nIgnoredKeys) == 20 + 2 * HOST_POINTER_SIZE ? 1 : -1];
typedef char EntryIs24PlusTwoPointers[sizeof(SOrvaneEntry) == (HOST_POINTER_SIZE == 4 ? 32 : 40) ? 1 : -1];
typedef char SummaryLimitReachedAt28[offsetof(SOrvaneSummary, bLimitReached) == 28 ? 1 : -1];
typedef char SummaryLimitLineAt32[offsetof(SOrvaneSummary, nLimitLine) == 32 ? 1 : -1];
typedef char SummaryIs36[sizeof(SOrvaneSummary) == 36 ? 1 : -1];
#  undef HOST_POINTER_SIZE
#endif

CVelmar* NewVelmar()
{
    return new CVelmar;
}
