# The inverses of the chain, which live in the library's static sources
# (velmar_embedded): linked with those alone, not with the shared library.
add_executable(test_inverse test_inverse.cpp)
target_link_libraries(test_inverse PRIVATE velmar_embedded GTest::gtest_main)
gtest_discover_tests(test_inverse DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# invert, warp and remap run as the built tool; the test writes and reads
# PNG images with libpng and checks the .npz with Debian's Python and NumPy.
if(TARGET velmar_tool AND NOT WIN32)
  find_package(PNG REQUIRED)
  add_executable(test_tool_inverse test_tool_inverse.cpp ToolRunner.cpp TestSupport.cpp)
  target_include_directories(test_tool_inverse PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_tool_inverse PRIVATE velmar_embedded PNG::PNG GTest::gtest_main)
  target_compile_definitions(test_tool_inverse PRIVATE
    VELMAR_TOOL_PATH="$<TARGET_FILE:velmar_tool>"
    VELMAR_SYSTEM_PYTHON="/usr/bin/python3"
    VELMAR_CHECK_NPZ="${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_npz.py"
    VELMAR_CHECK_EXACT_WARP="${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_exact_warp.py")
  add_dependencies(test_tool_inverse velmar_tool)
  gtest_discover_tests(test_tool_inverse DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endif()

# The shortcuts of the correction against the kernels' steps, which live in
# the library's static sources too.
add_executable(test_fast_paths test_fast_paths.cpp)
target_link_libraries(test_fast_paths PRIVATE velmar_embedded GTest::gtest_main)
gtest_discover_tests(test_fast_paths DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
