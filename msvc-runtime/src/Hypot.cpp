// hypot under its C99 name, which msvcrt.dll exports only as _hypot (the
// library's inverse calls it). No header declares either here: the C
// headers of this build declare hypot itself.
extern "C" double __cdecl _hypot(double dX, double dY);

extern "C" double __cdecl hypot(double dX, double dY)
{
    return _hypot(dX, dY);
}
