"""Every Control method against a live module, as the POS sees the effect."""

from __future__ import annotations

import json
import socket
import threading
import time
from typing import Any

import pytest

from conftest import CREDIT
from zub6 import Control, ControlError, ControlUnreachable, Module, PosClient, ReplyTimeout


def test_health_state_and_options(zub6: Module) -> None:
    control = zub6.control
    health = control.health()
    assert health["ready"] is True and health["link"]["port"] == zub6.port
    assert control.options()["moduleType"] == "vending"
    assert control.set_options(module_type="manufacturing", fix_rnd=False)["moduleType"] == "manufacturing"
    state = control.state()
    assert (state["options"]["moduleType"], state["options"]["fixRnd"]) == ("manufacturing", False)
    with zub6.pos() as pos:
        assert pos.send(CREDIT).text == "SM!VC21"  # a vending register refused in manufacturing
        assert pos.send("SM?CQ").values[0] == state["counter"]


def test_clock_set_frozen_advanced_offset_and_released(zub6: Module) -> None:
    control = zub6.control
    assert control.set_clock("2031-06-01T12:00:00Z", frozen=True)["frozen"] is True
    with zub6.pos() as pos:
        assert pos.send("SM?QD").values[0] == "20310601120000"
        assert control.advance_clock(86400)["now"] == "20310602T120000Z"
        assert pos.send("SM?QD").values[0] == "20310602120000"
    assert control.set_clock(frozen=False)["frozen"] is False
    assert abs(control.set_clock(offset_seconds=-86400)["offsetSeconds"] + 86400) <= 1
    assert control.reset_clock()["offsetSeconds"] == 0 and control.clock()["frozen"] is False


def test_journal_filters_wait_and_clear(zub6: Module) -> None:
    control = zub6.control
    with zub6.pos() as pos:
        for command in ("GL?RS", "SM?QD", CREDIT):
            pos.send(command)
    everything = control.journal()
    assert [e["request"][:5] for e in everything.entries] == ["GL?RS", "SM?QD", "SM?VC"]
    assert [e["request"] for e in control.journal(mnemonic="SM?VC").entries] == [CREDIT]
    first = everything.entries[0]["sequence"]
    assert [e["sequence"] for e in control.journal(since=first, limit=1).entries] == [first + 1]

    def later() -> None:
        time.sleep(0.3)
        with zub6.pos() as pos:
            pos.send("SM?CQ")

    sender = threading.Thread(target=later)
    sender.start()
    waited = control.wait_for("SM?CQ", since=everything.last, timeout=10)
    sender.join()
    assert waited["reply"].startswith("SM!CQ00")
    assert control.journal(since=waited["sequence"], wait=0.3).entries == []  # the time is up, nothing came
    with pytest.raises(TimeoutError):
        control.wait_for("SM?ZZ", since=waited["sequence"], timeout=0.1)
    control.clear_journal()
    assert control.journal().entries == [] and control.journal().last == waited["sequence"]


def test_journal_filters_by_connection_transport_status_and_fault_and_counts(zub6: Module) -> None:
    control = zub6.control
    with zub6.pos() as first, zub6.pos() as second:
        first.send("GL?RS", tag="54303031")
        second.send("GL?EC00003abc")
        second.send("SM?GAP99~")
        control.add_fault("bad-check", mnemonic="SM?QD")
        with pytest.raises(Exception):
            first.send("SM?QD")
    entries = control.journal().entries
    ids = [e["connection"]["id"] for e in entries]
    assert entries[0]["tag"] == "54303031" and ":" in entries[0]["connection"]["peer"]
    assert not entries[0]["connection"]["peer"].startswith("::ffff:")
    assert [e["request"] for e in control.journal(connection=ids[1]).entries] == ["GL?EC00003abc", "SM?GAP99~"]
    assert len(control.journal(transport="tcp").entries) == 4 and control.journal(transport="serial").entries == []
    assert [e["request"][:5] for e in control.journal(status="00").entries] == ["GL?RS", "GL?EC", "SM?QD"]
    assert [e["request"][:5] for e in control.journal(fault="bad-check").entries] == ["SM?QD"]
    assert "checkSent" in control.journal(fault="bad-check").entries[0]
    assert control.journal_count() == 4 and control.journal_count(fault="none") == 3
    assert control.journal_count(connection=ids[1], status="00") == 1
    lines = control.journal_jsonl().splitlines()
    assert [json.loads(line)["sequence"] for line in lines] == [e["sequence"] for e in entries]


