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
    $sudo apt-get update -qq
    velmar_apt_updated=1
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The packages of the Linux build and its tests.
velmar_need_linux() {
  velmar_need build-essential cmake googletest libgtest-dev pkg-config libexpat1-dev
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
velmar_comma_locale() {
  velmar_need locales
  if [ ! -d "$1/de_DE.UTF-8" ]; then
    mkdir -p "$1"
    localedef -i de_DE -f UTF-8 "$1/de_DE.UTF-8" >/dev/null 2>&1 || true
  fi
  [ -d "$1/de_DE.UTF-8" ] && export LOCPATH="$1"
  return 0
}
