"""Points from NumPy: checked into the library's 32-bit coordinates."""
from __future__ import annotations

import numbers
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

from ._errors import OutOfRangeError
from ._values import INT32_MAX, INT32_MIN

_INT32 = np.dtype(np.int32)
_FLOAT64 = np.dtype(np.float64)

SHAPES = "(2,), (N, 2), (N, 1, 2) or (H, W, 2)"
"""The shapes of point arrays, as the messages name them."""


def has_point_shape(shape: Tuple[int, ...]) -> bool:
    """One pair (2,), a list (N, 2), OpenCV's (N, 1, 2) or a grid (H, W, 2)."""
    return shape == (2,) or (len(shape) in (2, 3) and shape[-1] == 2)


def as_points(points: Any, name: str = "points") -> npt.NDArray[np.int32]:
    """``points`` as a C-contiguous native int32 array of one of the point shapes, kept.

    The array itself when it is one already; otherwise one conversion (a new
    dtype, byte order or layout), after the values were checked against the
    32-bit range. Raises TypeError for a dtype that is not an integer one
    (floats, booleans), ValueError for another shape, OutOfRangeError (a
    ValueError and an OverflowError) for a coordinate beyond the 32-bit range.
    """
    array = np.asarray(points)
    if array.dtype.kind in "fO" and not isinstance(points, np.ndarray):
        # NumPy holds Python integers beyond the 64-bit types as floats or
        # objects: they are integers beyond the 32-bit range, not floats.
        _refuse_large_python_integers(points)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must be integers, not {array.dtype}")
    if not has_point_shape(array.shape):
        raise ValueError(f"{name} must have the shape {SHAPES}, not {array.shape}")
    if array.dtype == _INT32:
        # A native int32 array in C order passes unchanged; any other layout
        # (a slice with steps, Fortran order, a buffer at an odd address that
        # the library may not read as int32) is copied once.
        return np.require(array, requirements=["C_CONTIGUOUS", "ALIGNED"])
    info = np.iinfo(array.dtype)
    if (info.min < INT32_MIN or info.max > INT32_MAX) and array.size > 0:
        # Comparisons with scalars of the array's own dtype: no temporary copy
        # of a large array, and no mixing of signed and unsigned 64-bit values.
        low = array.min()
        high = array.max()
        if int(low) < INT32_MIN or int(high) > INT32_MAX:
            raise OutOfRangeError(_overflow_message(array))
    return array.astype(_INT32, order="C")


def as_reals(points: Any, name: str = "points") -> npt.NDArray[np.float64]:
    """``points`` as a C-contiguous native float64 array of one of the point shapes, kept.

    Any integer or floating dtype; the array itself when it is one already.
    Raises TypeError for another dtype (booleans, complex numbers, text),
    ValueError for another shape.
    """
    array = np.asarray(points)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be real numbers, not {array.dtype}")
    if not has_point_shape(array.shape):
        raise ValueError(f"{name} must have the shape {SHAPES}, not {array.shape}")
    return np.require(array.astype(_FLOAT64, copy=False), requirements=["C_CONTIGUOUS", "ALIGNED"])


def _where(shape: Tuple[int, ...], flat_index: int) -> str:
    """The point's name in messages: by its index in the array's leading axes."""
    if len(shape) == 1:
        return "point"
    if len(shape) == 2:
        return f"point {flat_index}"
    row, column = np.unravel_index(flat_index, shape[:-1])
    return f"point [{row}, {column}]"


def _refuse_large_python_integers(points: Any) -> None:
    """Raises OutOfRangeError where points, not an array, are pairs of integers one of them
    beyond the 32-bit range; returns for anything else."""
    try:
        objects = np.array(points, dtype=object)
    except ValueError:
        return
    if not has_point_shape(objects.shape):
        return
    pairs = objects.reshape(-1, 2).tolist()
    if not all(isinstance(v, numbers.Integral) and not isinstance(v, (bool, np.bool_))
               for pair in pairs for v in pair):
        return
    for index, (x, y) in enumerate(pairs):
        if not (INT32_MIN <= int(x) <= INT32_MAX and INT32_MIN <= int(y) <= INT32_MAX):
            where = f"{_where(objects.shape, index)} ({int(x)}, {int(y)})"
            raise OutOfRangeError(f"{where} is outside the 32-bit range [{INT32_MIN}, {INT32_MAX}]")


def _overflow_message(array: npt.NDArray[Any]) -> str:
    flat = array.reshape(-1, 2)
    high = flat.dtype.type(INT32_MAX)
    beyond = flat > high
    if flat.dtype.kind == "i":
        beyond |= flat < flat.dtype.type(INT32_MIN)
    index = int(np.flatnonzero(beyond.any(axis=1))[0])
    x, y = (int(v) for v in flat[index])
    where = f"{_where(array.shape, index)} ({x}, {y})"
    return f"{where} is outside the 32-bit range [{INT32_MIN}, {INT32_MAX}]"


def output_for(points: npt.NDArray[np.int32],
               out: Optional[npt.NDArray[np.int32]]) -> npt.NDArray[np.int32]:
    """The array that receives the corrected points: ``out`` after checking it, or a new one."""
    if out is None:
        return np.empty(points.shape, _INT32)
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a NumPy array, not {type(out).__name__}")
    if out.dtype != _INT32:
        raise TypeError(f"out must be an int32 array, not {out.dtype}")
    if out.shape != points.shape:
        raise ValueError(f"out must have the shape of the points, {points.shape}, not {out.shape}")
    if not out.flags.c_contiguous or not out.flags.writeable or not out.flags.aligned:
        raise ValueError("out must be C-contiguous, aligned and writeable")
    if out.size and np.may_share_memory(points, out) and (
            out.ctypes.data != points.ctypes.data):
        # The library corrects in place or between separate arrays, never
        # between arrays that overlap in part.
        raise ValueError("out overlaps the points without being the same array")
    return out


def coordinate(name: str, value: Any) -> int:
    """A single coordinate as a Python int in the 32-bit range.

    Raises TypeError for a value that is not an integer (a float, even of
    integer value, or a bool), OutOfRangeError beyond the 32-bit range.
    """
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = int(value.__index__())
    except (AttributeError, TypeError):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not INT32_MIN <= number <= INT32_MAX:
        raise OutOfRangeError(f"{name} {number} is outside the 32-bit range [{INT32_MIN}, {INT32_MAX}]")
    return number
