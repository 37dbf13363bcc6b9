"""The C interface (velmarc.h) as ctypes declarations.

ctypes calls through a CDLL release the GIL for the duration of every foreign
call, so a long velmar_correct_array lets other Python threads run.
"""
from __future__ import annotations

import ctypes
import importlib
import os
from typing import Any, Callable, Tuple, Type, TypeVar
from ctypes import (POINTER, Structure, c_char_p, c_double, c_float, c_int32, c_size_t, c_uint32, c_uint64,
                    c_void_p)

VELMAR_OK = 0
VELMAR_ERROR_NULL_ARGUMENT = 1
VELMAR_ERROR_STRUCT_SIZE = 2
VELMAR_ERROR_OUT_OF_MEMORY = 3
VELMAR_ERROR_INVALID_PATH = 4
VELMAR_ERROR_FILE_MISSING = 5
VELMAR_ERROR_FILE_IS_FOLDER = 6
VELMAR_ERROR_FILE_UNREADABLE = 7
VELMAR_ERROR_STRICT = 8
VELMAR_ERROR_INDEX = 9
VELMAR_ERROR_FLAGS = 10
VELMAR_ERROR_TOO_MANY_POINTS = 11
VELMAR_ERROR_NO_INVERSE = 12
VELMAR_ERROR_IMPRECISE = 13
VELMAR_ERROR_SEARCH_TOO_LARGE = 14
VELMAR_ERROR_IMAGE_SIZE = 15
VELMAR_ERROR_FIT_INPUT = 16
VELMAR_ERROR_NOT_AVAILABLE = 17
VELMAR_ERROR_CANCELLED = 18
VELMAR_ERROR_FIT_UNCERTAIN = 19

VELMAR_FIT_ROBUST = 1
VELMAR_FIT_ALLOW_UNCERTAIN = 2
VELMAR_FIT_VALUE_ANGLE = 1
VELMAR_FIT_VALUE_RADIUS = 2
VELMAR_FIT_VALUE_KEYSTONE_HEIGHT = 4
VELMAR_FIT_VALUE_KEYSTONE_TILT_X = 8
VELMAR_FIT_VALUE_KEYSTONE_TILT_Y = 16
VELMAR_FIT_WARNING_UNCERTAIN = 1
VELMAR_FIT_WARNING_COVERAGE = 2
VELMAR_FIT_WARNING_OUTLIERS = 4
VELMAR_ERROR_NO_VALUE = 20

VELMAR_LOAD_STRICT = 1


class velmar_point(Structure):
    _fields_ = [("x", c_int32), ("y", c_int32)]


class velmar_parameters(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("width", c_int32),
        ("height", c_int32),
        ("rotation", c_float),
        ("sphere_radius", c_int32),
        ("projection_distance", c_int32),
        ("keystone", c_int32 * 6),
        ("shear_x", c_float),
        ("shear_y", c_float),
        ("scale_x", c_float),
        ("scale_y", c_float),
    ]


class velmar_derived(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("stages", c_uint32),
        ("centre_x", c_int32),
        ("centre_y", c_int32),
        ("half_diagonal", c_double),
        ("plane_points", (c_float * 3) * 3),
        ("plane_normal", c_float * 3),
        ("keystone_factor_min", c_double),
        ("keystone_factor_max", c_double),
    ]


class velmar_load_info(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("encoding", c_int32),
        ("key_count", c_uint32),
        ("duplicate_count", c_uint32),
        ("unknown_key_count", c_uint32),
        ("warning_count", c_uint32),
        ("encoding_name", c_char_p),
    ]


class velmar_key(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("status", c_int32),
        ("line", c_int32),
        ("is_integer", c_int32),
        ("section", c_char_p),
        ("key", c_char_p),
        ("text", c_char_p),
    ]


class velmar_duplicate(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("first_line", c_int32),
        ("repeat_line", c_int32),
        ("count", c_int32),
        ("section", c_char_p),
        ("key", c_char_p),
        ("ignored_keys", c_int32),
    ]


class velmar_unknown_key(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("line", c_int32),
        ("section", c_char_p),
        ("key", c_char_p),
        ("suggestion", c_char_p),
        ("suggestion_section", c_char_p),
    ]


