# Checks the export and import tables of the MSVC-ABI images with llvm-readobj:
# VELMAR, ORVANE and HOST are the paths of Velmar.dll, Orvane.dll and the test
# host, READOBJ the tool; OBJDUMP (llvm-objdump) disassembles Velmar.dll.

cmake_minimum_required(VERSION 3.25)

function(read_table image option item out)
  execute_process(COMMAND ${READOBJ} ${option} ${image}
    OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READOBJ} ${option} ${image} failed")
  endif()
  string(REGEX MATCHALL "\n *${item}: [^\n]*" lines "${text}")
  set(values)
  foreach(line ${lines})
    string(REGEX REPLACE "^\n *${item}: " "" value "${line}")
    # Unused ordinal slots show with an empty name.
    if(NOT value STREQUAL "")
      list(APPEND values "${value}")
    endif()
  endforeach()
  list(SORT values)
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

set(failures 0)
function(expect_equal what actual expected)
  list(SORT expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    string(REPLACE ";" "\n  " actual_text "${actual}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(SEND_ERROR "${what}:\n expected\n  ${expected_text}\n found\n  ${actual_text}")
  endif()
endfunction()

# Microsoft's names for the members of CVelmar on x86: __thiscall (E), public
# (Q) or private (A), POINT as the struct tagPOINT, returned by value (?A).
set(velmar_members
  "??0CVelmar@@QAE@XZ"                                     # CVelmar()
  "??0CVelmar@@QAE@ABV0@@Z"                                # CVelmar(const CVelmar&)
  "??1CVelmar@@QAE@XZ"                                     # ~CVelmar()
  "??4CVelmar@@QAEAAV0@ABV0@@Z"                            # operator=(const CVelmar&)
  "?ReadInitPara@CVelmar@@QAE_NXZ"                         # bool ReadInitPara()
  "?CoordCorrect@CVelmar@@QAE?AUtagPOINT@@U2@@Z"           # POINT CoordCorrect(POINT)
  "?RotateOp@CVelmar@@AAE?AUtagPOINT@@U2@@Z"               # POINT RotateOp(POINT)
  "?SphericalCorrection@CVelmar@@AAE?AUtagPOINT@@U2@@Z"    # POINT SphericalCorrection(POINT)
  "?Keystone@CVelmar@@AAE?AUtagPOINT@@U2@@Z"               # POINT Keystone(POINT)
  "?ScreenToDescartes@CVelmar@@AAE?AUtagPOINT@@ABU2@@Z"    # POINT ScreenToDescartes(const POINT&)
  "?DescartesToScreen@CVelmar@@AAE?AUtagPOINT@@ABU2@@Z")   # POINT DescartesToScreen(const POINT&)
read_table(${VELMAR} --coff-exports Name velmar_exports)
expect_equal("exports of Velmar.dll" "${velmar_exports}" "${velmar_members}")

# The reader's members that Velmar.dll calls, under Microsoft's names; the
# reader exports members of COrvane only.
read_table(${ORVANE} --coff-exports Name orvane_exports)
foreach(name
    "??0COrvane@@QAE@PAD@Z"                 # COrvane(char*)
    "??1COrvane@@QAE@XZ"                    # ~COrvane()
    "?IsLoaded@COrvane@@QAE_NXZ"            # bool IsLoaded()
    "?GetInt@COrvane@@QAE_NPBD0AAH@Z"       # bool GetInt(const char*, const char*, int&)
    "?GetFloat@COrvane@@QAE_NPBD0AAM@Z")    # bool GetFloat(const char*, const char*, float&)
  if(NOT name IN_LIST orvane_exports)
    message(SEND_ERROR "Orvane.dll does not export ${name}")
  endif()
endforeach()
foreach(name ${orvane_exports})
  if(NOT name MATCHES "COrvane@@")
    message(SEND_ERROR "Orvane.dll exports ${name}, which is no member of COrvane")
  endif()
endforeach()

# No C++ runtime of any compiler: the DLLs import only what the runtime
# layer's import libraries name.
read_table(${VELMAR} --coff-imports Name velmar_imports)
expect_equal("DLLs imported by Velmar.dll" "${velmar_imports}" "Orvane.dll;msvcrt.dll")
# The sine, cosine and arc sine of the library are msvcrt.dll's, and the
# compiler put no x87 instruction of its own in their place.
execute_process(COMMAND ${READOBJ} --coff-imports ${VELMAR} OUTPUT_VARIABLE text)
string(REGEX MATCH "Name: msvcrt\\.dll\n[^}]*" msvcrt_block "${text}")
foreach(function sin cos asin)
  if(NOT msvcrt_block MATCHES "\n *Symbol: ${function} ")
    message(SEND_ERROR "Velmar.dll does not import ${function} from msvcrt.dll")
  endif()
endforeach()
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -d ${VELMAR} OUTPUT_VARIABLE code RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${VELMAR} failed")
  endif()
  if(code MATCHES "\t(fsin|fcos|fsincos|fptan|fpatan)[ \n]")
    message(SEND_ERROR "Velmar.dll uses the x87 instruction ${CMAKE_MATCH_1}")
  endif()
endif()
read_table(${ORVANE} --coff-imports Name orvane_imports)
expect_equal("DLLs imported by Orvane.dll" "${orvane_imports}" "kernel32.dll;msvcrt.dll")
read_table(${HOST} --coff-imports Name host_imports)
expect_equal("DLLs imported by the test host" "${host_imports}" "Orvane.dll;Velmar.dll;kernel32.dll;msvcrt.dll")

# Each image carries a load configuration with its table of safe exception
# handlers and is not marked as having none: Windows (not Wine) refuses to
# run the handlers of C++ exceptions otherwise.
foreach(image ${VELMAR} ${ORVANE} ${HOST})
  get_filename_component(name ${image} NAME)
  execute_process(COMMAND ${READOBJ} --coff-load-config --file-headers ${image} OUTPUT_VARIABLE text)
  if(NOT text MATCHES "SEHandlerCount: [1-9]")
    message(SEND_ERROR "${name} has no load configuration with safe exception handlers")
  endif()
  if(text MATCHES "IMAGE_DLL_CHARACTERISTICS_NO_SEH")
    message(SEND_ERROR "${name} is marked as having no exception handlers")
  endif()
endforeach()
