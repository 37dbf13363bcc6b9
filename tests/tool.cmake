# Tests of the command-line tool: unit tests of its parts, and programs that
# run the built tool on small parameter files that they write. They run on
# Linux; the tool itself is built everywhere.
if(TARGET velmar_tool AND NOT WIN32)
  find_package(EXPAT REQUIRED)
  find_package(PNG REQUIRED)
  find_program(VELMAR_RSVG_CONVERT rsvg-convert REQUIRED)

  add_library(velmar_tool_runner STATIC ToolRunner.cpp)
  target_include_directories(velmar_tool_runner PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(velmar_tool_runner PUBLIC velmar_test_support)
  target_compile_definitions(velmar_tool_runner PRIVATE
    VELMAR_TOOL_PATH="$<TARGET_FILE:velmar_tool>")

  velmar_add_test(test_tool_text test_tool_text.cpp LIBS velmar_tool_core)
  # The saturation check compares with the library's own traced chain.
  velmar_add_test(test_tool_saturation test_tool_saturation.cpp SaturationCheck.cpp LIBS velmar_tool_core
    velmar_embedded)
  velmar_add_test(test_tool_cli test_tool_cli.cpp LIBS velmar_tool_runner)
  target_compile_definitions(test_tool_cli PRIVATE VELMAR_EXPECTED_VERSION="${PROJECT_VERSION}"
    VELMAR_TOOL_DOC="${PROJECT_SOURCE_DIR}/docs/tool.md")
  velmar_add_test(test_tool_cases test_tool_cases.cpp LIBS velmar_tool_runner)
  target_compile_definitions(test_tool_cases PRIVATE VELMAR_TOOL_CASES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/cli"
    VELMAR_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/lsan-fontconfig.supp")
  # ctest lists one test per case file, found when the program is newer than
  # its list: a case file added or edited relinks the program, so the next
  # run lists it without a manual rebuild.
  file(GLOB VELMAR_TOOL_CASE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*.cases)
  set_property(TARGET test_tool_cases APPEND PROPERTY LINK_DEPENDS ${VELMAR_TOOL_CASE_FILES})
  velmar_add_test(test_tool_check test_tool_check.cpp LIBS velmar_tool_runner)
  velmar_add_test(test_tool_correct test_tool_correct.cpp LIBS velmar_tool_runner)
  velmar_add_test(test_tool_grid test_tool_grid.cpp LIBS velmar_tool_runner EXPAT::EXPAT PNG::PNG)
  target_compile_definitions(test_tool_grid PRIVATE VELMAR_RSVG_CONVERT="${VELMAR_RSVG_CONVERT}"
    VELMAR_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/lsan-fontconfig.supp")
  # Bounds of every input, symbolic links, leftovers and progress.
  velmar_add_test(test_tool_bounds test_tool_bounds.cpp LIBS velmar_tool_runner velmarc util)
  target_compile_definitions(test_tool_bounds PRIVATE VELMAR_TOOL_PATH="$<TARGET_FILE:velmar_tool>")
  foreach(test test_tool_cases test_tool_cli test_tool_check test_tool_correct test_tool_grid test_tool_bounds)
    add_dependencies(${test} velmar_tool)
  endforeach()
endif()

# The tool links the C interface alone, in the Linux and the MinGW build: its
# imports and its symbols, read on the build machine.
if(TARGET velmar_tool AND CMAKE_NM AND CMAKE_OBJDUMP AND (MINGW OR NOT WIN32))
  add_test(NAME tool_hosts_only_velmarc
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DTOOL=$<TARGET_FILE:velmar_tool>
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckToolHost.cmake)
endif()
