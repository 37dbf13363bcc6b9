# Shared by the scripts: where the project is, and installing Debian packages
# that are missing (the scripts run as root on a fresh Debian 12 machine).
VELMAR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELMAR_JOBS=${VELMAR_JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive

velmar_apt_updated=
# velmar_need PACKAGE...: installs the packages that are not installed yet.
velmar_need() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ -z "$velmar_apt_updated" ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    velmar_apt_updated=1
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The packages of the Linux build and its tests: librsvg with cairo for the
# tool's PNG pictures, and rsvg-convert and a font, with which the tests
# render its SVG; mono-mcs: the C# host of the C interface.
velmar_need_linux() {
  velmar_need build-essential cmake googletest libgtest-dev pkg-config libexpat1-dev \
    librsvg2-dev librsvg2-bin fonts-dejavu-core libeigen3-dev nlohmann-json3-dev mono-mcs
  # The tool's images and .npz maps, and the NumPy that their test reads them with.
  velmar_need libpng-dev zlib1g-dev python3-numpy
  # OpenCV's cv2.remap, which the test of the exact maps resamples with.
  velmar_need python3-opencv
}

# Wine for running 32-bit Windows programs: the i386 architecture is added to
# dpkg first when it is missing, which needs a fresh package list.
velmar_need_wine() {
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    velmar_apt_updated=
  fi
  velmar_need wine wine32:i386
}

# velmar_wine_env FOLDER: a private Wine prefix in FOLDER, quiet and without
# the prompts for Mono and Gecko, for the commands run after it.
velmar_wine_env() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
  mkdir -p "$WINEPREFIX"
}

# velmar_comma_locale FOLDER: compiles a locale with a decimal comma
# (de_DE.UTF-8) into FOLDER and points LOCPATH at it, so that the tests can
# show that numbers are read the same under a host's locale. The system's
# own locale settings stay untouched.
# A locale that cannot be built fails the script: the test that needs it
# would fail anyway, later and less clearly.
velmar_comma_locale() {
  velmar_need locales
  if [ ! -f "$1/de_DE.UTF-8/LC_NUMERIC" ]; then
    mkdir -p "$1"
    # localedef exits with 1 also for mere warnings; what counts is the
    # compiled locale.
    localedef -i de_DE -f UTF-8 "$1/de_DE.UTF-8" >/dev/null 2>&1 || true
    if [ ! -f "$1/de_DE.UTF-8/LC_NUMERIC" ]; then
      echo "cannot build the locale de_DE.UTF-8 in $1" >&2
      return 1
    fi
  fi
  export LOCPATH="$1"
}

# velmar_ctest ARGS...: ctest ARGS, failing also when a test was skipped or
# did not run, or when ARGS select no test at all, which ctest itself counts
# as no failure.
velmar_ctest() {
  local log rc=0
  log=$(mktemp)
  ctest "$@" --no-tests=error 2>&1 | tee "$log" || rc=$?
  if grep -q "The following tests did not run" "$log"; then
    echo "some tests were skipped or did not run" >&2
    rc=1
  fi
  rm -f "$log"
  return $rc
}
