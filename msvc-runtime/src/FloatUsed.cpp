// The compiler references _fltused from every object that uses floating
// point; Microsoft's runtime defines it, so this one does.
extern "C" int _fltused = 0x9875;
