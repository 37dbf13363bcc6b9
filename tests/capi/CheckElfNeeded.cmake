# Checks the libraries that the ELF library LIBRARY needs (its NEEDED
# entries, read with OBJDUMP): exactly NEEDED (a list, any order), besides
# the runtimes of a sanitizer build (libasan, libubsan, libtsan, liblsan),
# which such a build adds to every library.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${err}")
endif()
string(REGEX MATCHALL "\n *NEEDED +[^\n]+" lines "${out}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^\n *NEEDED +" "" name "${line}")
  string(STRIP "${name}" name)
  if(NOT name MATCHES "^lib(a|ub|t|l)san\\.so")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(want ${NEEDED})
list(SORT want)
if(NOT names STREQUAL want)
  message(FATAL_ERROR "${LIBRARY} needs:\n  ${names}\nexpected:\n  ${want}")
endif()
message(STATUS "${LIBRARY} needs: ${names}")
