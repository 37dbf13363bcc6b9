// velmarc.h compiles as C++98 (pedantic): hosts of old C++ compilers
// include it too. The C host compiles it as C89.
#include "velmarc.h"

int velmarc_header_as_cxx98(velmar_handle* pHandle)
{
    velmar_point point;
    return velmar_correct(pHandle, 0, 0, &point);
}