def test_fault_rules_added_listed_and_deleted(zub6: Module) -> None:
    control = zub6.control
    kept = control.add_fault("reply", mnemonic="GL?RS", transport="tcp", when="before", reply="GL!RS42",
                             until_deleted=True)
    other = control.add_fault("delay", mnemonic="SM?QD", delay_ms=50, times=2)
    assert (kept["times"], other["times"], other["delayMs"]) == (None, 2, 50)
    with zub6.pos() as pos:
        assert [pos.send("GL?RS").text for _ in range(3)] == ["GL!RS42"] * 3
    listed = control.faults()["faults"]
    assert [(r["id"], r["applied"]) for r in listed] == [(kept["id"], 3), (other["id"], 0)]
    control.delete_fault(kept["id"])
    assert [r["id"] for r in control.faults()["faults"]] == [other["id"]]
    control.add_rule({"action": "silence", "match": {"mnemonic": "GL?EC"}})
    control.delete_faults()
    assert control.faults()["faults"] == []
    with zub6.pos() as pos:
        assert pos.send("GL?RS").text == "GL!RS00"


# Two connections, each with its own tag and echo text; which of the four exchanges each rule takes.
MATCHES: list[tuple[dict[str, Any], list[bool]]] = [
    ({"starts_with": "GL?EC00003ab"}, [True, False, True, False]),
    ({"contains": "xyz"}, [False, True, False, True]),
    ({"equals": "GL?EC00003xyz"}, [False, True, False, True]),
    ({"matches": "^GL\\?EC0000[0-9](a|x)bc$"}, [True, False, True, False]),
    ({"tag": "0000000B"}, [False, True, False, True]),
    ({"connection": "second"}, [False, False, True, True]),
    ({"peer": "second"}, [False, False, True, True]),
    ({"skip": 2}, [False, False, True, True]),
]


@pytest.mark.parametrize("match, hit", MATCHES, ids=[next(iter(m)) for m, _ in MATCHES])
def test_rules_match_only_their_exchanges(zub6: Module, match: dict[str, Any], hit: list[bool]) -> None:
    with zub6.pos() as first, zub6.pos() as second:
        first.send("GL?RS")
        second.send("GL?RS")
        peer = zub6.control.journal().entries[-1]["connection"]
        given = {k: (peer["id"] if k == "connection" else peer["peer"]) if v == "second" else v for k, v in match.items()}
        zub6.control.add_fault("reply", mnemonic="GL?EC", when="before", reply="GL!EC77", until_deleted=True, **given)
        answers = [pos.send(text, tag=tag).text
                   for pos in (first, second) for text, tag in (("GL?EC00003abc", "0000000A"), ("GL?EC00003xyz", "0000000B"))]
    assert [a == "GL!EC77" for a in answers] == hit, answers


def test_a_seed_makes_probability_draws_repeat(zub6: Module) -> None:
    def draws() -> list[bool]:
        zub6.control.set_fault_seed(20310601)
        zub6.control.add_fault("reply", mnemonic="GL?RS", reply="GL!RS55", probability=0.5, until_deleted=True)
        with zub6.pos() as pos:
            return [pos.send("GL?RS").text == "GL!RS55" for _ in range(24)]

    once = draws()
    assert zub6.control.faults()["seed"] == 20310601
    zub6.control.reset()
    assert zub6.control.faults()["seed"] is None
    assert draws() == once and 0 < sum(once) < 24


def test_link_down_refuses_connections_and_drop_closes_them(zub6: Module) -> None:
    control = zub6.control
    with zub6.pos() as pos:
        pos.send("GL?RS")
        assert control.drop_connections() == 1
        with pytest.raises(Exception):
            pos.send("GL?RS", timeout=2)
    with zub6.pos(timeout=2) as pos:
        pos.send("GL?RS")
        answer = control.link_down(800, "close")
        assert "downUntil" in answer
        with pytest.raises(Exception):
            pos.send("GL?RS")
        with pytest.raises(ConnectionRefusedError):
            PosClient.tcp(zub6.host, zub6.port, timeout=1)
    time.sleep(1.0)
    with zub6.pos() as pos:
        assert pos.send("GL?RS").ok


