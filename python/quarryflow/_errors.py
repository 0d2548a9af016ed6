"""The errors the plug-in raises."""

from __future__ import annotations

import builtins
import errno
import os
from typing import Any


class Error(RuntimeError):
    """A host error from the plug-in.

    ``identifier`` names the error (for example
    ``"ZORBEL:read:readCancelled"``) and ``message`` says what happened,
    both exactly as the plug-in gave them; ``filename`` is the file it
    concerns (``None`` for an error of the plug-in itself).
    """

    identifier: str
    message: str
    filename: str | None

    def __init__(
        self, identifier: str, message: str, filename: str | None = None
    ) -> None:
        super().__init__(identifier, message)
        self.identifier = identifier
        self.message = message
        self.filename = filename

    def __str__(self) -> str:
        text = f"{self.message} ({self.identifier})"
        return text if self.filename is None else f"{text}: {self.filename!r}"

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (self.identifier, self.message, self.filename))


class FileNotFoundError(Error, builtins.FileNotFoundError):
    """The file to open does not exist: an :class:`Error` with the plug-in's
    identifier and message, and a ``FileNotFoundError`` with ``errno``
    ``ENOENT`` and ``filename``, so that ``except FileNotFoundError`` catches
    it as it catches Python's own."""

    def __init__(
        self, identifier: str, message: str, filename: str | None = None
    ) -> None:
        super().__init__(identifier, message, filename)
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)


# Shown and pickled under the package's public names.
Error.__module__ = "quarryflow"
FileNotFoundError.__module__ = "quarryflow"
