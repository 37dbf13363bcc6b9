# 32-bit Windows with the binary interface of Microsoft's compiler (class
# layout, decorated names, POINT returned through a hidden pointer, C++
# exceptions through msvcrt.dll), built on Linux with Debian's clang-cl and
# lld-link and run under Wine.
#
# There is no Microsoft C runtime or C++ standard library here: the C headers
# are Debian's mingw-w64 headers, every image links with /nodefaultlib, and
# the project's runtime layer (msvc-runtime/) supplies the C++ pieces (allocation,
# std::exception, entry points, static constructors) on top of msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(VELMAR_LLVM_SUFFIX "-14" CACHE STRING "Version suffix of the clang and LLVM tools")
set(CMAKE_C_COMPILER clang-cl${VELMAR_LLVM_SUFFIX})
set(CMAKE_CXX_COMPILER clang-cl${VELMAR_LLVM_SUFFIX})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link${VELMAR_LLVM_SUFFIX})
set(CMAKE_AR llvm-lib${VELMAR_LLVM_SUFFIX})
set(CMAKE_RC_COMPILER llvm-rc${VELMAR_LLVM_SUFFIX})
set(CMAKE_MT llvm-mt${VELMAR_LLVM_SUFFIX})
find_program(VELMAR_DLLTOOL llvm-dlltool${VELMAR_LLVM_SUFFIX} REQUIRED)

set(VELMAR_WINDOWS_HEADERS /usr/share/mingw-w64/include CACHE PATH
  "C and Windows API headers (Debian's mingw-w64-common)")

# The mingw-w64 headers parse in Microsoft mode when they take the compiler
# for a GCC that has no inline CRT helpers and no ANSI stdio of its own.
# /GS- and /Zc:threadSafeInit- because the runtime layer provides neither a
# stack cookie nor guarded local statics; /Zl keeps default library names out
# of the objects.
set(CMAKE_C_FLAGS_INIT "-imsvc ${VELMAR_WINDOWS_HEADERS} -fgnuc-version=4.2.1 -D_X86_=1 -D__CRT__NO_INLINE -D__USE_MINGW_ANSI_STDIO=0 /GS- /Zl")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} /EHsc /Zc:threadSafeInit-")
# No /MD or /MT: the objects name no C runtime.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

# Nothing from the platform's SDK: the runtime layer brings its own imports.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C image" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ image" FORCE)
set(VELMAR_WINDOWS_LINK_FLAGS "/nodefaultlib /safeseh /manifest:no")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELMAR_WINDOWS_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VELMAR_WINDOWS_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VELMAR_WINDOWS_LINK_FLAGS}")

# The compiler checks cannot link a program before the runtime layer exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Tells the project to build its runtime layer and link every image with it.
set(VELMAR_MSVC_RUNTIME ON)

find_program(VELMAR_WINE wine)
if(VELMAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMAR_WINE})
endif()
