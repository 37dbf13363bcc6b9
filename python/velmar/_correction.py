"""The correction object: a handle of the C interface."""
from __future__ import annotations

import ctypes
import dataclasses
import difflib
import os
import struct
import warnings
import weakref
from typing import Any, Callable, Dict, NoReturn, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from . import _errors, _native, _points
from ._values import (INT32_MAX, INT32_MIN, Derived, Diagnostics, Duplicate, Encoding, FitResult,
                      InverseStatus, Key, KeyStatus, ParameterWarning, Parameters, REAL_FIELDS, Stage,
                      UnknownKey, text)

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _release(handle: int) -> None:
    # Looked up at call time, so that every release goes through the module's
    # current binding.
    _native.destroy(handle)


def _new_handle(parameters: Optional[Parameters]) -> int:
    handle = ctypes.c_void_p()
    if parameters is None:
        status = _native.create(ctypes.byref(handle))
    else:
        c_parameters = parameters.to_c()
        status = _native.create_from_parameters(ctypes.byref(c_parameters), ctypes.byref(handle))
    _errors.check(status)
    assert handle.value is not None
    return handle.value


def _path_bytes(path: PathArg) -> Tuple[bytes, str]:
    """The path's bytes for the library and its text for messages."""
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte in the path")
    return raw, os.fsdecode(raw)


# The names of FitResult.poorly_determined and FitResult.warnings, by their bits.
# The values are named as the result's message names them.
_FIT_VALUES = ((_native.VELMAR_FIT_VALUE_ANGLE, "angle"), (_native.VELMAR_FIT_VALUE_RADIUS, "radius"),
               (_native.VELMAR_FIT_VALUE_KEYSTONE_HEIGHT, "keystone plane height"),
               (_native.VELMAR_FIT_VALUE_KEYSTONE_TILT_X, "keystone tilt left to right"),
               (_native.VELMAR_FIT_VALUE_KEYSTONE_TILT_Y, "keystone tilt top to bottom"))
_FIT_WARNINGS = ((_native.VELMAR_FIT_WARNING_UNCERTAIN, "uncertain"),
                 (_native.VELMAR_FIT_WARNING_COVERAGE, "coverage"),
                 (_native.VELMAR_FIT_WARNING_OUTLIERS, "outliers"))

_FIELDS = tuple(field.name for field in dataclasses.fields(Parameters))
_REALS = frozenset(REAL_FIELDS)


