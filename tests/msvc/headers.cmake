# The headers that a host includes, compiled as hosts compile them: each one
# alone as C++98 (-std=c++98 -pedantic-errors; clang-cl with the same options
# passed to clang), and on 32-bit Windows a host of Velmar.h under the
# packings of MinGW g++ (#pragma pack(1), -fpack-struct) and of clang-cl
# (#pragma pack(1), /Zp1, /Zp4). These compile as part of the build, so a
# header that breaks a host breaks the build. The test
# header_layout_check_fails shows that Velmar.h's layout check does fail a
# host whose layout differs: it compiles the header without its packing.
set(velmar_host_headers
  ${PROJECT_SOURCE_DIR}/velmar/include/Velmar.h
  ${PROJECT_SOURCE_DIR}/velmar/include/VelmarPoint.h
  ${PROJECT_SOURCE_DIR}/velmar/include/VelmarVector3.h
  ${PROJECT_SOURCE_DIR}/orvane/include/Orvane.h)

if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(velmar_cxx98 /clang:-std=c++98 /clang:-pedantic-errors)
  set(velmar_host_packings "/Zp1" "/Zp4")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # CXX_STANDARD 98 gives -std=c++98.
  set(velmar_cxx98 -pedantic-errors)
  # GCC says, rightly, that the header's #pragma pack has no effect under
  # -fpack-struct: the double's own alignment keeps the layout.
  set(velmar_host_packings "-fpack-struct -Wno-pragmas")
else()
  return()
endif()

set(velmar_headers_dir ${CMAKE_CURRENT_BINARY_DIR}/headers)
foreach(header ${velmar_host_headers})
  get_filename_component(name ${header} NAME_WE)
  set(source ${velmar_headers_dir}/Include${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(header_cxx98_${name} OBJECT ${source})
  target_link_libraries(header_cxx98_${name} PRIVATE velmar)
  set_target_properties(header_cxx98_${name} PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS OFF)
  target_compile_options(header_cxx98_${name} PRIVATE ${velmar_cxx98})
endforeach()

# 64-bit Linux: a host of Velmar.h under #pragma pack(1) and -fpack-struct
# sees the library's size and alignment (header_host.cpp), and the header
# without its packing measures fails that host's compile.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_library(header_host_linux_pragma_pack_1 OBJECT header_host.cpp)
  target_link_libraries(header_host_linux_pragma_pack_1 PRIVATE velmar)
  target_compile_definitions(header_host_linux_pragma_pack_1 PRIVATE VELMAR_HOST_PRAGMA_PACK_1)
  add_library(header_host_linux_pack_struct OBJECT header_host.cpp)
  target_link_libraries(header_host_linux_pack_struct PRIVATE velmar)
  target_compile_options(header_host_linux_pack_struct PRIVATE -fpack-struct -Wno-pragmas)

  set(unpacked ${velmar_headers_dir}/unpacked/Velmar.h)
  add_custom_command(OUTPUT ${unpacked}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/velmar/include/Velmar.h -DOUT=${unpacked}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/UnpackHeader.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/velmar/include/Velmar.h ${CMAKE_CURRENT_SOURCE_DIR}/UnpackHeader.cmake
    VERBATIM)
  add_library(header_host_linux_unpacked OBJECT EXCLUDE_FROM_ALL header_host.cpp ${unpacked})
  target_include_directories(header_host_linux_unpacked BEFORE PRIVATE ${velmar_headers_dir}/unpacked)
  target_link_libraries(header_host_linux_unpacked PRIVATE velmar)
  target_compile_options(header_host_linux_unpacked PRIVATE -fpack-struct -Wno-pragmas)
  add_test(NAME header_layout_check_fails
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target header_host_linux_unpacked)
  set_tests_properties(header_layout_check_fails PROPERTIES
    PASS_REGULAR_EXPRESSION "HostAllocates112Bytes.*HostAlignsTo8Bytes")
endif()

if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

add_library(header_host_pragma_pack_1 OBJECT header_host.cpp)
target_link_libraries(header_host_pragma_pack_1 PRIVATE velmar)
target_compile_definitions(header_host_pragma_pack_1 PRIVATE VELMAR_HOST_PRAGMA_PACK_1)
set(index 0)
foreach(packing ${velmar_host_packings})
  math(EXPR index "${index} + 1")
  add_library(header_host_packing_${index} OBJECT header_host.cpp)
  target_link_libraries(header_host_packing_${index} PRIVATE velmar)
  separate_arguments(options NATIVE_COMMAND "${packing}")
  target_compile_options(header_host_packing_${index} PRIVATE ${options})
endforeach()

# Velmar.h without its packing and its aligned double, in a host compiled with
# the first packing above: the layout check must stop the compile. The target
# is built by the test only.
set(unpacked ${velmar_headers_dir}/unpacked/Velmar.h)
add_custom_command(OUTPUT ${unpacked}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/velmar/include/Velmar.h -DOUT=${unpacked}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/UnpackHeader.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/velmar/include/Velmar.h ${CMAKE_CURRENT_SOURCE_DIR}/UnpackHeader.cmake
  VERBATIM)
add_library(header_host_unpacked OBJECT EXCLUDE_FROM_ALL header_host.cpp ${unpacked})
target_include_directories(header_host_unpacked BEFORE PRIVATE ${velmar_headers_dir}/unpacked)
target_link_libraries(header_host_unpacked PRIVATE velmar)
list(GET velmar_host_packings 0 packing)
separate_arguments(options NATIVE_COMMAND "${packing}")
target_compile_options(header_host_unpacked PRIVATE ${options})
add_test(NAME header_layout_check_fails
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target header_host_unpacked)
set_tests_properties(header_layout_check_fails PROPERTIES
  PASS_REGULAR_EXPRESSION "SizeOfCVelmarIs104.*HalfDiagonalAt48")
