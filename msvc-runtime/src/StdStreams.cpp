// The C headers reach stdin, stdout and stderr through __acrt_iob_func, as
// in Microsoft's newer runtime; msvcrt.dll has the three streams at the start
// of its array of FILE records, _iob, which the headers import as data.
#include <stdio.h>

extern "C" FILE* __cdecl __acrt_iob_func(unsigned nIndex)
{
    return &_iob[nIndex];
}
