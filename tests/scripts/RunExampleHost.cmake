# Installs the build into a private prefix, builds examples/ against it, runs
# the example hosts in a copy of examples/CorrectPara.ini's folder and
# compares their output with examples/expected-output.txt.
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

# The hosts find the libraries where the package put them: the C++ host
# (CVelmar) and the C host (the C interface) must print the same.
file(READ ${VELMAR_SOURCE_DIR}/examples/expected-output.txt expected)
file(COPY ${VELMAR_SOURCE_DIR}/examples/CorrectPara.ini DESTINATION ${run_dir})
if(WIN32 OR TOOLCHAIN_FILE)
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${run_dir})
endif()
foreach(name velmar_example velmarc_example)
  if(WIN32 OR TOOLCHAIN_FILE)
    file(COPY ${host_build}/${name}.exe DESTINATION ${run_dir})
    set(host ${run_dir}/${name}.exe)
  else()
    set(host ${host_build}/${name})
  endif()
  execute_process(COMMAND ${EMULATOR} ${host}
    WORKING_DIRECTORY ${run_dir}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed (${result}):\n${out}\n${err}")
  endif()
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${name} printed:\n${out}\nexpected:\n${expected}")
  endif()
  message(STATUS "${name}: output matches")
endforeach()
