"""PosClient: a POS's side of the link, over TCP (TSM500) or a serial line (TSM2xx, with pyserial)."""

from __future__ import annotations

import itertools
import socket
import time
from types import TracebackType
from typing import Protocol

from .errors import BadCheckValue, ConnectionClosed, ConnectionReset, ReplyTimeout
from .framing import Reply, ReplyReader, check_value, frame_serial, frame_tcp, make_reply


class _Channel(Protocol):
    def write(self, data: bytes) -> None: ...

    def read(self, deadline: float) -> bytes: ...  # b"" when closed; raises TimeoutError at the deadline

    def close(self) -> None: ...


class _SocketChannel:
    def __init__(self, sock: socket.socket) -> None:
        self.sock = sock

    def write(self, data: bytes) -> None:
        self.sock.sendall(data)

    def read(self, deadline: float) -> bytes:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError
        self.sock.settimeout(left)
        try:
            return self.sock.recv(65536)
        except socket.timeout as e:
            raise TimeoutError from e

    def close(self) -> None:
        self.sock.close()


class _SerialChannel:
    def __init__(self, device: str, baud: int) -> None:
        try:
            import serial  # type: ignore[import]  # pyserial (Debian package python3-serial)
        except ImportError as e:
            raise RuntimeError("the serial line needs pyserial (Debian package python3-serial)") from e
        self.port = serial.Serial(device, baudrate=baud, bytesize=8, parity="N", stopbits=1, timeout=0.05)

    def write(self, data: bytes) -> None:
        self.port.write(data)
        self.port.flush()

    def read(self, deadline: float) -> bytes:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError
            self.port.timeout = min(left, 0.05)
            waiting = max(1, self.port.in_waiting)
            data: bytes = self.port.read(waiting)
            if data:
                return data

    def close(self) -> None:
        self.port.close()


class PosClient:
    """A POS connection to a zub6 module: frames commands, reads replies, checks their check values.

    Make one with :meth:`tcp` or :meth:`serial`; use it as a context manager to close it. One command at
    a time: :meth:`send` writes a command and returns its :class:`Reply`, or raises

    - :class:`ReplyTimeout` when no whole reply arrives within ``timeout`` seconds (connection still open),
    - :class:`ConnectionClosed` when the module closes the connection first (with the bytes that came),
    - :class:`ConnectionReset` when the connection is reset,
    - :class:`BadCheckValue` when a whole reply arrives with a wrong check value.

    On TCP, mode 1 (the default) sends a four-byte tag with every command: the one given to ``send``, else
    the next of a counter (``00000001``, ``00000002``, ...); the reply carries it back (``Reply.tag``).
    """

    def __init__(self, channel: _Channel, tcp: bool, mode: int, timeout: float) -> None:
        self._channel = channel
        self._reader = ReplyReader(tcp)
        self._tcp = tcp
        self.mode = mode
        self.timeout = timeout
        self._tags = itertools.count(1)

    @classmethod
    def tcp(cls, host: str = "127.0.0.1", port: int = 5100, *, mode: int = 1, timeout: float = 10.0) -> PosClient:
        """Connects over TCP (TSM500 framing, ``mode`` 0 or 1); ``timeout`` in seconds per reply."""
        if mode not in (0, 1):
            raise ValueError(f"mode must be 0 or 1, not {mode}")
        sock = socket.create_connection((host, port), timeout=timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return cls(_SocketChannel(sock), True, mode, timeout)

    @classmethod
    def serial(cls, device: str, *, baud: int = 9600, timeout: float = 10.0) -> PosClient:
        """Opens a serial line (TSM2xx framing: text, check value, CR) at ``baud``, 8-N-1."""
        return cls(_SerialChannel(device, baud), False, 0, timeout)

    def __enter__(self) -> PosClient:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, tb: TracebackType | None
    ) -> None:
        self.close()

    def close(self) -> None:
        """Closes the connection."""
        self._channel.close()

    def frame(self, text: str, *, tag: bytes | None = None, check: str | None = None) -> bytes:
        """The bytes :meth:`send` writes for ``text`` (``check``: other check characters to send)."""
        if not self._tcp:
            return frame_serial(text, check)
        if self.mode == 0:
            return frame_tcp(text, 0, check=check)
        if tag is None:
            tag = next(self._tags).to_bytes(4, "big")
        return frame_tcp(text, 1, tag, check)

    def send(self, text: str, *, tag: bytes | str | None = None, check: str | None = None,
             timeout: float | None = None) -> Reply:
        """Sends one command (``"SM?QD"``) and returns its reply.

        ``tag``: four bytes, or eight hex digits, for the TCP header in mode 1. ``check``: check
        characters to send instead of the right ones. ``timeout``: seconds, instead of the client's.
        """
        if isinstance(tag, str):
            tag = bytes.fromhex(tag)
        self.send_raw(self.frame(text, tag=tag, check=check))
        return self.read_reply(timeout)

    def send_raw(self, data: bytes) -> None:
        """Writes bytes as they are (a request framed by hand, or garbage)."""
        try:
            self._channel.write(data)
        except ConnectionResetError as e:
            raise ConnectionReset("connection reset by the module while sending") from e
        except (BrokenPipeError, ConnectionAbortedError) as e:
            raise ConnectionClosed("the module closed the connection before the command was sent") from e

    def read_reply(self, timeout: float | None = None) -> Reply:
        """Reads the next reply (see :meth:`send` for what it raises)."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            whole = self._reader.take()
            if whole is not None:
                message, raw, mode, tag = whole
                reply, right = make_reply(message, raw, mode, tag)
                if not right:
                    raise BadCheckValue(
                        f"reply {reply.text!r} came with check value {reply.check}, not {check_value(reply.text)}",
                        reply, check_value(reply.text), reply.check)
                return reply
            try:
                data = self._channel.read(deadline)
            except TimeoutError as e:
                raise ReplyTimeout(
                    f"no whole reply within {self.timeout if timeout is None else timeout} s"
                    f" ({len(self._reader.buffer)} bytes came)", self._reader.buffer) from e
            except ConnectionResetError as e:
                raise ConnectionReset(
                    f"connection reset by the module ({len(self._reader.buffer)} bytes of the reply came)",
                    self._reader.buffer) from e
            if not data:
                raise ConnectionClosed(
                    f"the module closed the connection ({len(self._reader.buffer)} bytes of the reply came)",
                    self._reader.buffer)
            self._reader.feed(data)