class velmar_warning(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("code", c_int32),
        ("name", c_char_p),
        ("message", c_char_p),
    ]


class velmar_pair(Structure):
    _fields_ = [("x", c_int32), ("y", c_int32), ("target_x", c_double), ("target_y", c_double)]


class velmar_fit_result(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("rms", c_double),
        ("max", c_double),
        ("rms_before", c_double),
        ("max_before", c_double),
        ("evaluations", c_int32),
        ("std_angle", c_double),
        ("std_radius", c_double),
        ("std_keystone", c_double * 6),
        ("position_uncertainty_max", c_double),
        ("uncertain_x", c_int32),
        ("uncertain_y", c_int32),
        ("residual_scale", c_double),
        ("coverage", c_double),
        ("outlier_count", c_uint32),
        ("poorly_determined", c_uint32),
        ("warnings", c_uint32),
        ("message", ctypes.c_char * 320),
    ]


# velmar_progress_fn, int32_t (*)(void* context, uint64_t done, uint64_t total):
# VELMAR_CALL is __cdecl on Windows too.
progress_fn = ctypes.CFUNCTYPE(c_int32, c_void_p, ctypes.c_uint64, ctypes.c_uint64)


class velmar_fit_options(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("stages", c_uint32),
        ("flags", c_uint32),
        ("progress", progress_fn),
        ("progress_context", c_void_p),
        ("outliers", POINTER(c_size_t)),
        ("outlier_capacity", c_size_t),
        ("residuals", POINTER(c_double)),
    ]


S = TypeVar("S", bound=Structure)


def new(struct_type: Type[S]) -> S:
    """A zeroed struct of the C interface with its struct_size set."""
    value = struct_type()
    value.struct_size = ctypes.sizeof(struct_type)
    return value


def _library_path() -> str:
    try:
        config = importlib.import_module("._config", __package__)
    except ImportError as error:
        raise ImportError(
            "velmar is not installed: install it with "
            "'pip install --no-build-isolation --no-index FOLDER', which finds libvelmarc"
        ) from error
    path: str = config.LIBRARY
    if not os.path.isabs(path):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), path)
    return path


LIBRARY_PATH = _library_path()
lib = ctypes.CDLL(LIBRARY_PATH)

_handle_out = POINTER(c_void_p)


def _bind(name: str, restype: Any, *argtypes: Any) -> Callable[..., Any]:
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = argtypes
    bound: Callable[..., Any] = function
    return bound


version = _bind("velmar_version", c_char_p)
status_message = _bind("velmar_status_message", c_char_p, c_int32)
create = _bind("velmar_create", c_int32, _handle_out)
create_from_parameters = _bind(
    "velmar_create_from_parameters", c_int32, POINTER(velmar_parameters), _handle_out
)
destroy = _bind("velmar_destroy", None, c_void_p)
load = _bind("velmar_load", c_int32, c_void_p, c_char_p, c_uint32)
get_parameters = _bind("velmar_get_parameters", c_int32, c_void_p, POINTER(velmar_parameters))
get_derived = _bind("velmar_get_derived", c_int32, c_void_p, POINTER(velmar_derived))
correct = _bind("velmar_correct", c_int32, c_void_p, c_int32, c_int32, POINTER(velmar_point))
# The arrays are passed as addresses (ints) of NumPy buffers.
correct_array = _bind("velmar_correct_array", c_int32, c_void_p, c_void_p, c_void_p, c_size_t)
correct_traced = _bind("velmar_correct_traced", c_int32, c_void_p, c_int32, c_int32,
                       POINTER(velmar_point), POINTER(c_int32))
invert_exact = _bind("velmar_invert_exact", c_int32, c_void_p, c_int32, c_int32, c_void_p, c_uint32,
                     POINTER(c_uint32))
invert = _bind("velmar_invert", c_int32, c_void_p, c_double, c_double, POINTER(c_double),
               POINTER(c_double))
remap_maps = _bind("velmar_remap_maps", c_int32, c_void_p, c_void_p, c_void_p, c_size_t)

class velmar_maps_options(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("threads", c_uint32),
        ("progress", progress_fn),
        ("progress_context", c_void_p),
        ("imprecise_pixels", POINTER(c_uint64)),
    ]


