# Takes the C# example from README.md (the first ```csharp block), compiles
# it with the bindings (BINDINGS, bindings/csharp/Velmar.cs) and the C# host
# (CapiHost.cs) using mcs, and runs the program with mono against
# libvelmarc.so in LIBRARY_DIR. First, every C function of FUNCTIONS (the
# list the export tables are held to) must be bound in the bindings.
file(READ ${BINDINGS} bindings)
foreach(function ${FUNCTIONS})
  if(NOT bindings MATCHES "static extern [A-Za-z0-9_.]+ ${function}\\(")
    message(FATAL_ERROR "FAIL: ${function} of the C interface is not bound in ${BINDINGS}")
  endif()
endforeach()
list(LENGTH FUNCTIONS count)
if(count LESS 10)
  message(FATAL_ERROR "FAIL: no list of the C functions (FUNCTIONS)")
endif()
file(READ ${README} readme)
string(FIND "${readme}" "```csharp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no ```csharp block")
endif()
math(EXPR start "${start} + 10")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} declarations)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/ReadmeExample.cs "${declarations}")

execute_process(COMMAND ${MCS} -nologo -warnaserror -out:${WORK_DIR}/CapiHost.exe
    ${BINDINGS} ${WORK_DIR}/ReadmeExample.cs ${HOST_SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mcs failed:\n${out}\n${err}")
endif()
set(ENV{LD_LIBRARY_PATH} ${LIBRARY_DIR})
execute_process(COMMAND ${MONO} ${WORK_DIR}/CapiHost.exe
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT result EQUAL 0 OR NOT out MATCHES "csharp host: [0-9]+ passed, 0 failed")
  message(FATAL_ERROR "the C# host failed (${result})")
endif()
