# The version resource of every DLL and program that a Windows build ships:
# file and product version (the project's), product name and a description,
# which Windows shows in a file's properties and installers compare. The
# resource script is written from cmake/VelmarVersionInfo.rc.in and compiled
# by the toolchain's resource compiler (windres for MinGW, llvm-rc for the
# clang-cl build). The script needs no preprocessor: it uses the numbers of
# winver.h's names, so llvm-rc runs without a C compiler of its own.
if(NOT WIN32)
  return()
endif()

# The four numbers of FILEVERSION and PRODUCTVERSION.
set(VELMAR_RC_VERSION_COMMAS)
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND VELMAR_RC_VERSION_COMMAS ${number})
endforeach()
list(JOIN VELMAR_RC_VERSION_COMMAS "," VELMAR_RC_VERSION_COMMAS)

# velmar_version_resource(TARGET DESCRIPTION): gives TARGET its resource.
function(velmar_version_resource target description)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VELMAR_RC_FILE_TYPE 0x1L)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(VELMAR_RC_FILE_TYPE 0x2L)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(VELMAR_RC_INTERNAL_NAME ${name})
  set(VELMAR_RC_FILE_NAME ${name}${suffix})
  set(VELMAR_RC_DESCRIPTION "${description}")
  set(script ${PROJECT_BINARY_DIR}/version-info/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VelmarVersionInfo.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
endfunction()

# The descriptions, which the tests read back.
set(VELMAR_RC_DESCRIPTIONS
  velmar "Velmar image point correction library"
  orvane "Velmar parameter file reader"
  velmarc "Velmar C interface"
  velmar_tool "Velmar command-line tool")
set(rest ${VELMAR_RC_DESCRIPTIONS})
while(rest)
  list(POP_FRONT rest target description)
  velmar_version_resource(${target} "${description}")
endwhile()
