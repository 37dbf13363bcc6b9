"""The values that cross the C interface, as Python types."""
from __future__ import annotations

import enum
import math
import numbers
import operator
import struct
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _native
from ._errors import OutOfRangeError

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

_INTEGER_FIELDS = (
    "width", "height", "sphere_radius", "projection_distance",
    "keystone_ax", "keystone_ay", "keystone_bx", "keystone_by", "keystone_cx", "keystone_cy",
)
REAL_FIELDS = ("rotation", "shear_x", "shear_y", "scale_x", "scale_y")


@dataclass(frozen=True)
class Parameters:
    """The fifteen parameters of a parameter file, in the order it is read.

    The defaults are the library's starting values. Integers are 32-bit
    signed; the five reals are held in single precision by the library, so
    the values read back from a :class:`Correction` are the nearest
    single-precision values of those given. The keystone points are in the
    frame centred on the image (x to the right, y downward).
    """

    width: int = 0
    """Image width, pixels."""
    height: int = 0
    """Image height, pixels."""
    rotation: float = 0.0
    """Rotation angle in degrees, positive turns clockwise on the image; 0 switches the rotation off."""
    sphere_radius: int = 0
    """Radius of the distortion sphere, pixels; 0 switches the spherical stage off."""
    projection_distance: int = 0
    """Distance from the projection point to the projection plane, pixels."""
    keystone_ax: int = 0
    keystone_ay: int = 0
    keystone_bx: int = 0
    keystone_by: int = 0
    keystone_cx: int = 0
    keystone_cy: int = 0
    shear_x: float = 0.0
    """Stored; no stage uses it."""
    shear_y: float = 0.0
    """Stored; no stage uses it."""
    scale_x: float = 1.0
    """Stored; no stage uses it."""
    scale_y: float = 1.0
    """Stored; no stage uses it."""

    @property
    def keystone(self) -> Tuple[Tuple[int, int], Tuple[int, int], Tuple[int, int]]:
        """The keystone points A, B and C as ((Ax, Ay), (Bx, By), (Cx, Cy))."""
        return ((self.keystone_ax, self.keystone_ay), (self.keystone_bx, self.keystone_by),
                (self.keystone_cx, self.keystone_cy))

    def to_c(self) -> _native.velmar_parameters:
        """The C struct of these values.

        Raises TypeError for a value of the wrong type, OutOfRangeError (a
        ValueError and an OverflowError) for an integer beyond the 32-bit
        range or a real beyond single precision.
        """
        params = _native.new(_native.velmar_parameters)
        for name in _INTEGER_FIELDS:
            value = getattr(self, name)
            if isinstance(value, bool):
                raise TypeError(f"{name} must be an integer, not bool")
            try:
                number = operator.index(value)
            except TypeError:
                raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
            if not INT32_MIN <= number <= INT32_MAX:
                raise OutOfRangeError(f"{name} {number} is outside the 32-bit range "
                                    f"[{INT32_MIN}, {INT32_MAX}]")
            if name.startswith("keystone_"):
                params.keystone[_INTEGER_FIELDS.index(name) - 4] = number
            else:
                setattr(params, name, number)
        for name in REAL_FIELDS:
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
            setattr(params, name, _single(name, float(value)))
        return params

    @classmethod
    def from_c(cls, params: _native.velmar_parameters) -> "Parameters":
        ax, ay, bx, by, cx, cy = params.keystone
        return cls(width=params.width, height=params.height, rotation=params.rotation,
                   sphere_radius=params.sphere_radius, projection_distance=params.projection_distance,
                   keystone_ax=ax, keystone_ay=ay, keystone_bx=bx, keystone_by=by, keystone_cx=cx,
                   keystone_cy=cy, shear_x=params.shear_x, shear_y=params.shear_y,
                   scale_x=params.scale_x, scale_y=params.scale_y)


def _single(name: str, value: float) -> float:
    # A finite value that single precision cannot hold would silently become
    # an infinity in the C struct.
    single = float(struct.unpack("f", struct.pack("f", value))[0])
    if math.isinf(single) and math.isfinite(value):
        raise OutOfRangeError(f"{name} {value!r} is beyond the single-precision range")
    return single


