"""Build of the velmar package: finds libvelmarc, or builds it from the tree.

The package calls the library through ctypes, so nothing is compiled for
Python. What the build decides is which libvelmarc the package loads; it is
written into velmar/_config.py of the installed package:

0. VELMAR_BUNDLE_LIBRARY, when set, names a libvelmarc file that is copied
   into the package (a wheel that carries its own library: scripts/release);
1. the first prefix in CMAKE_PREFIX_PATH that holds lib*/libvelmarc.so;
2. else the library directory that ``pkg-config velmarc`` gives (with
   PKG_CONFIG_PATH);
3. else, when this folder lies in the library's source tree, libvelmarc is
   built with CMake (in build/velmarc beside this file) and copied into the
   package.

A relative folder in CMAKE_PREFIX_PATH or PKG_CONFIG_PATH is taken from the
folder pip was started in, as the user typed it.

The package's version is the library's, read from the library itself.
"""
from __future__ import annotations

import ctypes
import glob
import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(HERE)
BUNDLED = "libvelmarc.so.1"


def _library_in(folder: str) -> str | None:
    """The library file in a library folder: the soname link where there is one."""
    names = sorted(glob.glob(os.path.join(glob.escape(folder), "libvelmarc.so*")))
    for name in names:
        if re.fullmatch(r"libvelmarc\.so\.\d+", os.path.basename(name)):
            return name
    plain = os.path.join(folder, "libvelmarc.so")
    return plain if os.path.exists(plain) else None


def _user_path(path: str) -> str:
    """A folder of CMAKE_PREFIX_PATH or PKG_CONFIG_PATH as the user meant it.

    pip runs this build in the package's own folder; a relative folder is
    relative to the one pip was started in, which the shell's PWD names.
    """
    if os.path.isabs(path):
        return path
    started_in = os.environ.get("PWD", "")
    if os.path.isabs(started_in) and os.path.isdir(started_in):
        return os.path.join(started_in, path)
    return os.path.abspath(path)


def _from_cmake_prefix_path() -> str | None:
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in filter(None, os.environ.get("CMAKE_PREFIX_PATH", "").split(os.pathsep)):
        for sub in ("lib", "lib64", os.path.join("lib", multiarch) if multiarch else None):
            if sub is not None:
                found = _library_in(os.path.join(_user_path(prefix), sub))
                if found:
                    return os.path.abspath(found)
    return None


def _from_pkg_config() -> str | None:
    try:
        folders = os.environ.get("PKG_CONFIG_PATH", "").split(os.pathsep)
        environment = dict(os.environ, PKG_CONFIG_PATH=os.pathsep.join(
            _user_path(folder) for folder in folders if folder))
        result = subprocess.run(["pkg-config", "--variable=libdir", "velmarc"],
                                capture_output=True, check=False, env=environment)
    except OSError:
        return None
    # The folder's bytes as the file system has them, whatever the locale.
    libdir = os.fsdecode(result.stdout.rstrip(b"\r\n"))
    if result.returncode != 0 or not libdir:
        return None
    # pkg-config writes each space of a path as "\ " (the prefix of velmarc.pc
    # is its own folder's, with the spaces a user's folder may have).
    found = _library_in(libdir.replace("\\ ", " ")) or _library_in(libdir)
    return os.path.abspath(found) if found else None


def _build_from_tree() -> str:
    if not os.path.exists(os.path.join(TREE, "velmarc", "CMakeLists.txt")):
        sys.exit("velmar: libvelmarc not found. Install the library and give its prefix in "
                 "CMAKE_PREFIX_PATH (or its pkgconfig folder in PKG_CONFIG_PATH).")
    build = os.path.join(HERE, "build", "velmarc")
    jobs = os.environ.get("VELMAR_JOBS", "4")
    print(f"velmar: libvelmarc not installed; building it in {build}", file=sys.stderr)
    try:
        subprocess.run(["cmake", "-S", TREE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DVELMAR_BUILD_TESTS=OFF", "-DVELMAR_BUILD_TOOLS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "velmarc", "-j", jobs],
                       check=True, stdout=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit(f"velmar: libvelmarc not found (CMAKE_PREFIX_PATH, pkg-config velmarc), "
                 f"and building it with CMake failed: {error}")
    found = _library_in(os.path.join(build, "velmarc"))
    if found is None:
        sys.exit(f"velmar: the build in {build} made no libvelmarc")
    return found


def _find() -> tuple[str, bool]:
    """The library, and whether it is to be copied into the package."""
    bundle = os.environ.get("VELMAR_BUNDLE_LIBRARY")
    if bundle:
        bundle = _user_path(bundle)
        if not os.path.isfile(bundle):
            sys.exit(f"velmar: VELMAR_BUNDLE_LIBRARY names no file: {bundle}")
        return os.path.abspath(bundle), True
    found = _from_cmake_prefix_path() or _from_pkg_config()
    if found:
        return found, False
    return _build_from_tree(), True


LIBRARY, IS_BUNDLED = _find()
VERSION = ctypes.CDLL(LIBRARY).velmar_version
VERSION.restype = ctypes.c_char_p
VERSION = VERSION().decode("ascii")


class BuildPy(build_py):
    def run(self) -> None:
        super().run()
        package = os.path.join(self.build_lib, "velmar")
        if IS_BUNDLED:
            shutil.copyfile(LIBRARY, os.path.join(package, BUNDLED))
            where = BUNDLED
        else:
            where = LIBRARY
            # A copy from an earlier build in the same build folder goes.
            stale = os.path.join(package, BUNDLED)
            if os.path.exists(stale):
                os.remove(stale)
        with open(os.path.join(package, "_config.py"), "w", encoding="utf-8") as config:
            config.write('"""Written by setup.py: the libvelmarc that the package loads '
                         '(a relative path lies in the package)."""\n')
            config.write(f"LIBRARY = {where!r}\n")


class BinaryDistribution(Distribution):
    # The wheel names a library of this machine: it is not pure Python.
    def has_ext_modules(self) -> bool:
        return True


COMMANDS: dict[str, type] = {"build_py": BuildPy}
try:
    from wheel.bdist_wheel import bdist_wheel

    class BdistWheel(bdist_wheel):
        # The package calls the library through ctypes: any Python 3 on this
        # platform can load it, so the wheel is tagged py3-none-PLATFORM.
        def get_tag(self) -> tuple[str, str, str]:
            platform = super().get_tag()[2]
            return "py3", "none", platform

    COMMANDS["bdist_wheel"] = BdistWheel
except ImportError:
    pass

setup(version=VERSION, cmdclass=COMMANDS, distclass=BinaryDistribution)
