# Installs the build into a private prefix, compiles the example host with
# the flags that velmar.pc gives, runs it on the example parameter file and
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
run(ignored ${CXX} -std=c++17 ${VELMAR_SOURCE_DIR}/examples/main.cpp ${flags}
  -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/velmar_example)
file(COPY ${VELMAR_SOURCE_DIR}/examples/CorrectPara.ini DESTINATION ${WORK_DIR})
run(out ${WORK_DIR}/velmar_example)
file(READ ${VELMAR_SOURCE_DIR}/examples/expected-output.txt expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example host printed:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "example host output matches")
