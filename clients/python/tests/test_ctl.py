"""zub6-ctl against a live module: its commands, table and JSON output, and its exit codes."""

from __future__ import annotations

import io
import json
import os
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from conftest import CREDIT
from zub6 import Module
from zub6.ctl import EXIT_NOTHING, EXIT_OK, EXIT_REFUSED, EXIT_UNREACHABLE, EXIT_USAGE, main

SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "zub6-ctl"


def ctl(module: Module | None, *argv: str) -> tuple[int, str]:
    out = io.StringIO()
    code = main([*(["--url", module.url] if module else []), *argv], out)
    return code, out.getvalue()


def rows(table: str) -> list[list[str]]:
    return [line.split() for line in table.splitlines()]


def test_fault_journal_reset_and_state_from_a_shell(zub6: Module, capsys: pytest.CaptureFixture[str]) -> None:
    code, text = ctl(zub6, "--json", "fault", "add", "--mnemonic", "SM?VC", "--action", "drop", "--when", "after")
    rule = json.loads(text)
    assert code == EXIT_OK and (rule["action"], rule["match"]["mnemonic"], rule["when"]) == ("drop", "SM?VC", "after")
    code, text = ctl(zub6, "fault", "list")
    assert code == EXIT_OK and text.split("\n")[0].split() == ["ID", "ACTION", "WHEN", "MATCH", "TIMES",
                                                                "PROBABILITY", "APPLIED", "MORE"]
    assert text.split("\n")[1].split()[:3] == [str(rule["id"]), "drop", "after"]

    def buy() -> None:
        time.sleep(0.3)
        with zub6.pos() as pos:
            try:
                pos.send(CREDIT, timeout=2)
            except Exception:
                pass

    buyer = threading.Thread(target=buy)
    buyer.start()
    code, text = ctl(zub6, "journal", "--wait", "10s", "--mnemonic", "SM?VC")
    buyer.join()
    assert code == EXIT_OK
    header, row = text.splitlines()[:2]
    assert header.split() == ["SEQ", "TIME", "LINK", "CONN", "REQUEST", "REPLY", "FAULT"]
    assert row.split()[4:] == [CREDIT, "None", "drop"]
    code, text = ctl(zub6, "--json", "state")
    assert code == EXIT_OK and json.loads(text)["counter"] == "1999999998"
    code, text = ctl(zub6, "state")
    assert ["counter", "1999999998"] in rows(text) and ["kekSlot.state", "ACTIVE"] in rows(text)
    assert ctl(zub6, "reset")[0] == EXIT_OK
    assert ctl(zub6, "--json", "fault", "list")[1].count('"id"') == 0
    assert ["counter", "1999999999"] in rows(ctl(zub6, "state")[1])


def test_clock_options_metrics_and_health(zub6: Module) -> None:
    code, text = ctl(zub6, "--json", "clock", "set", "2031-06-01T12:00:00Z", "--frozen")
    assert code == EXIT_OK and json.loads(text)["now"] == "20310601T120000Z"
    assert ["now", "20310602T120000Z"] in rows(ctl(zub6, "clock", "advance", "1d")[1])
    assert json.loads(ctl(zub6, "--json", "clock", "reset")[1])["frozen"] is False
    code, text = ctl(zub6, "--json", "options", "moduleType=manufacturing", "fixRnd=off")
    assert code == EXIT_OK and (json.loads(text)["moduleType"], json.loads(text)["fixRnd"]) == ("manufacturing", False)
    code, text = ctl(zub6, "metrics", "--name", "zub6_counter")
    assert code == EXIT_OK and text.split() == ["zub6_counter", "1999999999"]
    assert ["ready", "true"] in rows(ctl(zub6, "health")[1])


