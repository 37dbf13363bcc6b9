# Reads the export and import tables of the Windows DLL named by DLL with
# OBJDUMP (objdump -p) and checks them:
# - EXPORTS (a list of demangled names): the exported names, demangled with
#   CXXFILT, are exactly these. The constructors and the destructor are
#   exported twice in the Itanium C++ ABI, as the complete-object (C1, D1)
#   and the base-object (C2, D2) variant; both demangle to the same name and
#   count as one member. Any other name, a function or data, fails.
# - EXPORT_PREFIX instead: every exported name starts with it.
# - IMPORTS (a list of DLL names): the DLL imports from exactly these, in
#   any letter case.
# - IMPORTED_FUNCTIONS (a list of DLL:function): the DLL imports each of
#   these functions from that DLL.
# - NO_X87_TRIG: the code has no x87 sine, cosine or tangent instruction
#   (fsin, fcos, fsincos, fptan, fpatan), which a compiler or a library
#   linked in would use in place of the runtime's functions.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}: ${err}")
endif()
string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")

# The names follow "[Ordinal/Name Pointer] Table" up to the next empty line,
# as "[   n] name"; the imported DLLs are the "DLL Name:" lines.
set(mangled)
set(imports)
set(imported_functions)
set(import_dll)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND mangled "${CMAKE_MATCH_1}")
  elseif(in_names AND line MATCHES "^[ \t]*$")
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" name)
    list(APPEND imports "${name}")
    set(import_dll "${name}")
  elseif(import_dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([^ ]+)$")
    list(APPEND imported_functions "${import_dll}:${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*$")
    set(import_dll)
  endif()
endforeach()

set(failures)
if(DEFINED EXPORTS OR DEFINED EXPORT_PREFIX)
  if(NOT mangled)
    message(FATAL_ERROR "${DLL} exports nothing")
  endif()
  # -n: the names in a PE export table carry no extra leading underscore.
  execute_process(COMMAND ${CXXFILT} -n ${mangled}
    RESULT_VARIABLE result OUTPUT_VARIABLE demangled ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed: ${err}")
  endif()
  string(STRIP "${demangled}" demangled)
  string(REPLACE "\n" ";" names "${demangled}")
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  if(DEFINED EXPORTS)
    set(want ${EXPORTS})
    list(SORT want)
    if(NOT names STREQUAL want)
      string(REPLACE ";" "\n  " got_text "${names}")
      string(REPLACE ";" "\n  " want_text "${want}")
      list(APPEND failures "exports:\n  ${got_text}\nexpected:\n  ${want_text}")
    endif()
  else()
    foreach(name IN LISTS names)
      string(FIND "${name}" "${EXPORT_PREFIX}" at)
      if(NOT at EQUAL 0)
        list(APPEND failures "exports ${name}, which is not a member of ${EXPORT_PREFIX}")
      endif()
    endforeach()
  endif()
endif()

if(DEFINED IMPORTS)
  string(TOLOWER "${IMPORTS}" want)
  list(SORT want)
  # A DLL may appear twice, once per import library that names it.
  list(REMOVE_DUPLICATES imports)
  list(SORT imports)
  if(NOT imports STREQUAL want)
    string(REPLACE ";" ", " got_text "${imports}")
    string(REPLACE ";" ", " want_text "${want}")
    list(APPEND failures "imports from ${got_text}; expected ${want_text}")
  endif()
endif()

foreach(entry IN LISTS IMPORTED_FUNCTIONS)
  string(TOLOWER "${entry}" entry_lower)
  string(REGEX REPLACE ":.*$" "" dll "${entry_lower}")
  string(REGEX REPLACE "^[^:]*:" "" function "${entry}")
  if(NOT "${dll}:${function}" IN_LIST imported_functions)
    list(APPEND failures "does not import ${function} from ${dll}")
  endif()
endforeach()

if(NO_X87_TRIG)
  execute_process(COMMAND ${OBJDUMP} -d ${DLL}
    RESULT_VARIABLE result OUTPUT_VARIABLE code ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${DLL}: ${err}")
  endif()
  string(REGEX MATCHALL "\t(fsin|fcos|fsincos|fptan|fpatan)[ \n]" trig "${code}")
  if(trig)
    list(REMOVE_DUPLICATES trig)
    string(STRIP "${trig}" trig)
    list(APPEND failures "uses the x87 instructions ${trig}")
  endif()
endif()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${DLL}:\n${text}")
endif()
message(STATUS "${DLL}: exports ${names}; imports ${imports}")
