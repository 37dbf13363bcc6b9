"""``python -m velmar check``: the report of the ``velmar`` tool's ``check``.

The listing, the stage summary, the errors, the warnings and the closing
line are those of the tool, built from the C interface's parameters, derived
values and diagnostics; the exit statuses are the tool's too.
"""
from __future__ import annotations

import errno
import os
import stat
import sys
from typing import List, Optional, Sequence, TextIO, Tuple


from . import _native
from ._correction import Correction
from ._errors import VelmarError
from ._values import Diagnostics, Key, KeyStatus, Parameters, Stage

EXIT_OK = 0
EXIT_PROBLEM = 1
EXIT_FAILURE = 2

# The unit and the gloss of each key, in the order the library reads them:
# text for people, as the tool shows it.
_NOTES: Tuple[Tuple[str, str], ...] = (
    ("pixels", "image width"),
    ("pixels", "image height"),
    ("degrees", "rotation angle"),
    ("pixels", "radius of the distortion sphere"),
    ("pixels", "distance from the projection point to the projection plane"),
    ("pixels, centred", "keystone plane point A, x"),
    ("pixels, centred", "keystone plane point A, y"),
    ("pixels, centred", "keystone plane point B, x"),
    ("pixels, centred", "keystone plane point B, y"),
    ("pixels, centred", "keystone plane point C, x"),
    ("pixels, centred", "keystone plane point C, y"),
    ("coefficient", "shear coefficient, X direction (stored, no effect)"),
    ("coefficient", "shear coefficient, Y direction (stored, no effect)"),
    ("coefficient", "scale coefficient, X direction (stored, no effect)"),
    ("coefficient", "scale coefficient, Y direction (stored, no effect)"),
)
_FIELDS = ("width", "height", "rotation", "sphere_radius", "projection_distance", "keystone_ax",
           "keystone_ay", "keystone_bx", "keystone_by", "keystone_cx", "keystone_cy", "shear_x",
           "shear_y", "scale_x", "scale_y")
_REALS = {"rotation", "shear_x", "shear_y", "scale_x", "scale_y"}
# A value longer than this is cut in the table (its message below shows it
# whole), and the part of a value that does not parse that the table quotes.
_MAX_VALUE_COLUMN = 64
_MAX_QUOTED_VALUE = 12
_CUT = "..."


def format_float(value: float) -> str:
    """The text of a single-precision value as the tool writes it (the C interface's)."""
    return _native.format_float(value)


def format_double(value: float, digits: int) -> str:
    return "%.*g" % (digits, value)


def terminal_safe(raw: bytes) -> str:
    """Text for a terminal: bytes that are not UTF-8 and control characters as \\xNN, the
    bidirectional controls and the line and paragraph separators as \\uNNNN."""
    out: List[str] = []
    position = 0
    while position < len(raw):
        first = raw[position]
        length = 1 if first < 0x80 else 2 if 0xC2 <= first <= 0xDF else \
            3 if 0xE0 <= first <= 0xEF else 4 if 0xF0 <= first <= 0xF4 else 0
        try:
            char = raw[position:position + length].decode("utf-8") if length else ""
        except UnicodeDecodeError:
            char = ""
        if len(char) != 1:
            out.append("\\x%02X" % first)
            position += 1
            continue
        code = ord(char)
        if code < 0x20 or code == 0x7F:
            out.append("\\x%02X" % code)
        elif 0x80 <= code <= 0x9F:
            out.extend("\\x%02X" % b for b in raw[position:position + length])
        elif code == 0x061C or code in (0x200E, 0x200F) or 0x2028 <= code <= 0x202E \
                or 0x2066 <= code <= 0x2069:
            out.append("\\u%04X" % code)
        elif char == "\\":
            out.append("\\\\")
        else:
            out.append(char)
        position += length
    return "".join(out)


def quoted(raw: bytes) -> str:
    """Text in double quotes, terminal-safe, a double quote inside as \\", as the tool quotes
    names and values."""
    return '"' + terminal_safe(raw).replace('"', '\\"') + '"'


