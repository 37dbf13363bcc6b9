# The test host of the MSVC-ABI build (tests/msvc/), which needs no C++
# standard library, runs on this build as well: every build answers its
# tables, the sweep digests included, with the same results.
add_subdirectory(msvc)
