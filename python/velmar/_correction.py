"""The correction object: a handle of the C interface."""
from __future__ import annotations

import ctypes
import os
import weakref
from typing import Any, Callable, Dict, List, NoReturn, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _errors, _native, _points
from ._values import (INT32_MAX, INT32_MIN, Derived, Diagnostics, Duplicate, Encoding, FitResult,
                      InverseStatus, Key, KeyStatus, ParameterWarning, Parameters, Stage,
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


class Correction:
    """A correction: the library's parameters and the chain of stages they switch on.

    ``Correction()`` is the library's starting state (a 0 × 0 image, no stage
    runs: every point stays where it is). ``Correction(parameters)`` with a
    :class:`Parameters`, or ``Correction(width=640, height=480, ...)`` with its
    fields as keyword arguments (the others keep their defaults), configures
    the correction from values as loading a file that gives them does, so the
    keystone stage runs. :meth:`load` reads a parameter file.

    A correction does not change once made, and any number of threads may use
    one at a time; ``copy.copy`` and ``copy.deepcopy`` give the correction
    itself, and pickling raises TypeError (pickle :attr:`parameters`
    instead). Its handle in the library is released when the object is
    garbage-collected.

    Raises TypeError or OverflowError for a parameter of the wrong type or
    beyond its range, and :class:`VelmarError` when the library fails.
    """

    __slots__ = ("_handle", "_finalizer", "_filename", "__weakref__")

    def __init__(self, parameters: Optional[Parameters] = None, /, **values: Any) -> None:
        if parameters is not None and values:
            raise TypeError("give either a Parameters or keyword arguments, not both")
        if parameters is not None and not isinstance(parameters, Parameters):
            raise TypeError(f"parameters must be velmar.Parameters, not {type(parameters).__name__}")
        if values:
            parameters = Parameters(**values)
        self._adopt(_new_handle(parameters), None)

    def _adopt(self, handle: int, filename: Optional[str]) -> None:
        self._handle = handle
        self._filename = filename
        self._finalizer = weakref.finalize(self, _release, handle)

    @classmethod
    def load(cls, path: PathArg, *, strict: bool = False) -> "Correction":
        """Loads the parameter file at ``path`` (``str`` or ``os.PathLike``).

        Loads as the library's ``ReadInitPara`` loads ``CorrectPara.ini``: a
        key that is missing or does not parse keeps the library's starting
        value, and :attr:`diagnostics` says which. With ``strict=True`` any
        missing or unparsable key, repeated or unknown key, or warning raises
        :class:`StrictLoadError` instead.

        Raises :class:`FileMissingError` (a ``FileNotFoundError``),
        :class:`FileIsFolderError` (an ``IsADirectoryError``),
        :class:`FileUnreadableError` (an ``OSError``), :class:`InvalidPathError`
        (a ``ValueError``) for a file name that is not UTF-8, and ValueError
        for a path with a null byte.
        """
        raw, name = _path_bytes(path)
        self = cls.__new__(cls)
        self._adopt(_new_handle(None), name)
        status = _native.load(self._handle, raw, _native.VELMAR_LOAD_STRICT if strict else 0)
        if status == _native.VELMAR_ERROR_STRICT:
            raise _errors.StrictLoadError(status, _errors.message_of(status), name, self.diagnostics)
        _errors.check(status, name)
        return self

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
        """Corrects points: an array of shape (N, 2), or one pair of shape (2,).

        ``points`` may have any integer dtype and any layout; the result is a
        new int32 array of the same shape (or ``out``: a C-contiguous, aligned
        int32 array of that shape, which may be ``points`` itself for a
        correction in place). Each point is corrected as the library's
        ``CoordCorrect`` corrects it, bit for bit. A native, aligned int32
        array in C order is read where it is; any other is converted once. The GIL is released while
        the library corrects.

        Raises ValueError for another shape or a non-integer dtype (floats are
        refused, not truncated), OverflowError for a coordinate beyond the
        32-bit range.
        """
        source = _points.as_points(points)
        target = _points.output_for(source, out)
        count = source.size // 2
        if count:
            _errors.check(_native.correct_array(self._handle, source.ctypes.data,
                                                target.ctypes.data, count))
        return target

    def correct_point(self, x: int, y: int) -> Tuple[int, int]:
        """Corrects one point, given as two integers in the 32-bit range, into a pair.

        Raises ValueError for a coordinate that is not an integer,
        OverflowError for one beyond the 32-bit range.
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
        points could map there, and ValueError or OverflowError as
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

        ``points``: real corrected points, an array of shape (N, 2) or (2,).
        Returns ``(raw, status)``: ``raw`` a float64 array of the same shape,
        ``status`` an int32 array of shape (N,) (or a 0-d array) of
        :class:`InverseStatus` values. Where no raw point maps to the target
        (not finite, on the keystone horizon), the status is ``NO_INVERSE``
        and the raw point NaN; ``IMPRECISE`` keeps the best point found.

        Raises ValueError for another shape or a dtype that is not a number.
        """
        array = np.asarray(points)
        if array.dtype.kind not in "iuf":
            raise ValueError(f"points must be numbers, not {array.dtype}")
        if not (array.ndim == 2 and array.shape[1] == 2) and array.shape != (2,):
            raise ValueError(f"points must have the shape (N, 2) or (2,), not {array.shape}")
        targets = array.astype(np.float64).reshape(-1, 2)
        raw = np.full(targets.shape, np.nan)
        status = np.empty(len(targets), np.int32)
        raw_x, raw_y = ctypes.c_double(), ctypes.c_double()
        for index, (x, y) in enumerate(targets.tolist()):
            code = _native.invert(self._handle, x, y, ctypes.byref(raw_x), ctypes.byref(raw_y))
            if code not in (_native.VELMAR_OK, _native.VELMAR_ERROR_IMPRECISE,
                            _native.VELMAR_ERROR_NO_INVERSE):
                _errors.check(code)
            if code != _native.VELMAR_ERROR_NO_INVERSE:
                raw[index] = raw_x.value, raw_y.value
            status[index] = code
        if array.ndim == 1:
            return raw.reshape(2), status.reshape(())
        return raw, status

    def remap_maps(self, *, threads: int = 0,
                   progress: Optional[Callable[[int, int], Any]] = None
                   ) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.float32]]:
        """The maps of ``cv2.remap`` that resample the raw image into the corrected one.

        Returns ``(map_x, map_y)``, two float32 arrays of shape (height,
        width): for the corrected pixel (x, y), ``map_x[y, x]`` and
        ``map_y[y, x]`` are :meth:`invert`'s raw point rounded to float, or -1
        and -1 where it has none. Use them as ``cv2.remap(raw, map_x, map_y,
        cv2.INTER_LINEAR)``. The GIL is released while the library works.

        ``threads``: how many threads compute them (0, the default: one per
        processor core; on Windows always one); the maps are the same for
        any number. ``progress``: called as ``progress(done, total)`` with
        the pixels done, from the calling thread, at most ten times a second
        and once at the end; a true result (or an exception, which is then
        raised) stops the work, and :class:`CancelledError` is raised.

        Raises :class:`VelmarError` (status ``VELMAR_ERROR_IMAGE_SIZE``) for
        an image without pixels, ``ValueError`` for threads outside 0 to
        2**32 - 1.
        """
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or \
                not 0 <= int(threads) <= 0xFFFFFFFF:
            raise ValueError("threads must be a whole number from 0 to 2**32 - 1")
        params = self.parameters
        if params.width <= 0 or params.height <= 0:
            _errors.check(_native.VELMAR_ERROR_IMAGE_SIZE)
        map_x = np.empty((params.height, params.width), np.float32)
        map_y = np.empty_like(map_x)
        options = _native.velmar_maps_options()
        options.struct_size = ctypes.sizeof(options)
        options.threads = int(threads)
        raised: List[BaseException] = []
        if progress is not None:
            user_progress = progress

            def report(_context: Any, done: int, total: int) -> int:
                try:
                    return 1 if user_progress(done, total) else 0
                except BaseException as error:  # raised again once the call has returned
                    raised.append(error)
                    return 1

            callback = _native.progress_fn(report)
            options.progress = callback
        status = _native.remap_maps_with(self._handle, map_x.ctypes.data, map_y.ctypes.data, map_x.size,
                                         ctypes.byref(options))
        if raised:
            raise raised[0]
        _errors.check(status)
        return map_x, map_y

    def fit(self, pairs: npt.ArrayLike, stages: Stage) -> Tuple["Correction", FitResult]:
        """Fits ``stages`` to measured pairs, starting from this correction's values.

        ``pairs``: an array of shape (N, 4), each row a point of the image
        (integers) and where the correction should put it (sub-pixel): x, y,
        target x, target y. The image size, projection distance, shear and
        scale are kept; the result is never worse in RMS than the start with
        the stages left out switched off. Deterministic. Returns a new
        correction with the fitted values and a :class:`FitResult`; this one
        stays as it is.

        Raises ValueError for another shape, or x or y not integers;
        OverflowError for x or y beyond the 32-bit range; :class:`VelmarError`
        (status ``VELMAR_ERROR_FIT_INPUT``) where the pairs allow no fit (an
        image without pixels, no stage chosen, too few pairs, a target not
        finite, all targets equal, one point with two targets); and
        :class:`NotAvailableError` where the library was built without
        fitting.
        """
        array = np.asarray(pairs)
        if array.ndim != 2 or array.shape[1] != 4:
            raise ValueError(f"pairs must have the shape (N, 4), not {array.shape}")
        if array.dtype.kind not in "iuf":
            raise ValueError(f"pairs must be numbers, not {array.dtype}")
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
                raise OverflowError(f"point {index} ({x:g}, {y:g}) is outside the 32-bit range "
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
        _errors.check(_native.fit(fitted._handle, c_pairs.ctypes.data if len(c_pairs) else None,
                                  len(c_pairs), int(Stage(stages).value), ctypes.byref(result)))
        return fitted, FitResult(result.rms, result.max, result.rms_before, result.max_before,
                                 result.evaluations)

    # The handle has one owner, which releases it: a copy that took the
    # handle along would outlive it. A correction never changes, so a copy is
    # the correction itself; and a handle means nothing in another process.
    def __copy__(self) -> "Correction":
        return self

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Correction":
        return self

    def __reduce__(self) -> NoReturn:
        raise TypeError("a velmar.Correction cannot be pickled: pickle its parameters "
                        "(velmar.Parameters) and make a Correction of them")

    def __repr__(self) -> str:
        params = self.parameters
        stages = self.derived.stages
        names = "|".join(str(s.name).lower() for s in (type(stages).ROTATION, type(stages).SPHERICAL,
                                                    type(stages).KEYSTONE) if s in stages) or "none"
        source = f" from {self._filename!r}" if self._filename is not None else ""
        return f"<velmar.Correction{source}: {params.width} x {params.height}, stages {names}>"


def load(path: PathArg, *, strict: bool = False) -> Correction:
    """Loads the parameter file at ``path``: :meth:`Correction.load`."""
    return Correction.load(path, strict=strict)
