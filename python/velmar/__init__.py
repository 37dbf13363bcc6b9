"""Velmar: correction of image point coordinates for geometric distortion.

A binding of the library's C interface (``libvelmarc``)::

    import numpy as np
    import velmar

    correction = velmar.load("CorrectPara.ini")
    corrected = correction.correct(np.array([[420, 240], [0, 0]]))

Points are corrected bit for bit as the library's ``CVelmar::CoordCorrect``
corrects them. ``python -m velmar check FILE`` reports on a parameter file.
"""
from __future__ import annotations

from . import _native
from ._correction import Correction, PathArg, load
from ._errors import (CancelledError, FileIsFolderError, FileMissingError, FileUnreadableError,
                      FitUncertainError, InvalidPathError, LoadWarning, NotAvailableError,
                      OutOfMemoryError, OutOfRangeError, StrictLoadError, VelmarError)
from ._values import (Derived, Diagnostics, Duplicate, Encoding, FitResult, InverseStatus, Key,
                      KeyStatus, ParameterWarning, Parameters, Stage, UnknownKey)

__version__: str = _native.version().decode("ascii")
"""The version of the library in use, as its ``velmar_version`` gives it."""

LIBRARY_PATH: str = _native.LIBRARY_PATH
"""The file of the C library that the package calls."""

__all__ = [
    "Correction", "load", "PathArg", "Parameters", "Derived", "Stage", "Diagnostics", "Encoding",
    "Key", "KeyStatus", "Duplicate", "UnknownKey", "ParameterWarning", "VelmarError",
    "FileMissingError", "FileIsFolderError", "FileUnreadableError", "InvalidPathError",
    "OutOfMemoryError", "StrictLoadError", "CancelledError", "FitUncertainError", "NotAvailableError",
    "OutOfRangeError", "LoadWarning", "InverseStatus", "FitResult", "LIBRARY_PATH", "__version__",
]
