# Tests of the Windows build: the class layout and the module entry routine,
# exceptions that cross from one DLL through the other into the host, and
# the export and import tables of the DLLs.
if(NOT WIN32)
  return()
endif()

# GCC's win32 thread model (before GCC 13) has no std::mutex, of which
# GoogleTest makes its Notification; GTestNotification.h gives it one. It
# goes into GoogleTest and into every program that uses it alike.
if(TARGET gtest)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <mutex>\nstd::mutex g_mutex;\nint main() { return 0; }"
    VELMAR_HAVE_STD_MUTEX)
  if(NOT VELMAR_HAVE_STD_MUTEX)
    target_compile_options(gtest PUBLIC
      "SHELL:-include ${CMAKE_CURRENT_SOURCE_DIR}/GTestNotification.h")
  endif()
endif()

# The layout as a host compiles it, and DllMain, from the library's sources;
# the program loads the DLL itself.
add_executable(test_windows_abi test_windows_abi.cpp)
target_link_libraries(test_windows_abi PRIVATE velmar_embedded_no_reader orvane GTest::gtest_main)
add_dependencies(test_windows_abi velmar)
gtest_discover_tests(test_windows_abi DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

velmar_add_test(test_windows_exceptions test_windows_exceptions.cpp)

# The export tables: "Velmar.dll" exports the eleven members of CVelmar and
# nothing else (not CVector3, not g_v3Origin), "Orvane.dll" only members of
# COrvane. The import tables: the DLLs need the system's DLLs, each other
# and the compiler's runtime DLLs installed beside them, and those runtime
# DLLs need nothing further; the sine, cosine and arc sine of Velmar.dll are
# msvcrt.dll's, and no x87 replacement is linked in. Read on the build
# machine with the toolchain's objdump and c++filt.
if(MINGW AND CMAKE_OBJDUMP)
  string(REGEX REPLACE "objdump([^/]*)$" "c++filt\\1" velmar_cxxfilt_name "${CMAKE_OBJDUMP}")
  find_program(VELMAR_CXXFILT NAMES ${velmar_cxxfilt_name} c++filt)
  set(velmar_system_dlls KERNEL32.dll msvcrt.dll)
  set(velmar_runtime_names)
  foreach(dll IN LISTS VELMAR_RUNTIME_DLLS)
    get_filename_component(name ${dll} NAME)
    list(APPEND velmar_runtime_names ${name})
    add_test(NAME dll_tables_of_${name}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
        -DDLL=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
        "-DIMPORTS=${velmar_system_dlls}"
        -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckDllTables.cmake)
  endforeach()

  include(${CMAKE_CURRENT_SOURCE_DIR}/scripts/VelmarMembers.cmake)
  add_test(NAME dll_tables_of_Velmar.dll
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCXXFILT=${VELMAR_CXXFILT}
      -DDLL=$<TARGET_FILE:velmar>
      "-DEXPORTS=${VELMAR_MEMBERS}"
      "-DIMPORTS=${velmar_system_dlls};${velmar_runtime_names};$<TARGET_FILE_NAME:orvane>"
      "-DIMPORTED_FUNCTIONS=msvcrt.dll:sin;msvcrt.dll:cos;msvcrt.dll:asin" -DNO_X87_TRIG=ON
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckDllTables.cmake)
  add_test(NAME dll_tables_of_Orvane.dll
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCXXFILT=${VELMAR_CXXFILT}
      -DDLL=$<TARGET_FILE:orvane>
      -DEXPORT_PREFIX=COrvane::
      "-DIMPORTS=${velmar_system_dlls};${velmar_runtime_names}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckDllTables.cmake)
endif()
