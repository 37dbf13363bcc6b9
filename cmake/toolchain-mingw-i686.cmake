# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-i686-win32), run under Wine.
#
#   cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#
# The win32 thread model is chosen over posix: with the C++ library linked
# statically it leaves a single runtime DLL to ship, libgcc_s_dw2-1.dll,
# where the posix model adds libwinpthread-1.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELMAR_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VELMAR_MINGW_TRIPLET}-gcc-win32 ${VELMAR_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELMAR_MINGW_TRIPLET}-g++-win32 ${VELMAR_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELMAR_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VELMAR_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are found where they were installed (CMAKE_PREFIX_PATH), which is
# a host folder holding Windows files.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Programs link the C++ library statically and libgcc as the shared DLL that
# every module of a process shares: DWARF unwinding needs one unwinder that
# knows the frames of all modules for an exception to cross a DLL boundary.
# The libraries themselves set the same options on their own targets.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")

# Test programs run through Wine, in a prefix of the build's own (never the
# user's ~/.wine) with Wine's diagnostics off. The launcher is a small script
# in the build folder, so that the emulator is a single program path wherever
# CMake passes it on. Its first use boots the prefix, under a lock because
# ctest starts several programs at once; the processes that Wine leaves
# running then get /dev/null, so that they hold no output pipe of ctest open.
# It also stands in for Wine's own crashes (see the script).
get_property(VELMAR_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
find_program(VELMAR_WINE NAMES wine)
if(VELMAR_WINE AND NOT VELMAR_IN_TRY_COMPILE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELMAR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run @ONLY CONTENT [=[
#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's own prefix.
WINEPREFIX='@VELMAR_WINE_PREFIX@'
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
WINEARCH=win32
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH
if [ ! -f "$WINEPREFIX/.booted" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.booted" ]; then
      '@VELMAR_WINE@' wineboot --init </dev/null >/dev/null 2>&1 && : >"$WINEPREFIX/.booted"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Wine itself now and then crashes with SIGSEGV while a process ends,
# mostly on a loaded machine. A fault of the program never ends it that way:
# Wine turns it into a Windows exception and the program ends with its status
# (an access violation gives 5). So a run that dies of SIGSEGV is made again,
# up to three runs in all, and only the last run's output is passed on.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
trap 'exit 143' HUP INT TERM
try=1
while :; do
  '@VELMAR_WINE@' "$@" >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 139 ] && [ "$try" -lt 3 ] || break
  try=$((try + 1))
done
cat "$out"
cat "$err" >&2
[ "$try" -gt 1 ] && echo "wine-run: Wine crashed; run $try of 3 gave status $status" >&2
exit "$status"
]=])
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
