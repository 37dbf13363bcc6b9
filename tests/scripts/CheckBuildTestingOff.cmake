# Configures SOURCE in the scratch folder BINARY with -DBUILD_TESTING=OFF and
# fails if the configure looks for a test dependency, or if the build system
# it writes has a test or a test program.
file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
    -DBUILD_TESTING=OFF
    -DVELMAR_GTEST_SOURCE_DIR=${BINARY}/no-googletest
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_EXPAT=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with BUILD_TESTING=OFF fails:\n${output}")
endif()

file(STRINGS ${BINARY}/CMakeCache.txt looked_for REGEX "^(GTest_DIR|GTEST_[A-Z_]*|EXPAT_[A-Z_]*):")
if(looked_for)
  message(FATAL_ERROR "BUILD_TESTING=OFF still looks for a test dependency: ${looked_for}")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${BINARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "BUILD_TESTING=OFF still has tests:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target help
  RESULT_VARIABLE result OUTPUT_VARIABLE targets ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the targets fails:\n${error}")
endif()
string(REGEX MATCHALL "(^|\n)[^\n]*(test_|gtest)[^\n]*" found "${targets}")
if(found)
  message(FATAL_ERROR "BUILD_TESTING=OFF still builds tests:${found}")
endif()
if(NOT targets MATCHES "velmar_tool")
  message(FATAL_ERROR "the target list of the scratch build is not what it should be:\n${targets}")
endif()
file(REMOVE_RECURSE ${BINARY})
