# Installs the build into a private prefix, compiles the C host (as C89)
# with exactly the flags that velmarc.pc gives, and runs it with no
# LD_LIBRARY_PATH: the runpath from the pkg-config file finds the library.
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
unset(ENV{LD_LIBRARY_PATH})
run(flags ${PKG_CONFIG} --cflags --libs velmarc)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(ignored ${CC} -std=c89 -pedantic-errors "-DVELMAR_EXPECTED_VERSION=\"${VERSION}\"" ${SOURCE} ${flags}
  -o ${WORK_DIR}/capi_host)
run(out ${WORK_DIR}/capi_host)
if(NOT out MATCHES "test_capi_host: [0-9]+ passed, 0 failed")
  message(FATAL_ERROR "the C host printed:\n${out}")
endif()
message(STATUS "${out}")