def _display_width(text: str) -> int:
    width = 0
    for char in text:
        code = ord(char)
        # Combining marks and zero-width characters take no column of their own.
        if (0x0300 <= code <= 0x036F or 0x200B <= code <= 0x200F or 0x20D0 <= code <= 0x20FF
                or 0xFE00 <= code <= 0xFE0F or 0xFE20 <= code <= 0xFE2F or code == 0xFEFF):
            continue
        wide = (0x1100 <= code <= 0x115F or 0x2E80 <= code <= 0xA4CF or 0xAC00 <= code <= 0xD7A3
                or 0xF900 <= code <= 0xFAFF or 0xFE30 <= code <= 0xFE4F or 0xFF00 <= code <= 0xFF60
                or 0xFFE0 <= code <= 0xFFE6 or 0x20000 <= code <= 0x3FFFD)
        width += 2 if wide else 1
    return width


def _padded(text: str, width: int) -> str:
    return text + " " * max(0, width - _display_width(text))


def _fit_width(text: str, width: int) -> str:
    """text cut to at most width columns, whole characters only, with "..." where it was cut."""
    if _display_width(text) <= width:
        return text
    room = width - len(_CUT)
    out: List[str] = []
    used = 0
    for char in text:
        char_width = _display_width(char)
        if used + char_width > room:
            break
        out.append(char)
        used += char_width
    return "".join(out) + _CUT


def _raw(text: Optional[str]) -> bytes:
    return (text or "").encode("utf-8", "surrogateescape")


def _setting(params: Parameters, index: int) -> str:
    value = getattr(params, _FIELDS[index])
    return format_float(value) if _FIELDS[index] in _REALS else str(value)


def _value_column(key: Key, params: Parameters, index: int) -> str:
    if key.status == KeyStatus.READ:
        return _setting(params, index)
    uses = f"(the library uses {_setting(params, index)})"
    if key.status == KeyStatus.MISSING:
        return "missing " + uses
    # The text is cut here rather than the whole cell, so that what the library
    # uses stays in view.
    return f'does not parse: "{_fit_width(quoted(_raw(key.text))[1:-1], _MAX_QUOTED_VALUE)}" ' + uses


def _listing(diagnostics: Diagnostics, params: Parameters) -> str:
    rows = []
    widths = [7, 3, 5, 4]
    for index, key in enumerate(diagnostics.keys):
        unit, gloss = _NOTES[index] if index < len(_NOTES) else ("", "")
        row = [terminal_safe(_raw(key.section)), terminal_safe(_raw(key.key)),
               _fit_width(_value_column(key, params, index), _MAX_VALUE_COLUMN), unit, gloss]
        for column in range(4):
            widths[column] = max(widths[column], _display_width(row[column]))
        rows.append(row)
    out = ["Parameters, in the order the library reads them:\n",
           "   #  " + "  ".join(_padded(h, w) for h, w in zip(("section", "key", "value", "unit"), widths))
           + "  meaning\n"]
    for number, row in enumerate(rows, 1):
        out.append("%4d  " % number + "  ".join(_padded(c, w) for c, w in zip(row, widths))
                   + "  " + row[4] + "\n")
    return "".join(out)


def _keystone(correction: Correction, params: Parameters, warnings: Sequence[str]) -> str:
    derived = correction.derived
    if params.width == 0 and params.height == 0:
        return "on: no effect on a 0 x 0 image"
    if "keystone-collinear" in warnings:
        return "on: no plane (A, B and C lie on one line), every point stays where it is"
    if "projection-distance-zero" in warnings:
        return "on: the projection distance is 0, every point stays where it is"
    lifts = [point[2] for point in derived.plane_points]
    if all(lift == 0.0 for lift in lifts):
        return "on: A, B and C at height 0, every point stays where it is"
    text = (f"on: A, B and C at heights {format_double(lifts[0], 4)}, {format_double(lifts[1], 4)} "
            f"and {format_double(lifts[2], 4)} (projection distance {params.projection_distance})")
    if "keystone-folds" in warnings:
        return text + ";\n                the plane reaches the projection point inside the image"
    if derived.keystone_factors is not None:
        low, high = derived.keystone_factors
        return (text + ";\n                it scales points about the centre by "
                f"{format_double(low, 4)} to {format_double(high, 4)} over the image")
    return text