class Stage(enum.Flag):
    """The stages of the correction chain, as bits (``Stage.ROTATION in stages``)."""

    NONE = 0
    ROTATION = 1
    SPHERICAL = 2
    KEYSTONE = 4


class InverseStatus(enum.IntEnum):
    """What :meth:`Correction.invert` found for a point."""

    OK = 0
    """A raw point that maps within 1e-6 pixels of the target."""
    NO_INVERSE = 12
    """No raw point maps to the target; the point is NaN."""
    IMPRECISE = 13
    """The best raw point found, which maps farther than 1e-6 pixels from the target."""


@dataclass(frozen=True)
class FitResult:
    """How well a fit (:meth:`Correction.fit`) meets its pairs, in pixels."""

    rms: float
    """The root mean square of the residuals with the fitted values."""
    max: float
    """The largest residual with the fitted values."""
    rms_before: float
    """The same with the starting values, the stages left out switched off."""
    max_before: float
    evaluations: int
    """The configurations the search corrected the pairs with."""
    std_angle: float = float("nan")
    """One standard deviation of the fitted angle in degrees; NaN where the
    rotation was not fitted, infinity where the pairs do not determine it."""
    std_radius: float = float("nan")
    """The same for the sphere radius (infinity for a fit without a sphere)."""
    std_keystone: Tuple[float, ...] = ()
    """The same for Ax, Ay, Bx, By, Cx, Cy, each point along its direction
    from the centre."""
    position_uncertainty_max: float = 0.0
    """The largest standard deviation of a corrected position over the image."""
    uncertain_at: Tuple[int, int] = (0, 0)
    """Where in the image (screen frame) it is largest."""
    residual_scale: float = 0.0
    """Per coordinate, robust (median based), at least 1/sqrt(12) px."""
    coverage: float = 1.0
    """The share of the image inside the convex hull of the pairs."""
    outliers: Tuple[int, ...] = ()
    """Row indices of the pairs beyond 4 residual scales (robust: left out,
    beyond 5), the largest residual first."""
    residuals: Tuple[float, ...] = ()
    """The residual of every pair under the fitted values."""
    uncertain: bool = False
    """The pairs determine the fit poorly (allowed with ``allow_uncertain``)."""
    message: str = ""
    """Why the fit is uncertain, one line; empty when it is not."""
    poorly_determined: Tuple[str, ...] = ()
    """Where the fit is uncertain, the values the pairs determine poorly, named as
    ``message`` names them: "angle", "radius", "keystone plane height",
    "keystone tilt left to right", "keystone tilt top to bottom"."""
    warnings: Tuple[str, ...] = ()
    """The fit's warnings, with the codes of ``velmar fit --json``: "uncertain"
    (allowed with ``allow_uncertain``, or the refused fit's), "coverage" (the
    pairs cover less than half the image), "outliers" (listed, or left out)."""


Point3 = Tuple[float, float, float]


@dataclass(frozen=True)
class Derived:
    """What the library derives from the parameters."""

    stages: Stage
    """The stages that run."""
    centre: Tuple[int, int]
    """The image centre in the screen frame, (width / 2, height / 2) truncated."""
    half_diagonal: float
    """Half the image diagonal, sqrt(width² + height²) / 2."""
    plane_points: Tuple[Point3, Point3, Point3]
    """The keystone points A, B and C lifted onto the keystone plane: (x, y, z) each, single precision."""
    plane_normal: Point3
    """The keystone plane's normal (C − A) × (B − A), single precision."""
    keystone_factors: Optional[Tuple[float, float]]
    """The least and greatest keystone scale factor D / (D − h) over the image's pixels, in double
    precision; None when there is no finite range (the stage off, no plane, the plane reaching the
    projection point, an image without pixels)."""

    @classmethod
    def from_c(cls, derived: _native.velmar_derived) -> "Derived":
        points = tuple(tuple(float(v) for v in derived.plane_points[i]) for i in range(3))
        return cls(Stage(derived.stages & 7), (derived.centre_x, derived.centre_y),
                   derived.half_diagonal, points,  # type: ignore[arg-type]
                   tuple(float(v) for v in derived.plane_normal),  # type: ignore[arg-type]
                   None if derived.keystone_factor_min == 0.0 and derived.keystone_factor_max == 0.0
                   else (derived.keystone_factor_min, derived.keystone_factor_max))


