"""The pytest plugin, found through the package's entry point, in pytest runs of their own (pytester)."""

from __future__ import annotations

from pathlib import Path

import pytest

ISOLATION = '''
from zub6 import ConnectionClosed
import pytest
CREDIT = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"
seen = {}

def test_leaves_a_mess(zub6):
    seen["pid"] = zub6.pid
    seen["counter"] = zub6.control.state()["counter"]
    zub6.control.add_fault("drop", mnemonic="GL?RS", until_deleted=True)
    with zub6.pos() as pos:
        assert pos.send(CREDIT).ok
        assert pos.send("SM?KDP01~").ok  # register 1 deleted
        with pytest.raises(ConnectionClosed):
            pos.send("GL?RS")

def test_sees_none_of_it(zub6):
    assert zub6.pid == seen["pid"]  # the same module, reset
    assert zub6.control.faults()["faults"] == [] and zub6.control.journal().entries == []
    assert zub6.control.state()["counter"] == seen["counter"]
    with zub6.pos() as pos:
        assert pos.send("GL?RS").ok and pos.send(CREDIT).ok
'''


def test_each_test_gets_the_session_module_reset(pytester: pytest.Pytester) -> None:
    pytester.makepyfile(test_isolation=ISOLATION)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=2)


FAILING = '''
def test_fails_after_an_exchange(zub6):
    with zub6.pos() as pos:
        pos.send("GL?EC00005hello")
    assert False, "the POS got the wrong answer"

def test_passes(zub6_module):
    assert zub6_module.running
'''


def test_a_failing_test_shows_the_journal_and_output_and_keeps_the_folder(pytester: pytest.Pytester,
                                                                         tmp_path: Path) -> None:
    pytester.makepyfile(test_report=FAILING)
    kept = tmp_path / "kept"
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", f"--zub6-keep-failed-dir={kept}")
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines([
        "*zub6 journal (last exchanges)*",
        '*"request":"GL?EC00005hello"*',
        "*zub6 module output (running)*",
        "Command: *GL?EC00005hello*",
        "*zub6 module folder*",
    ])
    folders = sorted(p.name for p in kept.iterdir())
    assert folders == ["test_report.py_test_fails_after_an_exchange"]
    assert (kept / folders[0] / "ZUB6.INI").is_file()


def test_options_choose_the_binary_and_add_flags(pytester: pytest.Pytester) -> None:
    pytester.makepyfile(test_flags='''
def test_flag_applied(zub6):
    assert zub6.control.options()["moduleType"] == "manufacturing"
''')
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--zub6-flag=--module-type",
                                           "--zub6-flag=manufacturing")
    result.assert_outcomes(passed=1)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--zub6-binary=/nonexistent/zub6")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*cannot run /nonexistent/zub6*"])
