# Reliability: hostile parameter files, points at the 32-bit limits, many
# load and copy cycles (also under valgrind), failed allocations, and the
# fuzz harnesses replayed on their seed corpora and regression cases.

velmar_add_test(test_hostile test_hostile.cpp)
velmar_add_test(test_limits test_limits.cpp)
velmar_add_test(test_leaks test_leaks.cpp)

# A program's replacement operator new reaches the shared libraries'
# allocations only where it interposes theirs (ELF); a Windows DLL binds its
# operator new at link time, so the failures could not be injected there.
if(NOT WIN32)
  velmar_add_test(test_alloc_failure test_alloc_failure.cpp)
endif()

# The load and copy cycles under valgrind memcheck: no bytes definitely or
# indirectly lost, no invalid access. Not in a sanitizer build (the two do not
# mix; LeakSanitizer checks the same program there) and not on a cross build.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize=" velmar_sanitized)
find_program(VELMAR_VALGRIND valgrind)
if(VELMAR_VALGRIND AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND velmar_sanitized EQUAL -1)
  add_test(NAME leaks_under_valgrind
    COMMAND ${VELMAR_VALGRIND} --tool=memcheck --leak-check=full
      --errors-for-leak-kinds=definite,indirect --error-exitcode=1 --quiet
      $<TARGET_FILE:test_leaks>)
  set_tests_properties(leaks_under_valgrind PROPERTIES LABELS valgrind TIMEOUT 600)
endif()

# The fuzz harnesses with a plain driver, on their seed corpora and on every
# case that fuzzing has found: each build replays them, with or without
# libFuzzer.
if(NOT WIN32)
  foreach(harness FuzzReader FuzzCorrection)
    add_executable(${harness}Replay ${PROJECT_SOURCE_DIR}/fuzz/${harness}.cpp
      ${PROJECT_SOURCE_DIR}/fuzz/FuzzSupport.cpp ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
    target_include_directories(${harness}Replay PRIVATE
      ${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${harness}Replay PRIVATE velmar velmar_parameter_names)
    add_test(NAME ${harness}_replay
      COMMAND ${harness}Replay
        ${PROJECT_SOURCE_DIR}/fuzz/corpus/${harness}
        ${PROJECT_SOURCE_DIR}/fuzz/regressions/${harness})
  endforeach()
  # The tool's JSON and pairs readers (where the tool is built), and
  # velmar_load through a pipe.
  set(harnesses FuzzLoadFifo)
  if(TARGET velmar_tool_core)
    list(APPEND harnesses FuzzParamJson FuzzPairs)
  endif()
  foreach(harness ${harnesses})
    add_executable(${harness}Replay ${PROJECT_SOURCE_DIR}/fuzz/${harness}.cpp
      ${PROJECT_SOURCE_DIR}/fuzz/FuzzSupport.cpp ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
    target_include_directories(${harness}Replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    if(harness STREQUAL "FuzzLoadFifo")
      target_link_libraries(${harness}Replay PRIVATE velmarc)
    else()
      target_link_libraries(${harness}Replay PRIVATE velmar_tool_core)
      velmar_json_headers(${harness}Replay)
    endif()
    add_test(NAME ${harness}_replay
      COMMAND ${harness}Replay
        ${PROJECT_SOURCE_DIR}/fuzz/corpus/${harness}
        ${PROJECT_SOURCE_DIR}/fuzz/regressions/${harness})
  endforeach()
endif()
