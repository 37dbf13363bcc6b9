// What the parts of the runtime layer share: the start and the end of an
// image's C++ life, run by its entry point.
#ifndef VELMAR_MSVCRT_RUNTIME_H
#define VELMAR_MSVCRT_RUNTIME_H

typedef void(__cdecl* PFNINITIALIZER)();

// The bounds of the image's table of dynamic initializers. The compiler puts
// one pointer per initialized object into sections .CRT$XCU, and the linker
// sorts the sections .CRT$XC* by name between these two, so the table runs
// from just after g_apfnInitializersBegin to g_apfnInitializersEnd.
extern "C" const PFNINITIALIZER g_apfnInitializersBegin[];
extern "C" const PFNINITIALIZER g_apfnInitializersEnd[];

namespace velmar_runtime
{

// Constructs the image's objects with static storage, in the table's order.
void RunInitializers();

// Destroys them, through the handlers that their initializers registered with
// atexit, last registered first. Handlers registered meanwhile run as well.
void RunExitHandlers();

} // namespace velmar_runtime

#endif
