"""Module: start on free ports, stop with SIGTERM (SIGKILL when that is not enough), and a start that fails."""

from __future__ import annotations

import os
import signal
import stat
from pathlib import Path

import pytest

from zub6 import Module, ModuleError, PosClient


def test_started_on_free_ports_and_stopped_cleanly(tmp_path: Path) -> None:
    folder = tmp_path / "bench" 
    first = Module(directory=str(folder)).start()
    second = Module().start()  # side by side, in a temporary folder
    try:
        assert first.port != second.port and first.url != second.url
        assert stat.S_IMODE(folder.stat().st_mode) == 0o700 and (folder / "ZUB6.INI").is_file()
        assert f"Link: TSM500 on TCP 127.0.0.1 port {first.port}" in first.output.splitlines()
        with first.pos() as pos:
            assert pos.send("GL?RS").ok
        temporary, pid = second.directory, second.pid
        assert pid is not None
    finally:
        assert second.stop() == 0
        assert first.stop() == 0
    assert not first.running and first.output.splitlines()[-1] == "zub6: stopped"
    assert not os.path.exists(temporary) and folder.is_dir()  # a given folder stays
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)
    with pytest.raises(OSError):
        PosClient.tcp("127.0.0.1", first.port, timeout=1)


def test_a_module_that_ignores_sigterm_is_killed(tmp_path: Path) -> None:
    module = Module(stop_timeout=0.5).start()
    assert module.pid is not None
    os.kill(module.pid, signal.SIGSTOP)  # a stopped process leaves SIGTERM pending
    assert module.stop() == -signal.SIGKILL


@pytest.mark.parametrize("flags, binary, code, said", [
    (["--no-such-flag"], None, 2, "--no-such-flag"),
    (["--control-address", "0.0.0.0"], None, 1, "token"),
    ([], "/nonexistent/zub6", None, "cannot run /nonexistent/zub6"),
])
def test_a_start_that_fails_is_reported_with_its_output(flags: list[str], binary: str | None, code: int | None,
                                                         said: str) -> None:
    module = Module(binary=binary, flags=flags, start_timeout=10)
    with pytest.raises(ModuleError) as caught:
        module.start()
    assert caught.value.returncode == code and said in str(caught.value)
    if code is not None:
        assert said in caught.value.output
    assert not module.running