remap_maps_with = _bind("velmar_remap_maps_with", c_int32, c_void_p, c_void_p, c_void_p, c_size_t,
                        POINTER(velmar_maps_options))
fit = _bind("velmar_fit", c_int32, c_void_p, c_void_p, c_size_t, c_uint32, POINTER(velmar_fit_result))
fit_with = _bind("velmar_fit_with", c_int32, c_void_p, c_void_p, c_size_t, POINTER(velmar_fit_options),
                 POINTER(velmar_fit_result))
get_load_info = _bind("velmar_get_load_info", c_int32, c_void_p, POINTER(velmar_load_info))
get_key = _bind("velmar_get_key", c_int32, c_void_p, c_uint32, POINTER(velmar_key))
get_duplicate = _bind("velmar_get_duplicate", c_int32, c_void_p, c_uint32, POINTER(velmar_duplicate))
get_unknown_key = _bind("velmar_get_unknown_key", c_int32, c_void_p, c_uint32, POINTER(velmar_unknown_key))
get_warning = _bind("velmar_get_warning", c_int32, c_void_p, c_uint32, POINTER(velmar_warning))
load_message = _bind("velmar_load_message", c_char_p, c_void_p)
format_float_into = _bind("velmar_format_float", c_size_t, c_float, c_char_p)
FLOAT_TEXT_SIZE = 32  # VELMAR_FLOAT_TEXT_SIZE


def format_float(value: float) -> str:
    """velmar_format_float: a single-precision value's text as the library shows it."""
    buffer = ctypes.create_string_buffer(FLOAT_TEXT_SIZE)
    length = format_float_into(value, buffer)
    return buffer.raw[:length].decode("ascii")
correct_continuous = _bind("velmar_correct_continuous", c_int32, c_void_p, c_double, c_double,
                           POINTER(c_double), POINTER(c_double))
# Interleaved x, y doubles; the statuses one int32 a point.
correct_continuous_array = _bind("velmar_correct_continuous_array", c_int32, c_void_p, c_void_p,
                                 c_void_p, c_size_t)
invert_array = _bind("velmar_invert_array", c_int32, c_void_p, c_void_p, c_void_p, c_void_p, c_size_t)
remap_maps_exact = _bind("velmar_remap_maps_exact", c_int32, c_void_p, c_void_p, c_void_p, c_size_t)

VELMAR_ERROR_BUFFER_TOO_SMALL = 21
VELMAR_ERROR_NO_FILE = 22
VELMAR_REPORT_JSON = 1
VELMAR_REPORT_STRICT = 2
VELMAR_REPORT_WARNINGS = 4
check_report_into = _bind("velmar_check_report", c_int32, c_void_p, c_char_p, c_uint32, c_char_p, c_size_t,
                          POINTER(c_size_t))


def check_report(handle: int, name: bytes, flags: int) -> Tuple[int, bytes]:
    """velmar_check_report: the status and the report, asked for its length first."""
    length = c_size_t()
    status = check_report_into(handle, name, flags, None, 0, ctypes.byref(length))
    if status != VELMAR_ERROR_BUFFER_TOO_SMALL:
        return status, b""
    buffer = ctypes.create_string_buffer(length.value + 1)
    status = check_report_into(handle, name, flags, buffer, len(buffer), ctypes.byref(length))
    return status, buffer.raw[:length.value] if status == VELMAR_OK else b""
VELMAR_TEXT_QUOTED = 1
terminal_text_into = _bind("velmar_terminal_text", c_int32, c_char_p, c_uint32, c_char_p, c_size_t,
                           POINTER(c_size_t))


def terminal_text(text: bytes, flags: int) -> Tuple[int, bytes]:
    """velmar_terminal_text: the status and the text, asked for its length first."""
    length = c_size_t()
    status = terminal_text_into(text, flags, None, 0, ctypes.byref(length))
    if status != VELMAR_ERROR_BUFFER_TOO_SMALL:
        return status, b""
    buffer = ctypes.create_string_buffer(length.value + 1)
    status = terminal_text_into(text, flags, buffer, len(buffer), ctypes.byref(length))
    return status, buffer.raw[:length.value] if status == VELMAR_OK else b""
