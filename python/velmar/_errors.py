"""Exceptions raised for the statuses of the C interface."""
from __future__ import annotations

from typing import TYPE_CHECKING, Dict, Optional, Type

from . import _native

if TYPE_CHECKING:
    from ._values import Diagnostics, FitResult


class VelmarError(Exception):
    """A call of the C interface failed.

    ``status`` is the C interface's status code (``VELMAR_ERROR_...``),
    ``message`` its text for it (``velmar_status_message``), ``filename`` the
    file concerned, or ``None``. ``str()`` gives the message, followed by the
    file name where there is one.
    """

    def __init__(self, status: int, message: str, filename: Optional[str] = None) -> None:
        super().__init__(message)
        self.status = status
        self.message = message
        self.filename = filename

    def __str__(self) -> str:
        if self.filename is None:
            return self.message
        return f"{self.message}: {self.filename}"


class FileMissingError(VelmarError, FileNotFoundError):
    """The parameter file does not exist."""


class FileIsFolderError(VelmarError, IsADirectoryError):
    """The path names a folder, not a parameter file."""


class FileUnreadableError(VelmarError, OSError):
    """The file cannot be opened for another reason (permissions, a name the file system
    refuses) or cannot be read to its end."""


class InvalidPathError(VelmarError, ValueError):
    """The path is not valid UTF-8 (a file name of undecodable bytes)."""


class OutOfMemoryError(VelmarError, MemoryError):
    """The library ran out of memory; the object is as it was."""


class NotAvailableError(VelmarError, NotImplementedError):
    """The library in use was built without the call (fitting, in the MSVC-ABI build)."""


class CancelledError(VelmarError):
    """A progress callback asked the call to stop; the object is as it was."""


class FitUncertainError(VelmarError):
    """The pairs determine the fit poorly: some combination of the fitted
    values is undetermined, or the corrected position somewhere in the image
    is uncertain beyond the bound (2 px, one standard deviation).

    ``result`` is the :class:`FitResult` of the refused fit (its standard
    deviations and ``message`` say why); ``allow_uncertain=True`` accepts it.
    """

    def __init__(self, status: int, message: str, result: "FitResult") -> None:
        super().__init__(status, message, None)
        self.result = result


class StrictLoadError(VelmarError):
    """A strict load refused the file.

    ``message`` (and ``str()``) names the first problem with its line, as
    ``velmar_load_message`` gives it; ``diagnostics`` describes the refused
    file: which keys are missing or do not parse, repeated and unknown keys,
    and the warnings.
    """

    def __init__(self, status: int, message: str, filename: Optional[str],
                 diagnostics: "Diagnostics") -> None:
        super().__init__(status, message, filename)
        self.diagnostics = diagnostics


class OutOfRangeError(ValueError, OverflowError):
    """A value beyond the range of its type in the library: an integer beyond the 32-bit
    range, a real beyond single precision.

    A ValueError, as every wrong value is, and an OverflowError, as Python's
    own conversions of such values are.
    """


class LoadWarning(UserWarning):
    """A lenient load (``strict=False``) took a file with problems: keys missing or not
    parsed, keys or sections given twice, unknown keys, or warnings.

    Issued once per load with ``warnings.warn``; its text names the first
    problem with its line and the number of problems. ``warnings.simplefilter
    ("error", velmar.LoadWarning)`` turns it into an exception, and
    ``velmar.load(path, strict=True)`` refuses such a file instead.
    """


_BY_STATUS: Dict[int, Type[VelmarError]] = {
    _native.VELMAR_ERROR_FILE_MISSING: FileMissingError,
    _native.VELMAR_ERROR_FILE_IS_FOLDER: FileIsFolderError,
    _native.VELMAR_ERROR_FILE_UNREADABLE: FileUnreadableError,
    _native.VELMAR_ERROR_INVALID_PATH: InvalidPathError,
    _native.VELMAR_ERROR_OUT_OF_MEMORY: OutOfMemoryError,
    _native.VELMAR_ERROR_NOT_AVAILABLE: NotAvailableError,
    _native.VELMAR_ERROR_CANCELLED: CancelledError,
}


def message_of(status: int) -> str:
    message: bytes = _native.status_message(status)
    return message.decode("utf-8", "replace")


def error_for(status: int, filename: Optional[str] = None) -> VelmarError:
    """The exception for a failed call's status."""
    return _BY_STATUS.get(status, VelmarError)(status, message_of(status), filename)


def check(status: int, filename: Optional[str] = None) -> None:
    if status != _native.VELMAR_OK:
        raise error_for(status, filename)
