# The flags that the library's and the reader's sources need beyond the
# floating-point policy (VelmarFloatingPoint.cmake), as functions that every
# target compiling those sources calls: the one compile of each (an object
# library, of which its shared library and the copy that the C interface,
# the tool, fitting and the tests embed are made), the C interface, fitting,
# and the benchmarks that instantiate the library's kernels.

# velmar_as_one_unit(TARGET): the stages call the exported frame conversions
# for every point, and the keystone stage the vector type. Built as one
# translation unit, and without semantic interposition (no host can replace a
# member of the library), the compiler inlines those calls: the sources stay
# a file per stage and the per-point cost is that of the arithmetic.
function(velmar_as_one_unit target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
endfunction()

# velmar_platform_maths(TARGET): the sine, cosine and arc sine come from the
# platform's C runtime, as the compiler is told here: on Windows that is
# msvcrt.dll in both builds. Without -fno-builtin GCC would merge the sine
# and cosine of one angle into a call of sincos, which MinGW-w64 implements
# with the x87 fsincos and its coarse argument reduction, and both compilers
# would evaluate asin(1.0) themselves. MinGW-w64's import library for
# msvcrt.dll has no sin or cos at all (libmingwex's x87 ones stand in), so
# the MinGW build links an import library of its own for the three first
# (velmar/MsvcrtMaths.def).
if(MINGW)
  set(VELMAR_MSVCRT_MATHS ${PROJECT_BINARY_DIR}/libvelmar_msvcrt_maths.a)
  add_custom_command(OUTPUT ${VELMAR_MSVCRT_MATHS}
    COMMAND ${CMAKE_DLLTOOL} -d ${PROJECT_SOURCE_DIR}/velmar/MsvcrtMaths.def -l ${VELMAR_MSVCRT_MATHS}
    DEPENDS ${PROJECT_SOURCE_DIR}/velmar/MsvcrtMaths.def
    COMMENT "Import library for the maths routines of msvcrt.dll"
    VERBATIM)
  add_custom_target(velmar_msvcrt_maths DEPENDS ${VELMAR_MSVCRT_MATHS})
endif()
function(velmar_platform_maths target)
  if(NOT WIN32)
    return()
  endif()
  if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    target_compile_options(${target} PRIVATE
      /clang:-fno-builtin-sin /clang:-fno-builtin-cos /clang:-fno-builtin-asin)
  else()
    target_compile_options(${target} PRIVATE -fno-builtin-sin -fno-builtin-cos -fno-builtin-asin)
  endif()
  if(MINGW)
    add_dependencies(${target} velmar_msvcrt_maths)
    target_link_libraries(${target} PRIVATE ${VELMAR_MSVCRT_MATHS})
  endif()
endfunction()

# orvane_without_cxx_headers(TARGET): the reader and the library are also
# built for a target that has no C++ standard library (the MSVC-ABI build):
# their sources use the C headers only. Where the compiler allows, the C++
# headers are taken off the include path so that a slip fails here too.
function(orvane_without_cxx_headers target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    target_compile_options(${target} PRIVATE -nostdinc++)
  endif()
endfunction()

# velmar_one_compile(OBJECTS PREFIX...): the declarations of the one compile
# of a library's sources (the object library OBJECTS), of which both its
# shared library and the copy that other modules embed are made; each PREFIX
# (VELMAR, ORVANE) names the macros of a header whose classes the sources
# define or call. Position-independent, for the shared libraries that embed
# the copy. On Windows the sources carry no import or export declarations
# (PREFIX_STATIC): a DLL exports what its module-definition file lists
# (velmar_exports_listed), so that a module embedding the copy exports
# nothing of it. Elsewhere the exported classes are declared visible, as the
# headers do by default, and the C interface library's version script keeps
# them local to it.
function(velmar_one_compile target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(WIN32)
    foreach(prefix ${ARGN})
      target_compile_definitions(${target} PRIVATE ${prefix}_STATIC)
    endforeach()
  endif()
endfunction()

# velmar_exports_listed(SHARED STEM): on Windows the DLL SHARED exports the
# names of STEMMinGW.def or STEMMsvc.def, by the binary interface of the
# build: the members of its class, decorated as each compiler does.
function(velmar_exports_listed target stem)
  if(NOT WIN32)
    return()
  endif()
  if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    target_sources(${target} PRIVATE ${stem}Msvc.def)
  else()
    target_sources(${target} PRIVATE ${stem}MinGW.def)
  endif()
endfunction()
