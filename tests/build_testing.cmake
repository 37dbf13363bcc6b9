# -DBUILD_TESTING=OFF configures the project without its test suite: no test
# program, no ctest test, and none of the test dependencies looked for
# (GoogleTest's sources and package and expat are made unfindable).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME configure_with_build_testing_off
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
      -DBINARY=${CMAKE_CURRENT_BINARY_DIR}/build-testing-off
      "-DGENERATOR=${CMAKE_GENERATOR}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckBuildTestingOff.cmake)
endif()
