# The floating-point flags that every build of the library must have: results
# are specified bit for bit, so no fused multiply-add, no fast-math, and on
# 32-bit x86 SSE2 arithmetic instead of x87 extended precision.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  # clang-cl ignores -ffp-contract unless it is handed to clang itself.
  add_compile_options(/clang:-ffp-contract=off)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(/arch:SSE2)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86")
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
