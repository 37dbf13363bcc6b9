# The version resource of each DLL and program of a Windows build
# (cmake/VelmarVersionResource.cmake), read back from the image: the
# project's version, the product name and the image's own description and
# file name. Included by the MSVC-ABI build's tests too.
if(NOT WIN32)
  return()
endif()
if(VELMAR_MSVC_RUNTIME)
  find_program(VELMAR_READOBJ NAMES llvm-readobj${VELMAR_LLVM_SUFFIX} llvm-readobj REQUIRED)
  set(velmar_resource_reader ${VELMAR_READOBJ})
else()
  set(velmar_resource_reader ${CMAKE_OBJDUMP})
endif()
set(rest ${VELMAR_RC_DESCRIPTIONS})
while(rest)
  list(POP_FRONT rest target description)
  if(TARGET ${target})
    add_test(NAME version_resource_of_${target}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> -DVERSION=${PROJECT_VERSION}
        "-DDESCRIPTION=${description}" -DREADER=${velmar_resource_reader}
        -P ${PROJECT_SOURCE_DIR}/tests/scripts/CheckVersionResource.cmake)
  endif()
endwhile()
