"""``python -m velmar check``: the report of the ``velmar`` tool's ``check``.

The report is the C interface's (velmar_check_report), the one the tool
prints; this module adds what Python needs around it: the command line, the
loading of the file as the tool loads it, the writing of the output and the
tool's exit statuses.
"""
from __future__ import annotations

import errno
import os
import stat
import sys
from typing import List, Optional, Sequence, TextIO


from . import _native
from ._correction import Correction
from ._errors import VelmarError

EXIT_OK = 0
EXIT_PROBLEM = 1
EXIT_FAILURE = 2


def _terminal_text(raw: bytes, flags: int) -> str:
    status, text = _native.terminal_text(raw, flags)
    if status == _native.VELMAR_ERROR_OUT_OF_MEMORY:
        raise MemoryError()
    if status != _native.VELMAR_OK:
        # Beyond the library's bound, longer than any argument or name.
        return "(a text of %d bytes)" % len(raw)
    return text.decode("utf-8")


def terminal_safe(raw: bytes) -> str:
    """Text for a terminal, for the messages on standard error (velmar_terminal_text)."""
    return _terminal_text(raw, 0)


def quoted(raw: bytes) -> str:
    """Text in double quotes, terminal-safe, a double quote inside as \\", as the tool quotes
    names in its messages."""
    return _terminal_text(raw, _native.VELMAR_TEXT_QUOTED)


def _raw(text: Optional[str]) -> bytes:
    return (text or "").encode("utf-8", "surrogateescape")


class ReportError(Exception):
    """The library made no report (a name beyond its bound); the text says why."""


def _report(correction: Correction, path: bytes, flags: int) -> str:
    status, text = _native.check_report(correction._handle, path, flags)
    if status == _native.VELMAR_ERROR_OUT_OF_MEMORY:
        raise MemoryError()
    if status != _native.VELMAR_OK:
        raise ReportError(f"cannot make the report: {_native.status_message(status).decode()}")
    return text.decode("utf-8", "surrogateescape")


def report(correction: Correction, path: bytes, strict: bool = False) -> str:
    """The text of ``velmar check`` of a loaded file, named by path (its bytes); with strict,
    the reason a strict load gives for refusing the file follows, where it has one."""
    return _report(correction, path, _native.VELMAR_REPORT_STRICT if strict else 0)


def json_report(correction: Correction, path: bytes) -> str:
    """The text of ``velmar check --json``: one JSON object."""
    return _report(correction, path, _native.VELMAR_REPORT_JSON)


def warning_lines(correction: Correction) -> List[str]:
    """The report's warnings, one a line: repeated keys and sections, unknown keys, then the
    library's warnings."""
    return _report(correction, b"", _native.VELMAR_REPORT_WARNINGS).split("\n")[:-1]


USAGE = """usage: python -m velmar check [--strict] [--json] [FILE]
       python -m velmar check [--strict] [--json] --file FILE

Lists the parameters of FILE (default: CorrectPara.ini) as the library reads
them, says what the library does with them, and warns where the
configuration leaves points without a defined result. Exit status: 0 all
fifteen keys read, 1 a key missing or not parsable (with --strict: or any
warning), 2 FILE cannot be read, the output cannot be written, or a usage
error.
"""

# A file larger than this is refused before it is read, as the tool refuses
# it: a parameter file is a few hundred bytes.
_MAX_FILE_BYTES = 16 * 1024 * 1024
# The tool's words for a file that cannot be loaded.
_OPEN_ERRORS = {
    _native.VELMAR_ERROR_FILE_MISSING: "cannot open: No such file or directory",
    _native.VELMAR_ERROR_FILE_IS_FOLDER: "cannot read: Is a directory",
}


class _CannotLoad(Exception):
    """The file cannot be loaded; the text says why, in the tool's words."""


def _unreadable_reason(raw: bytes) -> str:
    """Why a load gave FILE_UNREADABLE, as the tool tells it from the name alone.

    A pipe's writer may have gone, so the file is not opened again: the
    permissions, then whether it is a regular file (a pipe or a device that
    did not end within 16 MiB), else a read that failed.
    """
    if not os.access(raw, os.R_OK):
        try:
            os.stat(raw)
        except OSError as error:
            return f"cannot open: {os.strerror(error.errno)}"
        return f"cannot open: {os.strerror(errno.EACCES)}"
    try:
        if not stat.S_ISREG(os.stat(raw).st_mode):
            return ("cannot read: not a regular file, and it did not end within 16 MiB "
                    "(a parameter file is a few hundred bytes)")
    except OSError:
        pass
    return "cannot read: a read failed before its end"


def _load_by_name(path: str, raw: bytes) -> Correction:
    try:
        # The report names every problem: no LoadWarning besides.
        return Correction._load(path, False, None)
    except VelmarError as error:
        if error.status == _native.VELMAR_ERROR_FILE_UNREADABLE:
            raise _CannotLoad(_unreadable_reason(raw)) from None
        raise _CannotLoad(_OPEN_ERRORS.get(error.status, error.message)) from None
    except ValueError as error:
        # A null byte, which no name on the command line holds.
        raise _CannotLoad(str(error)) from None


