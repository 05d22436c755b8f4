"""Exceptions of the zub6 client: one class per way a POS exchange or a control request can fail."""

from __future__ import annotations


class Zub6Error(Exception):
    """Base class of every error this package raises."""


class PosError(Zub6Error):
    """A POS exchange that did not end with a whole reply with a correct check value."""


class ReplyTimeout(PosError):
    """No whole reply arrived within the time-out; the connection is still open.

    ``received`` holds the bytes of the reply that did arrive (empty when nothing did).
    """

    def __init__(self, message: str, received: bytes = b"") -> None:
        super().__init__(message)
        self.received = received


class ConnectionClosed(PosError):
    """The module closed the connection before the reply was complete.

    ``received`` holds the bytes that did arrive (a ``partial`` reply's first half, or nothing).
    """

    def __init__(self, message: str, received: bytes = b"") -> None:
        super().__init__(message)
        self.received = received


class ConnectionReset(PosError):
    """The connection was aborted with a reset ("connection reset by peer").

    ``received`` holds the bytes of the reply that did arrive before the reset.
    """

    def __init__(self, message: str, received: bytes = b"") -> None:
        super().__init__(message)
        self.received = received


class BadCheckValue(PosError):
    """A whole reply arrived, but its check value is not the one its text gives.

    ``reply`` is the reply as parsed (its text can still be read), ``expected`` the check value
    computed from the text and ``received`` the four characters that came.
    """

    def __init__(self, message: str, reply: object, expected: str, received: str) -> None:
        super().__init__(message)
        self.reply = reply
        self.expected = expected
        self.received = received


class ControlError(Zub6Error):
    """The control plane answered with an error status.

    ``status`` is the HTTP status, ``error`` the server's ``error`` text (or the body when it has none),
    ``file`` the settings file a 500 names, if any.
    """

    def __init__(self, status: int, error: str, file: str | None = None) -> None:
        super().__init__(f"{status}: {error}")
        self.status = status
        self.error = error
        self.file = file


class ControlUnreachable(Zub6Error):
    """The control plane could not be reached, or closed the connection without an answer."""


class ModuleError(Zub6Error):
    """A zub6 process that did not start, or stopped while it was needed.

    ``output`` is what it printed (standard output and error, interleaved), ``returncode`` its exit
    code when it has ended.
    """

    def __init__(self, message: str, output: str = "", returncode: int | None = None) -> None:
        super().__init__(message + (f"\n--- zub6 output ---\n{output}" if output else ""))
        self.output = output
        self.returncode = returncode
