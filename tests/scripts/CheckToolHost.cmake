# The tool is a host of the C interface alone: TOOL needs libvelmarc
# (an ELF program's NEEDED entries) or VelmarC.dll (a Windows program's
# imports), both read with OBJDUMP, and neither the library's nor the
# reader's own shared library; and it defines (NM) nothing of the library's,
# the reader's or the fitting component's code: no class of theirs, nothing
# of their namespaces but the constants of the parameter file's names, and
# no function of the C interface (that is, no copy of velmarc linked in).
execute_process(COMMAND ${OBJDUMP} -p ${TOOL}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${TOOL}: ${err}")
endif()
string(REGEX MATCHALL "\n[ \t]*(NEEDED +|DLL Name: )[^\n]+" lines "${out}")
set(needed)
foreach(line ${lines})
  string(REGEX REPLACE "^\n[ \t]*(NEEDED +|DLL Name: )" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND needed "${name}")
endforeach()
list(FIND needed "libvelmarc.so.1" at_elf)
list(FIND needed "velmarc.dll" at_pe)
if(at_elf EQUAL -1 AND at_pe EQUAL -1)
  message(FATAL_ERROR "${TOOL} does not need the C interface's library: ${needed}")
endif()
foreach(name ${needed})
  if(name MATCHES "^lib(velmar|orvane)\\.so" OR name MATCHES "^(velmar|orvane)\\.dll$")
    message(FATAL_ERROR "${TOOL} needs ${name} beside the C interface")
  endif()
endforeach()

execute_process(COMMAND ${NM} -C --defined-only ${TOOL}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${TOOL}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(foreign)
foreach(line ${lines})
  # Absolute symbols are an import library's entries for the DLL's
  # functions, not code of them.
  if(NOT line MATCHES "^[0-9a-fA-F]* *([B-HJ-Zb-hj-z]) (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^(CVelmar|COrvane|orvane::|Eigen::|_?velmar_[a-z_]+$)" OR name MATCHES "(^|[^A-Za-z_])velmar::fit::"
     OR (name MATCHES "^velmar::" AND NOT name MATCHES "^velmar::(tool::|k[a-zA-Z]+$)"))
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  list(REMOVE_DUPLICATES foreign)
  list(LENGTH foreign count)
  list(SUBLIST foreign 0 20 shown)
  string(REPLACE ";" "\n  " shown "${shown}")
  message(FATAL_ERROR "${TOOL} defines ${count} names of the library's own code:\n  ${shown}")
endif()
message(STATUS "${TOOL} needs ${needed} and defines none of the library's code")
