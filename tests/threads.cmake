# Objects used by several threads at once. Not built where the C++ library has
# no threads (MinGW's win32 thread model).
find_package(Threads)
if(Threads_FOUND AND NOT WIN32)
  velmar_add_test(test_threads test_threads.cpp LIBS Threads::Threads)
endif()
