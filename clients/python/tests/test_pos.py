"""PosClient against the real module: replies, tags and modes, and every exception provoked by its fault."""

from __future__ import annotations

import os
import shutil
import subprocess
import time
from collections.abc import Iterator

import pytest

from conftest import CREDIT
from zub6 import (BadCheckValue, ConnectionClosed, ConnectionReset, Module, PosClient, PosError, ReplyTimeout,
                  check_value)


def test_a_reply_comes_split_with_the_tag_of_its_command(zub6: Module) -> None:
    with zub6.pos() as pos:
        token = pos.send(CREDIT, tag="0a0b0c0d")
        assert (token.mnemonic, token.status, token.mode, token.tag) == ("SM!VC", "00", 1, bytes.fromhex("0a0b0c0d"))
        assert [f.kind for f in token.fields] == ["P", "P"] and len(token.values[1]) == 20
        assert [pos.send("GL?RS").tag for _ in range(2)] == [b"\0\0\0\1", b"\0\0\0\2"]
    with zub6.pos(mode=0) as pos:
        reply = pos.send("SM?QD")
        assert (reply.mode, reply.tag, reply.ok, reply.fields[0].kind) == (0, None, True, "D")


def test_a_wrong_check_value_sent_gets_the_bare_refusal(zub6: Module) -> None:
    with zub6.pos() as pos:
        reply = pos.send("GL?RS", check="ABCD")
        assert (reply.text, reply.bare, reply.raw) == ("GL!ER20", True, b"GL!ER20" + check_value("GL!ER20").encode() + b"\r")
        assert pos.send("GL?RS").text == "GL!RS00"  # the connection goes on


# What each fault makes the POS see; "received" is what the exception carries of the reply.
FAULTS = [
    pytest.param({"action": "silence"}, ReplyTimeout, "nothing", id="silence-timeout"),
    pytest.param({"action": "drop"}, ConnectionClosed, "nothing", id="drop-closed"),
    pytest.param({"action": "partial"}, ConnectionClosed, "first-half", id="partial-closed-with-bytes"),
    pytest.param({"action": "bad-check"}, BadCheckValue, "whole", id="bad-check"),
    pytest.param({"action": "reset"}, ConnectionReset, "nothing", id="reset"),
]


@pytest.mark.parametrize("rule, error, received", FAULTS)
def test_each_fault_raises_its_own_exception(zub6: Module, rule: dict[str, str], error: type[PosError],
                                             received: str) -> None:
    with zub6.pos(timeout=2) as pos:
        whole = pos.send("GL?RS", tag="00000007").raw
        zub6.control.add_rule({"match": {"mnemonic": "GL?RS"}, **rule})
        with pytest.raises(error) as caught:
            pos.send("GL?RS", tag="00000007", timeout=0.5)
    e = caught.value
    if isinstance(e, BadCheckValue):
        assert e.expected == "B271" and e.received != e.expected and e.reply.text == "GL!RS00"  # type: ignore[attr-defined]
    else:
        assert isinstance(e, (ReplyTimeout, ConnectionClosed, ConnectionReset))
        got = e.received
        assert {"nothing": got == b"", "first-half": 0 < len(got) < len(whole) and whole.startswith(got)}[received], got
    with zub6.pos() as pos:
        assert pos.send("GL?RS").ok  # the module serves the next connection


def test_a_connection_refused_is_an_oserror() -> None:
    with Module() as module:
        port = module.port
    with pytest.raises(OSError):
        PosClient.tcp("127.0.0.1", port, timeout=1)


@pytest.fixture
def serial_pair(tmp_path: os.PathLike[str]) -> Iterator[tuple[str, str]]:
    socat = shutil.which("socat")
    if socat is None:
        pytest.fail("socat (Debian package socat) is needed for the serial line")
    a, b = os.path.join(tmp_path, "module"), os.path.join(tmp_path, "pos")
    process = subprocess.Popen([socat, f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
    try:
        deadline = time.monotonic() + 5
        while not (os.path.exists(a) and os.path.exists(b)):
            assert time.monotonic() < deadline, "socat made no pseudo-terminals"
            time.sleep(0.02)
        yield a, b
    finally:
        process.terminate()
        process.wait()


def test_serial_line_commands_and_a_damaged_reply(serial_pair: tuple[str, str]) -> None:
    module_end, pos_end = serial_pair
    with Module(serial_port=module_end) as module, PosClient.serial(pos_end, timeout=5) as pos:
        reply = pos.send("SM?QD")
        assert (reply.mnemonic, reply.status, reply.bare, reply.fields[1].kind) == ("SM!QD", "00", True, "N")
        assert pos.send(CREDIT).ok
        module.control.add_fault("bad-check", mnemonic="GL?RS")
        with pytest.raises(BadCheckValue):
            pos.send("GL?RS")
        assert [e["transport"] for e in module.control.journal().entries] == ["serial"] * 3
