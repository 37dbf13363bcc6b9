# The C interface's tests that every build runs, the MSVC-ABI build included
# (tests/capi.cmake for the others, tests/msvc/CMakeLists.txt for that one):
# the host written in C, and the export and import tables of libvelmarc and
# VelmarC.dll.
set(VELMARC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every function of the C interface; velmar_load_w exists on Windows only.
set(VELMARC_FUNCTIONS
  velmar_version velmar_status_message
  velmar_create velmar_create_from_parameters velmar_destroy velmar_set_parameters
  velmar_load
  velmar_get_parameters velmar_get_derived
  velmar_correct velmar_correct_traced velmar_correct_array
  velmar_invert_exact velmar_invert velmar_remap_maps velmar_remap_maps_with velmar_fit
  velmar_fit_with
  velmar_get_load_info velmar_get_key velmar_get_duplicate velmar_get_unknown_key
  velmar_get_warning
  velmar_correct_continuous velmar_correct_continuous_array velmar_invert_array
  velmar_remap_maps_exact velmar_load_message velmar_format_float
  velmar_check_report velmar_terminal_text
  velmar_fit_check velmar_flat_keystone velmar_identity_parameters
  velmar_read_number velmar_decode_utf8 velmar_gbk_to_utf8
  velmar_escape_text velmar_display_width velmar_is_invisible_format)
if(WIN32)
  list(APPEND VELMARC_FUNCTIONS velmar_load_w)
endif()

add_executable(test_capi_host ${VELMARC_TEST_DIR}/test_capi_host.c)
set_target_properties(test_capi_host PROPERTIES C_STANDARD 90 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_C_SIMULATE_ID STREQUAL "MSVC")
  target_compile_options(test_capi_host PRIVATE -pedantic-errors -Wall -Wextra)
endif()
target_link_libraries(test_capi_host PRIVATE velmarc)
# The version the library must report: the project's.
target_compile_definitions(test_capi_host PRIVATE "VELMAR_EXPECTED_VERSION=\"${PROJECT_VERSION}\"")
if(WIN32 AND NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  # Windows finds a program's DLLs beside it.
  add_custom_command(TARGET test_capi_host POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velmarc> $<TARGET_FILE_DIR:test_capi_host>
    VERBATIM)
endif()
# The header as C++98, where the compiler can be held to it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  add_library(velmarc_header_cxx98 OBJECT ${VELMARC_TEST_DIR}/HeaderAsCxx98.cpp)
  target_include_directories(velmarc_header_cxx98 PRIVATE $<TARGET_PROPERTY:velmarc,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(velmarc_header_cxx98 PROPERTIES CXX_STANDARD 98 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(velmarc_header_cxx98 PRIVATE -pedantic-errors -Wall -Wextra)
  add_dependencies(test_capi_host velmarc_header_cxx98)
endif()

# Its own folder: the host writes its parameter files into the current one.
set(velmarc_host_folder ${CMAKE_CURRENT_BINARY_DIR}/capi-host)
file(MAKE_DIRECTORY ${velmarc_host_folder})
add_test(NAME capi_host COMMAND test_capi_host WORKING_DIRECTORY ${velmarc_host_folder})
set_tests_properties(capi_host PROPERTIES TIMEOUT 300
  PASS_REGULAR_EXPRESSION "test_capi_host: [0-9]+ passed, 0 failed" FAIL_REGULAR_EXPRESSION "FAIL")

# The export tables: the C functions and nothing else, in every build.
if(NOT WIN32 AND CMAKE_NM)
  add_test(NAME exports_of_libvelmarc
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:velmarc>
      "-DEXPECTED=${VELMARC_FUNCTIONS}"
      -P ${PROJECT_SOURCE_DIR}/tests/scripts/CheckExports.cmake)
  # What it needs: the system's C and C++ runtime only, neither libvelmar
  # nor liborvane, whose sources are compiled in.
  if(CMAKE_OBJDUMP AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_test(NAME needed_of_libvelmarc
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:velmarc>
        "-DNEEDED=libc.so.6;libm.so.6;libstdc++.so.6;libgcc_s.so.1"
        -P ${VELMARC_TEST_DIR}/CheckElfNeeded.cmake)
  endif()
elseif(MINGW AND CMAKE_OBJDUMP)
  # The toolchain's c++filt, found here too, since tests/windows.cmake (which
  # finds it for the library's DLLs) may come later.
  if(NOT VELMAR_CXXFILT)
    string(REGEX REPLACE "objdump([^/]*)$" "c++filt\\1" velmar_cxxfilt_name "${CMAKE_OBJDUMP}")
    find_program(VELMAR_CXXFILT NAMES ${velmar_cxxfilt_name} c++filt)
  endif()
  # Only the system's DLLs: libgcc and the C++ library are linked in.
  add_test(NAME dll_tables_of_VelmarC.dll
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCXXFILT=${VELMAR_CXXFILT}
      -DDLL=$<TARGET_FILE:velmarc>
      "-DEXPORTS=${VELMARC_FUNCTIONS}"
      "-DIMPORTS=KERNEL32.dll;msvcrt.dll"
      "-DIMPORTED_FUNCTIONS=msvcrt.dll:sin;msvcrt.dll:cos;msvcrt.dll:asin" -DNO_X87_TRIG=ON
      -P ${PROJECT_SOURCE_DIR}/tests/scripts/CheckDllTables.cmake)
elseif(VELMAR_MSVC_RUNTIME)
  find_program(VELMAR_READOBJ NAMES llvm-readobj${VELMAR_LLVM_SUFFIX} llvm-readobj REQUIRED)
  find_program(VELMAR_LLVM_OBJDUMP NAMES llvm-objdump${VELMAR_LLVM_SUFFIX} llvm-objdump REQUIRED)
  add_test(NAME capi_dll_tables
    COMMAND ${CMAKE_COMMAND} -DREADOBJ=${VELMAR_READOBJ} -DOBJDUMP=${VELMAR_LLVM_OBJDUMP}
      -DDLL=$<TARGET_FILE:velmarc>
      "-DEXPORTS=${VELMARC_FUNCTIONS}" "-DIMPORTS=kernel32.dll;msvcrt.dll"
      "-DMSVCRT_FUNCTIONS=sin;cos;asin"
      -P ${VELMARC_TEST_DIR}/CheckCoffTables.cmake)
endif()
