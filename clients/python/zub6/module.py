"""Module: a zub6 process started headless for a test, on ports the system picks, and stopped again."""

from __future__ import annotations

import collections
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from collections.abc import Sequence
from types import TracebackType

from .control import Control
from .errors import ControlError, ControlUnreachable, ModuleError
from .pos import PosClient

_CONTROL_LINE = re.compile(r"^Control: (http://\S+)$")
_LINK_LINE = re.compile(r"^Link: TSM500 on TCP (\S+|all local addresses) port (\d+)$")


class Module:
    """A zub6 process: headless, the conditions accepted, TSM500 over TCP on 127.0.0.1, control plane on.

    ``binary``: the zub6 to run (default: ``zub6`` on ``PATH``). ``directory``: its folder (created when
    missing; default: a new temporary folder, removed by :meth:`stop`). ``flags``: more command-line flags
    (``["--module-type", "manufacturing"]``). ``serial_port``: run on this serial line instead of TCP.
    Ports are 0, so the system picks free ones; the real ones are read from the ``Control:`` and ``Link:``
    lines the module prints. :meth:`start` returns once ``/health`` says ready.

    Everything the module prints (standard output and error) is kept, the last ``keep_lines`` lines:
    :attr:`output`, and :meth:`output_since` for what came after a mark.
    """

    def __init__(self, binary: str | None = None, directory: str | None = None, flags: Sequence[str] = (),
                 *, serial_port: str | None = None, token: str | None = None, start_timeout: float = 20.0,
                 stop_timeout: float = 10.0, keep_lines: int = 5000) -> None:
        self.binary = binary or shutil.which("zub6") or "zub6"
        self.flags = list(flags)
        self.serial_port = serial_port
        self.token = token
        self.start_timeout = start_timeout
        self.stop_timeout = stop_timeout
        self._given_directory = directory
        self.directory = directory or ""
        self._temporary: tempfile.TemporaryDirectory[str] | None = None
        self._process: subprocess.Popen[bytes] | None = None
        self._lines: collections.deque[str] = collections.deque(maxlen=keep_lines)
        self._line_count = 0
        self._lock = threading.Condition()
        self._reader: threading.Thread | None = None
        self._control: Control | None = None
        self.host = "127.0.0.1"
        self.port = 0
        self.returncode: int | None = None

    # --- life ---

    def command(self) -> list[str]:
        """The command line :meth:`start` runs."""
        link = (["--protocol", "serial", "--serial-port", self.serial_port] if self.serial_port else
                ["--protocol", "tcp", "--tcp-port", "0", "--listen-address", "127.0.0.1"])
        token = ["--control-token", self.token] if self.token else []
        return [self.binary, "--headless", "--dir", self.directory, "--accept-conditions", *link,
                "--control-port", "0", *token, *self.flags]

    def start(self) -> Module:
        """Starts the process and waits until ``/health`` answers ready; raises :class:`ModuleError` if not."""
        if self._process is not None:
            raise RuntimeError("the module is already started")
        if not self._given_directory:
            self._temporary = tempfile.TemporaryDirectory(prefix="zub6-")
            self.directory = self._temporary.name
        self.returncode = None
        try:
            self._process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as e:
            self._cleanup_directory()
            raise ModuleError(f"cannot run {self.binary}: {e}") from e
        self._reader = threading.Thread(target=self._read_output, name="zub6-output", daemon=True)
        self._reader.start()
        try:
            self._wait_ready()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_ready(self) -> None:
        deadline = time.monotonic() + self.start_timeout
        url = None
        while url is None or (not self.serial_port and not self.port):
            with self._lock:
                for line in self._lines:
                    if (m := _CONTROL_LINE.match(line)) is not None:
                        url = m.group(1)
                    elif (m := _LINK_LINE.match(line)) is not None:
                        self.port = int(m.group(2))
                if url is not None and (self.serial_port or self.port):
                    break
                if self._process is not None and self._process.poll() is not None and not self._reading():
                    self._failed(f"{self.binary} ended with exit code {self._process.returncode} before it was ready")
                if time.monotonic() > deadline:
                    self._failed(f"{self.binary} printed no Control: and Link: lines within {self.start_timeout} s")
                self._lock.wait(0.05)
        self._control = Control(url, token=self.token, timeout=10.0)
        while True:
            try:
                health = self._control.health()
                if health.get("ready"):
                    self.port = int(health.get("link", {}).get("port") or self.port)
                    return
            except (ControlUnreachable, ControlError):
                pass
            if self._process is not None and self._process.poll() is not None:
                self._failed(f"{self.binary} ended with exit code {self._process.returncode} before it was ready")
            if time.monotonic() > deadline:
                self._failed(f"{self.binary} was not ready (/health) within {self.start_timeout} s")
            time.sleep(0.02)

    def _failed(self, why: str) -> None:
        process = self._process
        if process is not None and process.poll() is None:
            self._terminate(process)
        if self._reader is not None:
            self._reader.join(2)
        raise ModuleError(why, self.output, None if process is None else process.returncode)

    def _reading(self) -> bool:
        return self._reader is not None and self._reader.is_alive()

    def _read_output(self) -> None:
        process = self._process
        if process is None or process.stdout is None:
            return
        for raw in process.stdout:
            with self._lock:
                self._lines.append(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
                self._line_count += 1
                self._lock.notify_all()
        with self._lock:
            self._lock.notify_all()

    def _terminate(self, process: subprocess.Popen[bytes]) -> int:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(self.stop_timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def stop(self) -> int | None:
        """Stops the process (SIGTERM, then SIGKILL after ``stop_timeout`` s); returns its exit code.

        A temporary folder is removed; the output stays readable. A negative code is the signal that ended it.
        """
        process, self._process = self._process, None
        if process is None:
            return self.returncode
        self.returncode = self._terminate(process)
        if self._reader is not None:
            self._reader.join(5)
        if process.stdout is not None:
            process.stdout.close()
        self._cleanup_directory()
        return self.returncode

    def _cleanup_directory(self) -> None:
        if self._temporary is not None:
            self._temporary.cleanup()
            self._temporary = None

    def __enter__(self) -> Module:
        return self.start() if self._process is None else self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 tb: TracebackType | None) -> None:
        self.stop()

    # --- what a test uses ---

    @property
    def running(self) -> bool:
        """Whether the process is started and has not ended."""
        return self._process is not None and self._process.poll() is None

    @property
    def pid(self) -> int | None:
        """The process id while started."""
        return None if self._process is None else self._process.pid

    @property
    def control(self) -> Control:
        """The control plane of the running module."""
        if self._control is None:
            raise RuntimeError("the module is not started")
        return self._control

    @property
    def url(self) -> str:
        """The control plane's URL, as the ``Control:`` line shows it."""
        return self.control.url

    def pos(self, *, mode: int = 1, timeout: float = 10.0) -> PosClient:
        """A new POS connection to the module (TCP, or its serial line's other end is the caller's)."""
        if self.serial_port:
            raise RuntimeError("this module is on a serial line: open its other end with PosClient.serial")
        return PosClient.tcp(self.host, self.port, mode=mode, timeout=timeout)

    def file(self, name: str) -> str:
        """The path of a file in the module's folder (``module.file("ZUB6DET.INI")``)."""
        return os.path.join(self.directory, name)

    @property
    def output(self) -> str:
        """What the module printed (the last ``keep_lines`` lines)."""
        with self._lock:
            return "\n".join(self._lines)

    def output_mark(self) -> int:
        """A mark of how much output has come, for :meth:`output_since`."""
        with self._lock:
            return self._line_count

    def output_since(self, mark: int) -> str:
        """The output printed after ``mark`` (as far as it is still kept)."""
        with self._lock:
            newer = self._line_count - mark
            lines = list(self._lines)
        return "\n".join(lines[-newer:]) if newer > 0 else ""
