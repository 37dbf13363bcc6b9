# What the benchmarks measure that a test can hold: CoordCorrect allocates
# nothing. The count comes from the program's replacement operator new, which
# reaches the shared library's allocations only where it interposes the
# library's own (ELF); a Windows DLL binds operator new when it is linked, so
# the test would see nothing there and is built elsewhere only.
if(NOT WIN32)
  velmar_add_test(test_no_alloc test_no_alloc.cpp)
endif()