def _stages(correction: Correction, params: Parameters, diagnostics: Diagnostics) -> str:
    derived = correction.derived
    names = [w.name for w in diagnostics.warnings]
    out = ["What the library does with them:\n",
           f"  image         {params.width} x {params.height}, centre ({derived.centre[0]}, "
           f"{derived.centre[1]}), half diagonal {format_double(derived.half_diagonal, 10)}\n"]
    if Stage.ROTATION in derived.stages:
        turn = "clockwise" if params.rotation > 0.0 else "counterclockwise"
        out.append(f"  rotation      on: {format_float(params.rotation)} degrees about the centre, "
                   f"{turn} on the image\n")
    else:
        out.append("  rotation      off (angle 0)\n")
    if Stage.SPHERICAL in derived.stages:
        magnitude = ", which acts as its magnitude" if params.sphere_radius < 0 else ""
        out.append(f"  spherical     on: sphere radius {params.sphere_radius}{magnitude}\n")
    else:
        out.append("  spherical     off (radius 0)\n")
    out.append("  keystone      " + _keystone(correction, params, names) + "\n")
    out.append("  shear, scale  read and kept; no stage uses them\n")
    if diagnostics.problems:
        out.append("  (a parameter the file does not give keeps the value the library uses)\n")
    return "".join(out)


def _short_gloss(gloss: str) -> str:
    return gloss.split(" (")[0]


def _plural(count: int, one: str, many: str) -> str:
    return one if count == 1 else many


def warning_lines(diagnostics: Diagnostics) -> List[str]:
    """The tool's warnings: repeated keys and sections, unknown keys, then the library's warnings."""
    lines = []
    for duplicate in diagnostics.duplicates:
        # The tool's sentence, which names the line that counts and the lines
        # that are ignored.
        section = terminal_safe(_raw(duplicate.section))
        named = f"section [{section}]" if duplicate.key is None else \
            f"[{section}] {terminal_safe(_raw(duplicate.key))}"
        times = "twice" if duplicate.count == 2 else f"{duplicate.count} times"
        later = duplicate.count - 2
        line = (f"{named} is given {times}: line {duplicate.first_line} counts, and line "
                f"{duplicate.repeat_line}")
        line += f" and {later} {_plural(later, 'later one', 'later ones')} are" if later > 0 else " is"
        line += " ignored"
        if duplicate.key is None:
            ignored = duplicate.ignored_keys
            line += (f", with the {ignored} {_plural(ignored, 'key', 'keys')} "
                     f"{'under them' if later > 0 else 'under it'}")
        lines.append(line)
    for unknown in diagnostics.unknown_keys:
        line = (f"[{terminal_safe(_raw(unknown.section))}] {terminal_safe(_raw(unknown.key))} on line "
                f"{unknown.line} is not a key the library reads")
        if unknown.suggestion:
            where = "" if unknown.suggestion_section == unknown.section else \
                f"[{unknown.suggestion_section}] "
            line += f"; did you mean {where}{unknown.suggestion}?"
        lines.append(line)
    lines.extend(terminal_safe(_raw(w.message)) for w in diagnostics.warnings)
    return lines


def report(correction: Correction, name: str, strict: bool = False) -> Tuple[str, int]:
    """The text of the check of a loaded file, and its problem count; name is the file's
    name as quoted(). With strict, the reason a strict load gives for refusing the file
    follows, where it has one."""
    params = correction.parameters
    diagnostics = correction.diagnostics
    # Every line about the file starts the same way.
    about = f"velmar check: {name}: "
    out = [f"File: {name}\nEncoding: {diagnostics.encoding_name}\n\n",
           _listing(diagnostics, params), "\n", _stages(correction, params, diagnostics), "\n"]
    for index, key in enumerate(diagnostics.keys):
        if key.status == KeyStatus.READ:
            continue
        what = "is missing" if key.status == KeyStatus.MISSING else \
            f"does not parse: {quoted(_raw(key.text))}"
        gloss = _short_gloss(_NOTES[index][1]) if index < len(_NOTES) else ""
        out.append(f"{about}error: [{terminal_safe(_raw(key.section))}] "
                   f"{terminal_safe(_raw(key.key))} ({gloss}) {what}\n")
    warnings = warning_lines(diagnostics)
    for warning in warnings:
        out.append(f"{about}warning: {warning}\n")
    problems = len(diagnostics.problems)
    keys = len(diagnostics.keys)
    summary = f"all {keys} parameters read" if problems == 0 else \
        f"{problems} of {keys} parameters missing or unreadable"
    summary += ", no warnings" if not warnings else \
        f", {len(warnings)} {_plural(len(warnings), 'warning', 'warnings')}"
    out.append(f"{about}{summary}\n")
    # What a strict load names as its reason: the library's load message.
    first = correction._load_message()
    if strict and first:
        out.append(f"{about}strict loading refuses it: {terminal_safe(_raw(first))}\n")
    return "".join(out), problems


