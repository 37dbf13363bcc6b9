# Installation: the two libraries, their headers, a CMake package
# (find_package(Velmar CONFIG) gives Velmar::velmar, which brings
# Velmar::orvane along) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS velmar orvane EXPORT VelmarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
  velmar/include/Velmar.h
  velmar/include/VelmarPoint.h
  velmar/include/VelmarVector3.h
  orvane/include/Orvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VELMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmar)
install(EXPORT VelmarTargets NAMESPACE Velmar:: DESTINATION ${VELMAR_CMAKE_DIR})
configure_package_config_file(cmake/VelmarConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelmarConfig.cmake
  INSTALL_DESTINATION ${VELMAR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelmarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VelmarConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VelmarConfigVersion.cmake
  DESTINATION ${VELMAR_CMAKE_DIR})

# The file finds the prefix from its own place, so that the installed tree can
# move; the library directory may be more than one level deep
# (lib/x86_64-linux-gnu). On Windows the import libraries carry the DLLs'
# names, and hosts share the DLLs' libgcc.
file(RELATIVE_PATH VELMAR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELMAR_PC_TO_PREFIX "${VELMAR_PC_TO_PREFIX}")
if(MINGW)
  set(VELMAR_PC_LIBS "-lVelmar -lOrvane -shared-libgcc")
elseif(WIN32)
  # The MSVC binary interface: -lVelmar names Velmar.lib for clang's and
  # similar drivers.
  set(VELMAR_PC_LIBS "-lVelmar -lOrvane")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # The system's library folder, where the loader looks anyway.
  set(VELMAR_PC_LIBS "-lvelmar -lorvane")
else()
  # The runpath lets a host built from these flags start without
  # LD_LIBRARY_PATH, wherever the prefix is.
  set(VELMAR_PC_LIBS "-Wl,-rpath,\${libdir} -lvelmar -lorvane")
endif()
configure_file(cmake/velmar.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmar.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmar.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The C interface: one library with everything compiled in, its header, the
# target Velmar::velmarc in the same package and velmarc.pc. On Linux the
# pkg-config file gives the host a runpath to the library's folder, so that
# a host built with it runs without LD_LIBRARY_PATH.
install(TARGETS velmarc EXPORT VelmarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES velmarc/include/velmarc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  set(VELMARC_PC_LIBS "-lVelmarC")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VELMARC_PC_LIBS "-lvelmarc")
else()
  set(VELMARC_PC_LIBS "-lvelmarc -Wl,-rpath,\${libdir}")
endif()
configure_file(cmake/velmarc.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmarc.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmarc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package for the system's python3 (the Debian package
# python3-velmar): python/velmar as it is, with the _config.py that names
# the installed libvelmarc by its soname's full path, and the metadata that
# importlib.metadata reads. A wheel or a pip install takes python/setup.py
# instead.
option(VELMAR_INSTALL_PYTHON "Install the Python package into lib/python3/dist-packages" OFF)
if(VELMAR_INSTALL_PYTHON AND NOT WIN32)
  set(VELMAR_PYTHON_DIR lib/python3/dist-packages)
  install(DIRECTORY python/velmar/ DESTINATION ${VELMAR_PYTHON_DIR}/velmar
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  set(VELMAR_PYTHON_LIBRARY
    ${CMAKE_INSTALL_FULL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}velmarc${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python/_config.py CONTENT
"\"\"\"Written by the library's build: the libvelmarc that the package loads.\"\"\"
LIBRARY = '${VELMAR_PYTHON_LIBRARY}'
")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python/METADATA CONTENT
"Metadata-Version: 2.1
Name: velmar
Version: ${PROJECT_VERSION}
Summary: Correction of image point coordinates for geometric distortion, on NumPy arrays
Requires-Python: >=3.8
Requires-Dist: numpy
")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python/top_level.txt CONTENT "velmar\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_config.py DESTINATION ${VELMAR_PYTHON_DIR}/velmar)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/METADATA ${CMAKE_CURRENT_BINARY_DIR}/python/top_level.txt
    DESTINATION ${VELMAR_PYTHON_DIR}/velmar-${PROJECT_VERSION}.dist-info)
endif()
