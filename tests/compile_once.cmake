# Each source of the library, the reader, fitting and the C interface is
# compiled once for each way it is linked (tests/scripts/CheckCompileOnce.cmake),
# as the configure's compile_commands.json lists them.
if(CMAKE_EXPORT_COMPILE_COMMANDS)
  add_test(NAME sources_compiled_once_per_link
    COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
      -DSOURCE=${PROJECT_SOURCE_DIR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckCompileOnce.cmake)
endif()