class Encoding(enum.IntEnum):
    """The encoding in which a parameter file was found to be saved."""

    NONE = -1
    """No file was loaded."""
    GBK = 0
    UTF8 = 1
    UTF8_BOM = 2
    UTF16LE = 3
    UTF16BE = 4
    UTF16LE_NO_MARK = 5
    """UTF-16LE without a byte-order mark, told by its first character."""
    UTF16BE_NO_MARK = 6


class KeyStatus(enum.IntEnum):
    """What loading found for a key."""

    READ = 0
    MISSING = 1
    """The section or the key is not in the file."""
    UNPARSABLE = 2
    """Found, but not a value of its type."""


@dataclass(frozen=True)
class Key:
    """One of the fifteen keys, as loading found it."""

    section: str
    key: str
    status: KeyStatus
    line: int
    """The 1-based line of the key; 0 when missing."""
    is_integer: bool
    """True for an integer key, False for a real one."""
    text: Optional[str]
    """The value text as stored; None when missing."""


@dataclass(frozen=True)
class Duplicate:
    """A key given more than once in its section, or a repeated section (``key`` None).

    The first one counts; the others are ignored.
    """

    section: str
    key: Optional[str]
    first_line: int
    """The line of the one that counts."""
    repeat_line: int
    """The line of the first ignored one."""
    count: int
    """Occurrences in all, 2 or more."""
    ignored_keys: int
    """For a repeated section: the key lines under its repeats; 0 for a key."""


@dataclass(frozen=True)
class UnknownKey:
    """A key that the library does not read in its section ("" for a key before the first section)."""

    section: str
    key: str
    line: int
    suggestion: Optional[str]
    """The library's key it is probably meant to be, or None."""
    suggestion_section: Optional[str]
    """The section of that key, or None."""


@dataclass(frozen=True)
class ParameterWarning:
    """A configuration that leaves points without a defined result, or a file that other readers may not take."""

    code: int
    name: str
    """A stable name, such as ``"keystone-collinear"``."""
    message: str
    """One English sentence."""


@dataclass(frozen=True)
class Diagnostics:
    """What the last load of a parameter file found.

    A correction made from values has no keys, duplicates or unknown keys
    (``encoding`` is ``Encoding.NONE``); its warnings are those of its values.
    """

    encoding: Encoding
    encoding_name: Optional[str]
    """Such as ``"UTF-8 with a byte-order mark"``; None when no file was loaded."""
    keys: Tuple[Key, ...]
    duplicates: Tuple[Duplicate, ...]
    unknown_keys: Tuple[UnknownKey, ...]
    warnings: Tuple[ParameterWarning, ...]

    @property
    def problems(self) -> Tuple[Key, ...]:
        """The keys that are missing or do not parse."""
        return tuple(key for key in self.keys if key.status != KeyStatus.READ)

    @property
    def problem_count(self) -> int:
        """Everything a strict load refuses a file for: the keys missing or not parsed, the
        keys and sections given twice, the unknown keys and the warnings."""
        return (len(self.problems) + len(self.duplicates) + len(self.unknown_keys)
                + len(self.warnings))


def text(value: Optional[bytes]) -> Optional[str]:
    # Lossless: velmar._check escapes for the terminal the bytes the library gave.
    return None if value is None else value.decode("utf-8", "surrogateescape")


__all__ = [
    "Parameters", "Stage", "Derived", "Encoding", "KeyStatus", "Key", "Duplicate", "UnknownKey",
    "ParameterWarning", "Diagnostics", "InverseStatus", "FitResult",
]
