# Installs the build into a private prefix, builds examples/ against it, runs
# the example host in a copy of examples/CorrectPara.ini's folder and compares
# its output with examples/expected-output.txt.
set(prefix ${WORK_DIR}/prefix)
set(host_build ${WORK_DIR}/build)
set(run_dir ${WORK_DIR}/run)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run_dir})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${VELMAR_BINARY_DIR} --prefix ${prefix})

set(configure_args -S ${VELMAR_SOURCE_DIR}/examples -B ${host_build}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
if(TOOLCHAIN_FILE)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run(${CMAKE_COMMAND} ${configure_args})
run(${CMAKE_COMMAND} --build ${host_build})

# The host finds the libraries where the package put them.
if(WIN32 OR TOOLCHAIN_FILE)
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${run_dir})
  file(GLOB host ${host_build}/velmar_example.exe)
  file(COPY ${host} DESTINATION ${run_dir})
  set(host ${run_dir}/velmar_example.exe)
else()
  set(host ${host_build}/velmar_example)
endif()
file(COPY ${VELMAR_SOURCE_DIR}/examples/CorrectPara.ini DESTINATION ${run_dir})

execute_process(COMMAND ${EMULATOR} ${host}
  WORKING_DIRECTORY ${run_dir}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the example host failed (${result}):\n${out}\n${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
file(READ ${VELMAR_SOURCE_DIR}/examples/expected-output.txt expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example host printed:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "example host output matches")
