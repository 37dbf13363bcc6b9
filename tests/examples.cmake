# The example host, built against the installed package the way a host's own
# build uses it (find_package(Velmar) and Velmar::velmar), then run on the
# example parameter file; its output must match the recorded one, which is
# the same on every build of the library.
add_test(NAME example_host_against_installed_package
  COMMAND ${CMAKE_COMMAND}
    -DVELMAR_BINARY_DIR=${CMAKE_BINARY_DIR}
    -DVELMAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/example-host
    -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/RunExampleHost.cmake)
set_tests_properties(example_host_against_installed_package PROPERTIES TIMEOUT 600)

# The same host through the pkg-config file, as a build without CMake uses it.
find_program(VELMAR_PKG_CONFIG pkg-config)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND VELMAR_PKG_CONFIG)
  add_test(NAME example_host_with_pkg_config
    COMMAND ${CMAKE_COMMAND}
      -DVELMAR_BINARY_DIR=${CMAKE_BINARY_DIR}
      -DVELMAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/example-pkg-config
      -DPKG_CONFIG=${VELMAR_PKG_CONFIG}
      -DCXX=${CMAKE_CXX_COMPILER}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/RunExamplePkgConfig.cmake)
endif()