def _valid_utf8(raw: bytes) -> str:
    """raw as text, each byte that starts no valid UTF-8 sequence replaced by U+FFFD."""
    out = []
    position = 0
    while position < len(raw):
        for length in range(1, 5):
            try:
                out.append(raw[position:position + length].decode("utf-8"))
            except UnicodeDecodeError:
                continue
            position += length
            break
        else:
            out.append("\ufffd")
            position += 1
    return "".join(out)


def _json_string(raw: bytes) -> str:
    out = ['"']
    for char in _valid_utf8(raw):
        if char in '"\\':
            out.append("\\" + char)
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append("\\u%04x" % ord(char))
        else:
            out.append(char)
    return "".join(out) + '"'


def _json_optional(text: Optional[str]) -> str:
    return _json_string(_raw(text)) if text else "null"


def json_report(correction: Correction, path: bytes) -> str:
    """The text of ``velmar check --json``: one JSON object, laid out as the tool lays it out."""
    params = correction.parameters
    diagnostics = correction.diagnostics
    stages = correction.derived.stages
    keystone = ", ".join(f"[{x}, {y}]" for x, y in params.keystone)
    out = ["{\n",
           f'  "file": {_json_string(path)},\n',
           f'  "encoding": {_json_string(_raw(diagnostics.encoding_name))},\n',
           f'  "parameters": {{"width": {params.width}, "height": {params.height}, '
           f'"rotation": {format_float(params.rotation)}, "sphere_radius": {params.sphere_radius}, '
           f'"projection_distance": {params.projection_distance}, "keystone": [{keystone}], '
           f'"shear": [{format_float(params.shear_x)}, {format_float(params.shear_y)}], '
           f'"scale": [{format_float(params.scale_x)}, {format_float(params.scale_y)}]}},\n']
    keys = []
    for key in diagnostics.keys:
        entry = (f'    {{"section": {_json_string(_raw(key.section))}, "key": {_json_string(_raw(key.key))}, '
                 f'"status": "{key.status.name.lower()}"')
        if key.status != KeyStatus.MISSING:
            entry += f', "text": {_json_string(_raw(key.text))}, "line": {key.line}'
        keys.append(entry + "}")
    out.append('  "keys": [\n' + ",\n".join(keys) + "\n  ],\n" if keys else '  "keys": [\n  ],\n')
    duplicates = [f'    {{"section": {_json_string(_raw(d.section))}, "key": {_json_optional(d.key)}, '
                  f'"lines": [{d.first_line}, {d.repeat_line}], "count": {d.count}}}'
                  for d in diagnostics.duplicates]
    out.append('  "duplicates": [' + ("\n" + ",\n".join(duplicates) + "\n  ],\n" if duplicates else "],\n"))
    unknown = [f'    {{"section": {_json_string(_raw(u.section))}, "key": {_json_string(_raw(u.key))}, '
               f'"line": {u.line}, "suggestion": {_json_optional(u.suggestion)}}}'
               for u in diagnostics.unknown_keys]
    out.append('  "unknown_keys": [' + ("\n" + ",\n".join(unknown) + "\n  ],\n" if unknown else "],\n"))
    flags = ", ".join(f'"{str(s.name).lower()}": {"true" if s in stages else "false"}'
                      for s in (Stage.ROTATION, Stage.SPHERICAL, Stage.KEYSTONE))
    out.append(f'  "stages": {{{flags}}},\n')
    warnings = [f'    {{"code": {_json_string(_raw(w.name))}, "message": {_json_string(_raw(w.message))}}}'
                for w in diagnostics.warnings]
    out.append('  "warnings": [' + ("\n" + ",\n".join(warnings) + "\n  ]\n" if warnings else "]\n"))
    return "".join(out) + "}\n"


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
    text = json_report(correction, os.fsencode(path)) if as_json else report(correction, name, strict)[0]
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
    if diagnostics.problems or (strict and warning_lines(diagnostics)):
        return EXIT_PROBLEM
    return EXIT_OK


def _discard_standard_output() -> None:
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, sys.stdout.fileno())
    finally:
        os.close(devnull)


__all__ = ["main", "report", "json_report", "warning_lines"]
