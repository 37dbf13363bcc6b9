# The shared libraries export their class and nothing else: libvelmar the
# eleven members of CVelmar (the private ones included; not the vector type
# or the origin), liborvane only members of COrvane.
if(NOT WIN32 AND CMAKE_NM)
  include(${CMAKE_CURRENT_SOURCE_DIR}/scripts/VelmarMembers.cmake)
  add_test(NAME exports_of_libvelmar
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:velmar>
      "-DEXPECTED=${VELMAR_MEMBERS}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckExports.cmake)
  add_test(NAME exports_of_liborvane
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:orvane>
      -DPREFIX=COrvane::
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/CheckExports.cmake)
endif()
