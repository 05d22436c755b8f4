"""The pytest plugin: a zub6 module for the session, reset before each test, shown when a test fails.

Installing the package registers it (entry point ``pytest11``); nothing needs importing. Fixtures:

- ``zub6_module`` (session): a :class:`~zub6.Module` started once, stopped at the end;
- ``zub6`` (each test): the same module after one ``POST /reset`` (settings files, journal, rules, ...).

Options: ``--zub6-binary PATH``, ``--zub6-flag FLAG`` (repeatable, one argument each:
``--zub6-flag=--fix-rnd --zub6-flag=off``), ``--zub6-keep-failed-dir DIR`` (the module's folder copied
to ``DIR/<test>`` when a test fails). A failing test's report gets the journal's last exchanges and
what the module printed during the test.
"""

from __future__ import annotations

import json
import os
import re
import shutil
from collections.abc import Generator, Iterator

import pytest

from .errors import Zub6Error
from .module import Module

JOURNAL_TAIL = 20
OUTPUT_TAIL = 200

_MODULE_KEY = pytest.StashKey[Module]()
_MARK_KEY = pytest.StashKey[int]()


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("zub6", "zub6 module under test")
    group.addoption("--zub6-binary", metavar="PATH", default=None,
                    help="the zub6 to start (default: zub6 on PATH; env ZUB6_BINARY)")
    group.addoption("--zub6-flag", metavar="FLAG", action="append", default=[],
                    help="one more command-line word for zub6 (repeatable: --zub6-flag=--fix-rnd --zub6-flag=off)")
    group.addoption("--zub6-keep-failed-dir", metavar="DIR", default=None,
                    help="copy the module's folder to DIR/<test> when a test fails")


@pytest.fixture(scope="session")
def zub6_module(request: pytest.FixtureRequest) -> Iterator[Module]:
    """The zub6 module of the test session, started headless on free ports."""
    config = request.config
    binary = config.getoption("--zub6-binary") or os.environ.get("ZUB6_BINARY") or None
    module = Module(binary=binary, flags=config.getoption("--zub6-flag"))
    module.start()
    try:
        yield module
    finally:
        module.stop()


@pytest.fixture
def zub6(zub6_module: Module, request: pytest.FixtureRequest) -> Iterator[Module]:
    """The session's module, reset (one ``POST /reset``) before the test."""
    if not zub6_module.running:
        pytest.fail(f"the zub6 module has ended (exit code {zub6_module.returncode})\n{zub6_module.output}")
    zub6_module.control.reset()
    request.node.stash[_MODULE_KEY] = zub6_module
    request.node.stash[_MARK_KEY] = zub6_module.output_mark()
    yield zub6_module


@pytest.hookimpl(hookwrapper=True)  # type: ignore[misc]  # pluggy has no type hints here
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo[None]) -> Generator[None, object, None]:
    outcome = yield
    report = outcome.get_result()  # type: ignore[attr-defined]
    module = item.stash.get(_MODULE_KEY, None)
    if module is None or not report.failed or call.when not in ("call", "setup"):
        return
    report.sections.append(("zub6 journal (last exchanges)", _journal_tail(module)))
    output = module.output_since(item.stash.get(_MARK_KEY, 0))
    tail = "\n".join(output.splitlines()[-OUTPUT_TAIL:])
    state = "running" if module.running else f"ended, exit code {module.returncode}"
    report.sections.append((f"zub6 module output ({state})", tail or "(nothing)"))
    keep = item.config.getoption("--zub6-keep-failed-dir")
    if keep:
        target = os.path.join(keep, re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid).strip("_"))
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(module.directory, target)
        report.sections.append(("zub6 module folder", f"kept in {target}"))


def _journal_tail(module: Module) -> str:
    try:
        last = module.control.journal(limit=1).last
        entries = module.control.journal(since=max(0, last - JOURNAL_TAIL), limit=JOURNAL_TAIL).entries
    except Zub6Error as e:
        return f"(the journal could not be read: {e})"
    if not entries:
        return "(no exchanges)"
    return "\n".join(json.dumps(e, separators=(",", ":")) for e in entries)
