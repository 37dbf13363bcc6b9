# Tests of fitting and of the two commands that make parameter files:
# test_fit runs the fitting component on pairs made by the library (on every
# build that has the component); the tool tests run the built tool on Linux.
# test_fit makes its pairs with the library loaded from parameter files, as a
# host does. It links the same static build of the library that the fitting
# component evaluates, not the shared one: a MinGW program cannot link both
# (the import library's stubs have the same names as the static build's).
if(TARGET velmar_fitting)
  add_library(velmar_test_support_embedded STATIC TestSupport.cpp)
  target_include_directories(velmar_test_support_embedded PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(velmar_test_support_embedded PUBLIC velmar_embedded GTest::gtest)
  add_executable(test_fit test_fit.cpp)
  target_link_libraries(test_fit PRIVATE velmar_test_support_embedded velmar_fitting GTest::gtest_main)
  gtest_discover_tests(test_fit NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
  add_executable(test_fit_determinacy test_fit_determinacy.cpp)
  target_link_libraries(test_fit_determinacy PRIVATE velmar_test_support_embedded velmar_fitting GTest::gtest_main)
  gtest_discover_tests(test_fit_determinacy NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endif()
if(TARGET velmar_tool AND NOT WIN32)
  velmar_add_test(test_tool_write test_tool_write.cpp LIBS velmar_tool_runner)
  target_compile_definitions(test_tool_write PRIVATE VELMAR_EXPECTED_VERSION="${PROJECT_VERSION}")
  velmar_add_test(test_tool_fit test_tool_fit.cpp LIBS velmar_tool_runner EXPAT::EXPAT)
  find_package(nlohmann_json 3 REQUIRED)
  velmar_add_test(test_tool_fit_determinacy test_tool_fit_determinacy.cpp
    LIBS velmar_tool_runner nlohmann_json::nlohmann_json)
  # The progress line under a pseudo-terminal (Debian's Python, pty module).
  add_test(NAME tool_fit_progress_on_a_terminal
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fit_on_terminal.py
      $<TARGET_FILE:velmar_tool> ${CMAKE_CURRENT_BINARY_DIR}/work/fit_on_terminal)
  set_tests_properties(tool_fit_progress_on_a_terminal PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL")
  foreach(test test_tool_write test_tool_fit test_tool_fit_determinacy)
    add_dependencies(${test} velmar_tool)
  endforeach()
endif()
