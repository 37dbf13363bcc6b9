# velmar check on the load diagnostics of the C interface (repeats, unknown
# keys, --strict, --json); the JSON output is parsed with nlohmann-json.
if(TARGET velmar_tool AND NOT WIN32)
  find_package(nlohmann_json 3 REQUIRED)
  velmar_add_test(test_tool_check_diagnostics test_tool_check_diagnostics.cpp
    LIBS velmar_tool_runner nlohmann_json::nlohmann_json)
  add_dependencies(test_tool_check_diagnostics velmar_tool)
endif()
