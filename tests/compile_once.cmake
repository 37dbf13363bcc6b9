# Each source of the library, the reader, fitting, the C interface and the
# tool is compiled once (tests/scripts/CheckCompileOnce.cmake), as the
# configure's compile_commands.json lists them.
if(CMAKE_EXPORT_COMPILE_COMMANDS)
  add_test(NAME sources_compiled_once
    COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
      -DSOURCE=${PROJECT_SOURCE_DIR}
      -P ${CMAKE_CURRENT_LIST_DIR}/scripts/CheckCompileOnce.cmake)
endif()
