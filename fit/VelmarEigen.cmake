# Eigen's headers for a target that compiles the fitting sources: the
# fitting library itself and the C interface's copy of it. A cross build
# takes them from the build machine's folder: they are plain C++ and carry
# nothing of that machine.
function(velmar_use_eigen target)
  if(CMAKE_CROSSCOMPILING)
    find_path(VELMAR_EIGEN_INCLUDE_DIR signature_of_eigen3_matrix_library
      PATHS /usr/include/eigen3 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    target_include_directories(${target} SYSTEM PRIVATE ${VELMAR_EIGEN_INCLUDE_DIR})
  else()
    find_package(Eigen3 3.3 REQUIRED NO_MODULE)
    target_link_libraries(${target} PRIVATE Eigen3::Eigen)
  endif()
endfunction()