def test_exit_codes(zub6: Module, capsys: pytest.CaptureFixture[str]) -> None:
    assert ctl(zub6, "journal", "--wait", "200ms", "--mnemonic", "SM?ZZ")[0] == EXIT_NOTHING
    assert ctl(zub6, "clock", "set", "2031-06-01 12:00")[0] == EXIT_REFUSED
    assert "refused: 400 now:" in capsys.readouterr().err
    assert ctl(zub6, "fault", "add", "--action", "explode")[0] == EXIT_USAGE
    assert ctl(zub6, "options", "moduleType")[0] == EXIT_USAGE
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
    assert ctl(None, "--url", f"http://127.0.0.1:{port}", "health")[0] == EXIT_UNREACHABLE


def test_the_script_reads_url_and_token_from_the_environment() -> None:
    with Module(token="t0ken") as module:
        env = dict(os.environ, ZUB6_CONTROL_URL=module.url, ZUB6_CONTROL_TOKEN="t0ken")
        run = subprocess.run([sys.executable, str(SCRIPT), "--json", "health"], env=env, capture_output=True,
                             text=True, timeout=30)
        assert run.returncode == 0 and json.loads(run.stdout)["ready"] is True
        env["ZUB6_CONTROL_TOKEN"] = "wrong"
        run = subprocess.run([sys.executable, str(SCRIPT), "health"], env=env, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode == EXIT_REFUSED and "401" in run.stderr


def test_the_other_commands(zub6: Module) -> None:
    with zub6.pos() as pos:
        pos.send("GL?RS")
        pos.send("SM?QD")
    assert ctl(zub6, "journal", "count", "--mnemonic", "SM?QD") == (EXIT_OK, "1\n")
    assert [json.loads(line)["request"] for line in ctl(zub6, "journal", "jsonl")[1].splitlines()] == ["GL?RS", "SM?QD"]
    assert ctl(zub6, "journal", "clear")[0] == EXIT_OK and ctl(zub6, "journal", "count") == (EXIT_OK, "0\n")
    rule = json.loads(ctl(zub6, "--json", "fault", "add", "--action", "delay", "--delay", "1s", "--jitter", "100ms",
                          "--skip", "1", "--until-deleted")[1])
    assert (rule["delayMs"], rule["jitterMs"], rule["skip"], rule["times"]) == (1000, 100, 1, None)
    assert ctl(zub6, "fault", "delete", str(rule["id"]))[0] == EXIT_OK
    assert ctl(zub6, "fault", "delete", str(rule["id"]))[0] == EXIT_REFUSED
    assert ctl(zub6, "fault", "seed", "5")[0] == EXIT_OK and "seed 5" in ctl(zub6, "fault", "list")[1]
    assert ctl(zub6, "fault", "clear")[0] == EXIT_OK
    with zub6.pos() as pos:
        pos.send("GL?RS")
        assert json.loads(ctl(zub6, "--json", "connections", "drop")[1]) == {"closed": 1}
    assert "downUntil" in ctl(zub6, "--json", "link", "down", "300ms", "--connections", "reset")[1]
    assert ctl(zub6, "settings", "set", "ZUB6.INI", "VKREG01", "IUT", "20000101T000000Z")[0] == EXIT_OK
    assert ["VKREG01", "IUT", "20000101T000000Z"] in rows(ctl(zub6, "settings", "show", "ZUB6.INI")[1])
    assert ctl(zub6, "settings", "remove", "ZUB6.INI", "VKREG01", "IUT")[0] == EXIT_OK
    assert not any(r[:2] == ["VKREG01", "IUT"] for r in rows(ctl(zub6, "settings", "show", "ZUB6.INI")[1]))
    assert json.loads(ctl(zub6, "--json", "clock", "freeze")[1])["frozen"] is True
    assert json.loads(ctl(zub6, "--json", "clock", "unfreeze")[1])["frozen"] is False
    assert abs(json.loads(ctl(zub6, "--json", "clock", "offset", "-1h")[1])["offsetSeconds"] + 3600) <= 1
    assert json.loads(ctl(zub6, "--json", "reset", "--keep", "clock")[1])["kept"] == ["clock"]
    assert json.loads(ctl(zub6, "openapi")[1])["openapi"].startswith("3.")
