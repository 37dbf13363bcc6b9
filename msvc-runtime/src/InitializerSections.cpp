// The two ends of the table of dynamic initializers (see Runtime.h). They live
// in a file of their own so that the code walking the table cannot see that
// they are two distinct objects, and the header is not included because its
// declarations carry no section.
typedef void(__cdecl* PFNINITIALIZER)();

#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)

extern "C" __declspec(allocate(".CRT$XCA")) const PFNINITIALIZER g_apfnInitializersBegin[1] = {nullptr};
extern "C" __declspec(allocate(".CRT$XCZ")) const PFNINITIALIZER g_apfnInitializersEnd[1] = {nullptr};