def test_reset_returns_settings_rules_and_clock_and_keeps_what_it_is_told(zub6: Module) -> None:
    control = zub6.control
    start = control.state()
    with zub6.pos() as pos:
        pos.send(CREDIT)
    control.set_clock("2031-06-01T12:00:00Z", frozen=True)
    control.set_options(module_type="manufacturing")
    control.add_fault("silence", mnemonic="GL?RS")
    assert control.reset(keep=["clock"])["kept"] == ["clock"]
    assert control.clock()["now"] == "20310601T120000Z"
    assert (control.state()["counter"], control.options()["moduleType"]) == (start["counter"], "vending")
    assert control.faults()["faults"] == [] and control.journal().entries == []
    assert control.reset()["reset"] is True and control.clock()["frozen"] is False


def test_settings_read_and_patched_as_one_change(zub6: Module) -> None:
    control = zub6.control
    assert control.setting("ZUB6.INI", "VKREG01", "IUT") == "20990101T000000Z"
    assert control.setting("ZUB6.INI", "VKREG01", "VK") is None  # private values are left out
    assert control.set_setting("ZUB6.INI", "VKREG01", "IUT", "20000101T000000Z") == 1
    with zub6.pos() as pos:
        assert pos.send(CREDIT).text == "SM!VC41"
    with pytest.raises(ControlError) as caught:
        control.patch_settings([{"file": "ZUB6.INI", "section": "VKREG01", "key": "IUT", "value": "20990101T000000Z"},
                                {"file": "NOSUCH.INI", "section": "A", "key": "B", "value": "C"}])
    assert caught.value.status == 400 and "file" in caught.value.error
    assert control.setting("ZUB6.INI", "VKREG01", "IUT") == "20000101T000000Z"  # all or nothing
    assert control.patch_settings([{"file": "ZUB6.INI", "section": "VKREG01", "key": "IUT", "value": "20990101T000000Z"},
                                   {"file": "ZUB6CONF.INI", "section": "COUNTER", "key": "VALUE", "value": "42"}]) == 2
    with zub6.pos() as pos:
        assert pos.send(CREDIT).ok and pos.send("SM?CQ").values[0] == "41"


def test_metrics_are_numbers(zub6: Module) -> None:
    control = zub6.control
    control.add_fault("drop", mnemonic="SM?VC")
    with zub6.pos() as pos:
        pos.send("GL?RS")
        with pytest.raises(Exception):
            pos.send(CREDIT)
    metrics = control.metrics()
    assert metrics.value("zub6_commands_total", mnemonic="GL?RS", status="00") == 1
    assert metrics.value("zub6_tokens_issued_total", **{"class": "0"}) == 1  # dropped after it was stored
    assert metrics.value("zub6_faults_applied_total", action="drop") == 1
    assert metrics.value("zub6_counter") == int(control.state()["counter"])
    assert metrics.value("zub6_commands_total", mnemonic="SM?VC", status="none") == 1
    assert metrics.value("zub6_reply_seconds_count") == 1 == metrics.value("zub6_reply_seconds_bucket", le="+Inf")
    assert metrics.get("zub6_no_such_metric") is None and "# TYPE" in control.metrics_text()


def test_errors_carry_the_status_and_the_servers_text(zub6: Module) -> None:
    control = zub6.control
    with pytest.raises(ControlError) as caught:
        control.add_fault("drop", times=0)
    assert caught.value.status == 400 and caught.value.error.startswith("times:")
    with pytest.raises(ControlError) as caught:
        control.delete_fault(999999)
    assert caught.value.status == 404
    with pytest.raises(ControlError) as caught:
        control.add_fault("drop", mnemonic="sm?vc")
    assert caught.value.status == 400 and caught.value.error.startswith("match.mnemonic")
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
    with pytest.raises(ControlUnreachable):
        Control(f"http://127.0.0.1:{port}", timeout=2).health()


def test_a_token_is_sent_when_given() -> None:
    with Module(token="s3cret") as module:
        assert module.control.health()["ready"]
        with pytest.raises(ControlError) as caught:
            Control(module.url).health()
        assert caught.value.status == 401


def test_the_api_description_is_served(zub6: Module) -> None:
    document = zub6.control.openapi()
    assert document["openapi"].startswith("3.") and "/journal" in document["paths"]