def _check_flag(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return value


Progress = Callable[[int, int], Optional[bool]]
"""A progress callback: ``progress(done, total)``; a true result cancels."""


class _ProgressBridge:
    """A progress callback for the C interface.

    An exception cannot cross the C library's frames: one raised by the
    callback cancels the call (the callback is not called again), and
    :meth:`finish` raises it once the call has returned. The ctypes callback
    lives as long as this object, which the caller holds through the call.
    """

    def __init__(self, call: str, progress: Optional[Progress]) -> None:
        if progress is not None and not callable(progress):
            raise TypeError(f"{call} takes progress as a callable progress(done, total) or None, "
                            f"not {type(progress).__name__}")
        self._progress = progress
        self._raised: Optional[BaseException] = None
        self.callback = None if progress is None else _native.progress_fn(self._call)

    def _call(self, _context: Any, done: int, total: int) -> int:
        if self._raised is not None or self._progress is None:
            return 1
        try:
            return 1 if self._progress(int(done), int(total)) else 0
        except BaseException as error:  # raised again once the call has returned
            self._raised = error
            return 1

    def finish(self) -> None:
        raised, self._raised = self._raised, None
        if raised is not None:
            raise raised


class Correction:
    """A correction: the library's parameters and the chain of stages they switch on.

    ``Correction()`` is the library's starting state (a 0 × 0 image, no stage
    runs: every point stays where it is). ``Correction(parameters)`` with a
    :class:`Parameters`, or ``Correction(width=640, height=480, ...)`` with its
    fields as keyword arguments (the others keep their defaults), configures
    the correction from values as loading a file that gives them does, so the
    keystone stage runs. :meth:`load` reads a parameter file.

    A correction does not change once made, and any number of threads may use
    one at a time. Two corrections are equal (and hash alike) when they
    correct alike: the same parameters, as the library holds them, and the
    same stages switched on; where they came from (a file, values, a fit) and
    the diagnostics do not count. ``copy.copy`` and ``copy.deepcopy`` give
    the correction itself. A correction pickles by its parameters, so it
    goes to other processes (``multiprocessing``, ``concurrent.futures``,
    Dask): the copy there corrects exactly as this one, but has no
    :attr:`filename` and no file :attr:`diagnostics` (only the warnings of
    its values). Its handle in the library is released when the object is
    garbage-collected.

    Raises TypeError for an unknown keyword or a parameter of the wrong type,
    :class:`OutOfRangeError` (a ValueError and an OverflowError) for one
    beyond its range, and :class:`VelmarError` when the library fails.
    """

    __slots__ = ("_handle", "_finalizer", "_filename", "_key", "__weakref__")

    # The keyword form spelled out for type checkers, so that a misspelt or
    # mistyped parameter is an error there too.
    @overload
    def __init__(self, parameters: Optional[Parameters] = None, /) -> None:
        ...

    @overload
    def __init__(self, *, width: int = 0, height: int = 0, rotation: float = 0.0,
                 sphere_radius: int = 0, projection_distance: int = 0, keystone_ax: int = 0,
                 keystone_ay: int = 0, keystone_bx: int = 0, keystone_by: int = 0,
                 keystone_cx: int = 0, keystone_cy: int = 0, shear_x: float = 0.0,
                 shear_y: float = 0.0, scale_x: float = 1.0, scale_y: float = 1.0) -> None:
        ...

    # Not positional-only here (the first form's is): mypy 1.0 takes an
    # implementation with "/" for one that misses the keyword form.
    def __init__(self, parameters: Optional[Parameters] = None, **values: Any) -> None:
        if parameters is not None and values:
            raise TypeError("Correction() takes either a Parameters or keyword arguments, not both")
        if parameters is not None and not isinstance(parameters, Parameters):
            raise TypeError(f"parameters must be velmar.Parameters, not {type(parameters).__name__}")
        for name in values:
            if name not in _FIELDS:
                close = difflib.get_close_matches(name, _FIELDS, n=1)
                hint = f": did you mean {close[0]!r}?" if close else ""
                raise TypeError(f"Correction() got an unexpected keyword argument {name!r}{hint}")
        if values:
            parameters = Parameters(**values)
        self._adopt(_new_handle(parameters), None)

    def _adopt(self, handle: int, filename: Optional[str]) -> None:
        self._handle = handle
        self._filename = filename
        self._key: Optional[Tuple[int, ...]] = None
        self._finalizer = weakref.finalize(self, _release, handle)

    def _identity(self) -> Tuple[int, ...]:
        """What the correction's results depend on: the parameters as the library holds them
        (the reals by their single-precision bits, 0 and -0 alike) and whether the keystone
        stage runs, which tells the starting state from values of 0."""
        if self._key is None:
            params = self.parameters
            fields = []
            for name in _FIELDS:
                value = getattr(params, name)
                if name in _REALS:
                    value = struct.unpack("<I", struct.pack("<f", value + 0.0))[0]
                fields.append(value)
            fields.append(int(Stage.KEYSTONE in self.derived.stages))
            self._key = tuple(fields)
        return self._key

    @classmethod
    def load(cls, path: PathArg, *, strict: bool = False) -> "Correction":
        """Loads the parameter file at ``path`` (``str``, ``bytes`` or ``os.PathLike``).

        Loads as the library's ``ReadInitPara`` loads ``CorrectPara.ini``: a
        key that is missing or does not parse keeps the library's starting
        value, and :attr:`diagnostics` says which. A file with any problem
        (a missing or unparsable key, a repeated or unknown key, a warning)
        is taken, with one :class:`LoadWarning` naming the first problem and
        the number of them; with ``strict=True`` it raises
        :class:`StrictLoadError` instead, whose text names the first problem.

        Raises :class:`FileMissingError` (a ``FileNotFoundError``),
        :class:`FileIsFolderError` (an ``IsADirectoryError``),
        :class:`FileUnreadableError` (an ``OSError``), :class:`InvalidPathError`
        (a ``ValueError``) for a file name that is not UTF-8, ValueError for a
        path with a null byte, and TypeError for a path or ``strict`` of
        another type.
        """
        return cls._load(path, strict, 3)

    @classmethod
    def _load(cls, path: PathArg, strict: bool, stacklevel: Optional[int]) -> "Correction":
        # stacklevel: where the LoadWarning points, the caller's caller; None
        # for no warning, for a caller that reports the problems itself.
        _check_flag("strict", strict)
        raw, name = _path_bytes(path)
        self = cls.__new__(cls)
        self._adopt(_new_handle(None), name)
        status = _native.load(self._handle, raw, _native.VELMAR_LOAD_STRICT if strict else 0)
        if status == _native.VELMAR_ERROR_STRICT:
            raise _errors.StrictLoadError(status, self._load_message(), name, self.diagnostics)
        _errors.check(status, name)
        count = 0 if stacklevel is None else self.diagnostics.problem_count
        if stacklevel is not None and count:
            problems = "1 problem" if count == 1 else f"{count} problems"
            warnings.warn(_errors.LoadWarning(
                f"{name}: {problems}, the first: {self._load_message()} "
                "(the file was loaded as the library loads it; strict=True refuses it)"),
                stacklevel=stacklevel)
        return self

    def _load_message(self) -> str:
        message: bytes = _native.load_message(self._handle)
        return message.decode("utf-8", "surrogateescape")

    @property
    def filename(self) -> Optional[str]:
        """The path the correction was loaded from, or None when it was made from values."""
        return self._filename

    @property
    def parameters(self) -> Parameters:
        """The fifteen parameters as the library holds them."""
        params = _native.new(_native.velmar_parameters)
        _errors.check(_native.get_parameters(self._handle, ctypes.byref(params)))
        return Parameters.from_c(params)

    @property
    def derived(self) -> Derived:
        """What the library derives from the parameters: stages, centre, half diagonal, keystone plane."""
        derived = _native.new(_native.velmar_derived)
        _errors.check(_native.get_derived(self._handle, ctypes.byref(derived)))
        return Derived.from_c(derived)

    @property
    def diagnostics(self) -> Diagnostics:
        """What loading found in the file: keys, repeated and unknown keys, encoding, warnings."""
        handle = self._handle
        info = _native.new(_native.velmar_load_info)
        _errors.check(_native.get_load_info(handle, ctypes.byref(info)))
        keys = []
        for index in range(info.key_count):
            key = _native.new(_native.velmar_key)
            _errors.check(_native.get_key(handle, index, ctypes.byref(key)))
            keys.append(Key(text(key.section) or "", text(key.key) or "", KeyStatus(key.status),
                            key.line, bool(key.is_integer), text(key.text)))
        duplicates = []
        for index in range(info.duplicate_count):
            duplicate = _native.new(_native.velmar_duplicate)
            _errors.check(_native.get_duplicate(handle, index, ctypes.byref(duplicate)))
            duplicates.append(Duplicate(text(duplicate.section) or "", text(duplicate.key),
                                        duplicate.first_line, duplicate.repeat_line, duplicate.count,
                                        duplicate.ignored_keys))
        unknown = []
        for index in range(info.unknown_key_count):
            entry = _native.new(_native.velmar_unknown_key)
            _errors.check(_native.get_unknown_key(handle, index, ctypes.byref(entry)))
            unknown.append(UnknownKey(text(entry.section) or "", text(entry.key) or "", entry.line,
                                      text(entry.suggestion), text(entry.suggestion_section)))
        warnings = []
        for index in range(info.warning_count):
            warning = _native.new(_native.velmar_warning)
            _errors.check(_native.get_warning(handle, index, ctypes.byref(warning)))
            warnings.append(ParameterWarning(warning.code, text(warning.name) or "",
                                             text(warning.message) or ""))
        encoding = Encoding(info.encoding)
        encoding_name = None if encoding == Encoding.NONE else text(info.encoding_name)
        return Diagnostics(encoding, encoding_name, tuple(keys),
                           tuple(duplicates), tuple(unknown), tuple(warnings))

    def correct(self, points: npt.ArrayLike, *,
                out: Optional[npt.NDArray[np.int32]] = None) -> npt.NDArray[np.int32]:
        """Corrects integer points: an array of shape (N, 2), one pair (2,), OpenCV's
        (N, 1, 2) or a grid (H, W, 2), the last axis x and y.

        ``points`` may have any integer dtype and any layout; the result is a
        new int32 array of the same shape (or ``out``: a C-contiguous, aligned
        int32 array of that shape, which may be ``points`` itself for a
        correction in place). Each point is corrected as the library's
        ``CoordCorrect`` corrects it, bit for bit, truncating after every
        stage. A native, aligned int32 array in C order is read where it is;
        any other is converted once. The GIL is released while the library
        corrects.

        Raises TypeError for a dtype that is not an integer one (floats are
        refused, not truncated: :meth:`correct_continuous` takes them),
        ValueError for another shape, :class:`OutOfRangeError` (a ValueError
        and an OverflowError) for a coordinate beyond the 32-bit range.
        """
        source = _points.as_points(points)
        target = _points.output_for(source, out)
        count = source.size // 2
        if count:
            _errors.check(_native.correct_array(self._handle, source.ctypes.data,
                                                target.ctypes.data, count))
        return target

    def correct_continuous(self, points: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """Corrects real points by the chain without truncation: float64 of the same shape.

        ``points``: any integer or floating dtype, of the shapes
        :meth:`correct` takes. This is the forward map of which :meth:`invert`
        is the inverse, and which :meth:`remap_maps` (``exact=False``)
        resamples images by; :meth:`correct` truncates after every stage and
        so differs from it by up to a few pixels (see the documentation). A
        point without a result (not finite, on the keystone horizon) gives
        NaN. One call of the library for the whole array; the GIL is released
        meanwhile.

        Raises TypeError for another dtype, ValueError for another shape.
        """
        source = _points.as_reals(points)
        target = np.empty(source.shape, np.float64)
        count = source.size // 2
        if count:
            _errors.check(_native.correct_continuous_array(self._handle, source.ctypes.data,
                                                           target.ctypes.data, count))
        return target

    def correct_point(self, x: int, y: int) -> Tuple[int, int]:
        """Corrects one point, given as two integers in the 32-bit range, into a pair.

        Raises TypeError for a coordinate that is not an integer (a float, even
        of integer value, or a bool), :class:`OutOfRangeError` (a ValueError
        and an OverflowError) for one beyond the 32-bit range.
        """
        point = _native.velmar_point()
        _errors.check(_native.correct(self._handle, _points.coordinate("x", x),
                                      _points.coordinate("y", y), ctypes.byref(point)))
        return point.x, point.y

    def correct_traced(self, x: int, y: int) -> Tuple[int, int, bool]:
        """Corrects one point as :meth:`correct_point` does, into ``(x, y, saturated)``.

        ``saturated`` is True when a coordinate met a limit of the 32-bit
        range on the way (a stage saturated it); the result alone does not
        show it, as a later stage may bring the point back.
        """
        point = _native.velmar_point()
        saturated = ctypes.c_int32()
        _errors.check(_native.correct_traced(self._handle, _points.coordinate("x", x),
                                             _points.coordinate("y", y), ctypes.byref(point),
                                             ctypes.byref(saturated)))
        return point.x, point.y, bool(saturated.value)

    def invert_exact(self, x: int, y: int) -> npt.NDArray[np.int32]:
        """Every integer raw point that corrects to ``(x, y)``: an int32 array of shape (K, 2).

        Each point is confirmed by the correction itself; K is 0 where the
        point is a hole of the integer map. Raises :class:`VelmarError`
        (status ``VELMAR_ERROR_SEARCH_TOO_LARGE``) where more than 2^22 raw
        points could map there, and TypeError or :class:`OutOfRangeError` as
        :meth:`correct_point` does.
        """
        cx, cy = _points.coordinate("x", x), _points.coordinate("y", y)
        count = ctypes.c_uint32()
        _errors.check(_native.invert_exact(self._handle, cx, cy, None, 0, ctypes.byref(count)))
        # The count asked first sizes the array; the second search finds the same points.
        found = np.empty((count.value, 2), np.int32)
        if count.value:
            _errors.check(_native.invert_exact(self._handle, cx, cy, found.ctypes.data, count.value,
                                               ctypes.byref(count)))
        return found

    def invert(self, points: npt.ArrayLike
               ) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.int32]]:
        """The real raw points that the chain without truncation maps to ``points``.

        ``points``: real corrected points of any integer or floating dtype, of
        the shapes :meth:`correct` takes. Returns ``(raw, status)``: ``raw`` a
        float64 array of the same shape, ``status`` an int32 array of its
        shape without the last axis ((N,) for (N, 2), a 0-d array for one
        pair) of :class:`InverseStatus` values. ``OK``: ``raw`` maps within
        1e-6 pixels of the target under :meth:`correct_continuous`.
        ``NO_INVERSE`` (the target not finite, on the keystone horizon, or a
        stage on with a 0 × 0 image): ``raw`` is NaN. ``IMPRECISE`` keeps the
        best point found. One call of the library for the whole array; the GIL
        is released meanwhile.

        Raises TypeError for a dtype that is not a real number, ValueError for
        another shape.
        """
        source = _points.as_reals(points)
        raw = np.empty(source.shape, np.float64)
        status = np.empty(source.shape[:-1], np.int32)
        count = source.size // 2
        if count:
            _errors.check(_native.invert_array(self._handle, source.ctypes.data, raw.ctypes.data,
                                               status.ctypes.data, count))
            raw[status == _native.VELMAR_ERROR_NO_INVERSE] = np.nan
        return raw, status

    def remap_maps(self, *, exact: bool = False, threads: int = 0,
                   progress: Optional[Progress] = None
                   ) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.float32]]:
        """The maps of ``cv2.remap`` that resample the raw image into the corrected one.

        Returns ``(map_x, map_y)``, two float32 arrays of shape (height,
        width). For the corrected pixel (x, y), ``map_x[y, x]`` and
        ``map_y[y, x]`` are:

        - ``exact=False``: :meth:`invert`'s raw point rounded to float, or -1
          and -1 where it has none; the maps of :meth:`correct_continuous`.
          Use them as ``cv2.remap(raw, map_x, map_y, cv2.INTER_LINEAR)``.
        - ``exact=True``: a raw pixel (integers) that :meth:`correct` maps to
          (x, y), the one nearest the continuous inverse where several do, or
          -1 and -1 where none does (a hole of the integer map). With
          ``cv2.INTER_NEAREST`` (or ``raw[map_y, map_x]`` where the maps are
          not -1) the warped image agrees with :meth:`correct` pixel for pixel.

        ``threads``: how many threads compute the continuous maps (0, the
        default: one per processor core; on Windows always one); the maps are
        the same for any number. ``progress``: called as ``progress(done,
        total)`` with the pixels done, from the calling thread, at most ten
        times a second and once at the end; a true result (or an exception,
        which is then raised) stops the work, and :class:`CancelledError` is
        raised. The exact maps are made in one pass on the calling thread, and
        take neither.

        The GIL is released while the library works. Raises
        :class:`VelmarError` (status ``VELMAR_ERROR_IMAGE_SIZE``) for a
        correction whose image has no pixels, TypeError for an ``exact`` that
        is not a bool, ``threads`` that is not a whole number or a
        ``progress`` that is not callable, ValueError for ``threads`` outside 0
        to 2**32 - 1.
        """
        _check_flag("exact", exact)
        bridge = _ProgressBridge("remap_maps()", progress)
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
            raise TypeError("remap_maps() takes threads as a whole number")
        if not 0 <= int(threads) <= 0xFFFFFFFF:
            raise ValueError("remap_maps() takes threads from 0 to 2**32 - 1")
        params = self.parameters
        if params.width <= 0 or params.height <= 0:
            raise _errors.VelmarError(
                _native.VELMAR_ERROR_IMAGE_SIZE,
                f"remap_maps() needs an image with pixels; this correction's is "
                f"{params.width} x {params.height}")
        map_x = np.empty((params.height, params.width), np.float32)
        map_y = np.empty_like(map_x)
        if exact:
            _errors.check(_native.remap_maps_exact(self._handle, map_x.ctypes.data, map_y.ctypes.data,
                                                   map_x.size))
            return map_x, map_y
        options = _native.velmar_maps_options()
        options.struct_size = ctypes.sizeof(options)
        options.threads = int(threads)
        if bridge.callback is not None:
            options.progress = bridge.callback
        status = _native.remap_maps_with(self._handle, map_x.ctypes.data, map_y.ctypes.data, map_x.size,
                                         ctypes.byref(options))
        bridge.finish()
        _errors.check(status)
        return map_x, map_y

    def fit(self, pairs: npt.ArrayLike, stages: Stage, *, robust: bool = False,
            allow_uncertain: bool = False,
            progress: Optional[Progress] = None) -> Tuple["Correction", FitResult]:
        """Fits ``stages`` to measured pairs, starting from this correction's values.

        ``pairs``: an array of shape (N, 4), each row a point of the image
        (integers) and where the correction should put it (sub-pixel): x, y,
        target x, target y. ``stages``: the :class:`Stage` bits to fit, such as
        ``Stage.ROTATION | Stage.SPHERICAL``. The image size, projection
        distance, shear and scale are kept; the result is never worse in RMS
        than the start with the stages left out switched off. Deterministic.
        Returns a new correction with the fitted values and a
        :class:`FitResult`; this one stays as it is.

        The result says how well the pairs determine the fit (standard
        deviations, the largest position uncertainty over the image, the
        coverage, outliers); where they determine it poorly,
        :class:`FitUncertainError` is raised, carrying that result, unless
        ``allow_uncertain``. ``robust`` leaves out pairs beyond 5 residual
        scales and fits again (``outliers`` names them). ``progress(done,
        total)`` is called from the calling thread a few times a second and
        once at the end; a true result cancels (:class:`CancelledError`), and
        an exception raised in it cancels too and is raised again.

        Raises TypeError for pairs that are not numbers, ``stages`` that is not
        a :class:`Stage`, ``robust`` or ``allow_uncertain`` that is not a bool,
        or a ``progress`` that is not callable; ValueError for pairs of another
        shape, or x or y not of integer value; :class:`OutOfRangeError` (a
        ValueError and an OverflowError) for x or y beyond the 32-bit range;
        :class:`VelmarError` (status ``VELMAR_ERROR_FIT_INPUT``) where the
        pairs allow no fit (an image without pixels, no stage chosen, too few
        pairs, a target not finite, all targets equal, one point with two
        targets, a point outside the image); and :class:`NotAvailableError`
        where the library was built without fitting.
        """
        array = np.asarray(pairs)
        if array.dtype.kind not in "iuf":
            raise TypeError(f"fit() takes pairs of numbers, not {array.dtype}")
        if array.ndim != 2 or array.shape[1] != 4:
            raise ValueError(f"fit() takes pairs of the shape (N, 4): x, y, target x, target y; "
                             f"not {array.shape}")
        if not isinstance(stages, Stage):
            raise TypeError(f"fit() takes stages as velmar.Stage (such as Stage.ROTATION | "
                            f"Stage.KEYSTONE), not {type(stages).__name__}")
        if stages == Stage.NONE:
            # The library's refusal of this case speaks of the pairs.
            raise _errors.VelmarError(_native.VELMAR_ERROR_FIT_INPUT,
                                      "fit() needs a stage to fit: stages is Stage.NONE")
        _check_flag("robust", robust)
        _check_flag("allow_uncertain", allow_uncertain)
        bridge = _ProgressBridge("fit()", progress)
        points = array[:, :2]
        if points.dtype.kind == "f":
            if not np.all(points == np.trunc(points)):
                raise ValueError("the points of the pairs (x, y) must be integers")
            # Checked before the conversion: a float beyond int64 (or an
            # infinity) has no integer value to convert to.
            inside = (points >= INT32_MIN) & (points <= INT32_MAX)
            if not np.all(inside):
                index = int(np.flatnonzero(~inside.all(axis=1))[0])
                x, y = points[index]
                raise _errors.OutOfRangeError(f"point {index} ({x:g}, {y:g}) is outside the 32-bit range "
                                    f"[{INT32_MIN}, {INT32_MAX}]")
            points = points.astype(np.int64)
        points = _points.as_points(points)
        c_pairs = np.empty(len(array), np.dtype([("x", np.int32), ("y", np.int32),
                                                 ("target_x", np.float64),
                                                 ("target_y", np.float64)], align=True))
        assert c_pairs.itemsize == ctypes.sizeof(_native.velmar_pair)
        c_pairs["x"], c_pairs["y"] = points[:, 0], points[:, 1]
        c_pairs["target_x"], c_pairs["target_y"] = array[:, 2], array[:, 3]
        fitted = Correction(self.parameters)
        result = _native.new(_native.velmar_fit_result)
        options = _native.new(_native.velmar_fit_options)
        options.stages = int(stages.value)
        options.flags = ((_native.VELMAR_FIT_ROBUST if robust else 0) |
                         (_native.VELMAR_FIT_ALLOW_UNCERTAIN if allow_uncertain else 0))
        outliers = (ctypes.c_size_t * max(1, len(c_pairs)))()
        residuals = (ctypes.c_double * max(1, len(c_pairs)))()
        options.outliers = ctypes.cast(outliers, ctypes.POINTER(ctypes.c_size_t))
        options.outlier_capacity = len(c_pairs)
        options.residuals = ctypes.cast(residuals, ctypes.POINTER(ctypes.c_double))
        if bridge.callback is not None:
            options.progress = bridge.callback
        status = _native.fit_with(fitted._handle, c_pairs.ctypes.data if len(c_pairs) else None,
                                  len(c_pairs), ctypes.byref(options), ctypes.byref(result))
        bridge.finish()
        if status not in (_native.VELMAR_OK, _native.VELMAR_ERROR_FIT_UNCERTAIN):
            _errors.check(status)
        count = min(int(result.outlier_count), len(c_pairs))
        report = FitResult(result.rms, result.max, result.rms_before, result.max_before,
                           result.evaluations, result.std_angle, result.std_radius,
                           tuple(result.std_keystone), result.position_uncertainty_max,
                           (result.uncertain_x, result.uncertain_y), result.residual_scale,
                           result.coverage, tuple(int(outliers[i]) for i in range(count)),
                           tuple(residuals[i] for i in range(len(c_pairs))),
                           bool(result.warnings & _native.VELMAR_FIT_WARNING_UNCERTAIN),
                           result.message.decode("utf-8", "replace"),
                           tuple(name for bit, name in _FIT_VALUES if result.poorly_determined & bit),
                           tuple(name for bit, name in _FIT_WARNINGS if result.warnings & bit))
        if status == _native.VELMAR_ERROR_FIT_UNCERTAIN:
            raise _errors.FitUncertainError(status, report.message, report)
        return fitted, report

    # The handle has one owner, which releases it: a copy that took the
    # handle along would outlive it. A correction never changes, so a copy is
    # the correction itself.
    def __copy__(self) -> "Correction":
        return self

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Correction":
        return self

    # A handle means nothing in another process: a pickle holds the values,
    # from which the other side makes its own handle. The starting state is
    # the one correction that values do not make (its keystone stage is off).
    def __reduce__(self) -> Tuple[Callable[..., "Correction"], Tuple[Parameters, ...]]:
        if Stage.KEYSTONE in self.derived.stages:
            return Correction, (self.parameters,)
        return Correction, ()

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Correction):
            return NotImplemented
        return self is other or self._identity() == other._identity()

    def __hash__(self) -> int:
        return hash(self._identity())

    def __repr__(self) -> str:
        params = self.parameters
        stages = self.derived.stages
        names = "|".join(str(s.name).lower() for s in (type(stages).ROTATION, type(stages).SPHERICAL,
                                                    type(stages).KEYSTONE) if s in stages) or "none"
        source = f" from {self._filename!r}" if self._filename is not None else ""
        return f"<velmar.Correction{source}: {params.width} x {params.height}, stages {names}>"


def load(path: PathArg, *, strict: bool = False) -> Correction:
    """Loads the parameter file at ``path``: :meth:`Correction.load`."""
    return Correction._load(path, strict, 3)