def load_as_the_tool(path: str) -> Correction:
    """Loads the file at path as the tool's check loads it; raises _CannotLoad.

    A regular file of more than 16 MiB is refused unread. The C interface
    takes UTF-8 paths only: a file name of other bytes is opened here and
    loaded through its descriptor's name.
    """
    if path == "":
        raise _CannotLoad("cannot open: the file name is empty")
    raw = os.fsencode(path)
    try:
        found = os.stat(raw)
        too_large = stat.S_ISREG(found.st_mode) and found.st_size > _MAX_FILE_BYTES
    except (OSError, ValueError):
        too_large = False
    if too_large:
        raise _CannotLoad("cannot read: larger than 16 MiB, not a parameter file")
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        try:
            descriptor = os.open(raw, os.O_RDONLY)
        except OSError as error:
            raise _CannotLoad(f"cannot open: {os.strerror(error.errno)}") from None
        try:
            return _load_by_name(f"/proc/self/fd/{descriptor}", raw)
        finally:
            os.close(descriptor)
    return _load_by_name(path, raw)


def _emit(stream: TextIO, text: str) -> None:
    """Writes text as the tool does, in UTF-8 whatever the locale, and flushes it."""
    binary = getattr(stream, "buffer", None)
    if binary is None:
        stream.write(text)
        stream.flush()
        return
    stream.flush()
    binary.write(text.encode("utf-8"))
    binary.flush()


def _usage_error(stderr: TextIO, message: str) -> int:
    _emit(stderr, f"velmar check: {message}\n{USAGE}")
    return EXIT_FAILURE


def main(argv: Sequence[str], stdout: TextIO = sys.stdout, stderr: TextIO = sys.stderr) -> int:
    args = list(argv)
    if not args or args[0] in ("-h", "--help"):
        _emit(stdout if args else stderr, USAGE)
        return EXIT_OK if args else EXIT_FAILURE
    if args[0] != "check":
        _emit(stderr, f"velmar: unknown command {terminal_safe(os.fsencode(args[0]))}\n{USAGE}")
        return EXIT_FAILURE
    if any(arg in ("-h", "--help") for arg in args[1:]):
        _emit(stdout, USAGE)
        return EXIT_OK
    strict = as_json = False
    files: List[str] = []
    option_file: Optional[str] = None
    options_done = False
    position = 1
    while position < len(args):
        arg = args[position]
        position += 1
        if not options_done and arg == "--":
            options_done = True
        elif not options_done and arg == "--strict":
            strict = True
        elif not options_done and arg == "--json":
            as_json = True
        elif not options_done and (arg == "--file" or arg.startswith("--file=")):
            if arg.startswith("--file="):
                value = arg[len("--file="):]
            elif position < len(args):
                value = args[position]
                position += 1
            else:
                return _usage_error(stderr, "option --file needs a value")
            if option_file is not None:
                return _usage_error(stderr, "option --file given twice")
            option_file = value
        elif not options_done and arg.startswith("-") and arg != "-":
            return _usage_error(stderr, f"unknown option {terminal_safe(os.fsencode(arg))}")
        else:
            files.append(arg)
    if option_file is not None:
        files.insert(0, option_file)
    if len(files) > 1:
        return _usage_error(stderr, "one parameter file at a time")
    path = files[0] if files else "CorrectPara.ini"
    name = quoted(os.fsencode(path))
    try:
        correction = load_as_the_tool(path)
    except _CannotLoad as error:
        _emit(stderr, f"velmar check: {name}: {terminal_safe(_raw(str(error)))}\n")
        return EXIT_FAILURE
    diagnostics = correction.diagnostics
    try:
        text = json_report(correction, os.fsencode(path)) if as_json else \
            report(correction, os.fsencode(path), strict)
    except ReportError as error:
        _emit(stderr, f"velmar check: {name}: {error}\n")
        return EXIT_FAILURE
    try:
        _emit(stdout, text)
    except OSError as error:
        # A full disk or a closed pipe: said as the tool says it, with the
        # tool's status, and nothing left for Python to write at its exit.
        if stdout is sys.stdout:
            _discard_standard_output()
        reason = f": {os.strerror(error.errno)}" if error.errno else ""
        _emit(stderr, f"velmar check: cannot write standard output{reason}\n")
        return EXIT_FAILURE
    warnings = len(diagnostics.duplicates) + len(diagnostics.unknown_keys) + len(diagnostics.warnings)
    if diagnostics.problems or (strict and warnings):
        return EXIT_PROBLEM
    return EXIT_OK


def _discard_standard_output() -> None:
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, sys.stdout.fileno())
    finally:
        os.close(devnull)


__all__ = ["main", "report", "json_report", "warning_lines"]
