# The C interface: the host written in C and the export tables
# (tests/capi/CapiHost.cmake, which the MSVC-ABI build includes as well).
include(${CMAKE_CURRENT_SOURCE_DIR}/capi/CapiHost.cmake)

# The C interface against CVelmar, and one handle across threads.
velmar_add_test(test_capi test_capi.cpp LIBS velmarc)
# The calls between points and images, and the load message.
velmar_add_test(test_capi_points test_capi_points.cpp LIBS velmarc)
velmar_add_test(test_capi_maps test_capi_maps.cpp LIBS velmarc)
# The check report.
velmar_add_test(test_capi_report test_capi_report.cpp LIBS velmarc)
# The fit's check of its pairs, its level plane and a fit without a start.
velmar_add_test(test_capi_fit_input test_capi_fit_input.cpp LIBS velmarc)
# The reader's text rules: numbers, UTF-8, GBK.
velmar_add_test(test_capi_reader_text test_capi_reader_text.cpp LIBS velmarc)

# Loading from pipes and devices (POSIX FIFOs).
if(NOT WIN32)
  velmar_add_test(test_capi_load_streams test_capi_load_streams.cpp LIBS velmarc)
endif()

# The C host against the installed package through velmarc.pc, run without
# LD_LIBRARY_PATH.
find_program(VELMAR_PKG_CONFIG pkg-config)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND VELMAR_PKG_CONFIG)
  add_test(NAME capi_host_with_pkg_config
    COMMAND ${CMAKE_COMMAND}
      -DVELMAR_BINARY_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/capi-pkg-config
      -DPKG_CONFIG=${VELMAR_PKG_CONFIG}
      -DCC=${CMAKE_C_COMPILER}
      -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/capi/test_capi_host.c
      -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/capi/RunCapiPkgConfig.cmake)
endif()

# The C example of README.md, compiled as C89 as it stands.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  add_test(NAME capi_readme_c_example
    COMMAND ${CMAKE_COMMAND}
      -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -DBINDINGS=${PROJECT_SOURCE_DIR}/bindings/csharp/Velmar.cs
      -DCC=${CMAKE_C_COMPILER}
      -DINCLUDE_DIR=${PROJECT_SOURCE_DIR}/velmarc/include
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/capi-readme-c
      -P ${CMAKE_CURRENT_SOURCE_DIR}/capi/CompileReadmeC.cmake)
endif()

# The C# host through the bindings (bindings/csharp/Velmar.cs) and the
# example of README.md (Debian's mcs and mono).
find_program(VELMAR_MCS mcs)
find_program(VELMAR_MONO mono)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND VELMAR_MCS AND VELMAR_MONO)
  add_test(NAME capi_csharp_host
    COMMAND ${CMAKE_COMMAND}
      -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -DBINDINGS=${PROJECT_SOURCE_DIR}/bindings/csharp/Velmar.cs
      -DHOST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/capi/CapiHost.cs
      "-DFUNCTIONS=${VELMARC_FUNCTIONS}"
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/capi-csharp
      -DMCS=${VELMAR_MCS} -DMONO=${VELMAR_MONO}
      -DLIBRARY_DIR=$<TARGET_FILE_DIR:velmarc>
      -P ${CMAKE_CURRENT_SOURCE_DIR}/capi/RunCsharpHost.cmake)
  set_tests_properties(capi_csharp_host PROPERTIES TIMEOUT 300)
endif()

# Allocation failures inside the C interface's calls (ELF platforms: see the
# test's comment).
if(NOT WIN32)
  velmar_add_test(test_capi_alloc_failure test_capi_alloc_failure.cpp LIBS velmarc)
endif()
