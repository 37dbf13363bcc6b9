# Installs the build into a private prefix, compiles the example host with
# the flags that velmar.pc gives (its runpath included), runs it on the example parameter file and
# compares its output with examples/expected-output.txt.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${WORK_DIR})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

run(ignored ${CMAKE_COMMAND} --install ${VELMAR_BINARY_DIR} --prefix ${prefix})
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(flags ${PKG_CONFIG} --cflags --libs velmar)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
# No runpath of its own and no LD_LIBRARY_PATH: the flags of velmar.pc must
# be enough for the host to start.
run(ignored ${CXX} -std=c++17 ${VELMAR_SOURCE_DIR}/examples/main.cpp ${flags}
  -o ${WORK_DIR}/velmar_example)
unset(ENV{LD_LIBRARY_PATH})
# Started from a folder of its own, away from the build and the prefix: the
# runpath must name the library's folder, not a path relative to the folder
# it was built in.
set(elsewhere ${WORK_DIR}/elsewhere)
file(MAKE_DIRECTORY ${elsewhere})
file(COPY ${VELMAR_SOURCE_DIR}/examples/CorrectPara.ini DESTINATION ${elsewhere})
execute_process(COMMAND ${WORK_DIR}/velmar_example RESULT_VARIABLE result OUTPUT_VARIABLE out
  ERROR_VARIABLE err WORKING_DIRECTORY ${elsewhere})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the example host did not run (${result}):\n${out}\n${err}")
endif()
file(READ ${VELMAR_SOURCE_DIR}/examples/expected-output.txt expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example host printed:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "example host output matches")

# The installed tool finds the installed libraries by its own runpath.
if(EXISTS ${prefix}/bin/velmar)
  run(version ${prefix}/bin/velmar --version)
  if(NOT version MATCHES "^velmar ")
    message(FATAL_ERROR "the installed tool printed: ${version}")
  endif()
endif()
