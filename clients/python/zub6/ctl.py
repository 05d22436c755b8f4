"""zub6-ctl: the control plane of a zub6 module from a shell.

Exit codes: 0 done; 1 the control plane refused the request (its status and error on standard error);
2 usage; 3 no answer from the control plane (not running, wrong URL); 4 ``journal --wait`` ended
without a matching exchange.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from collections.abc import Callable, Sequence
from typing import Any, NoReturn, TextIO

from . import __version__
from .control import Control, JsonObject, Journal, Metrics
from .errors import ControlError, ControlUnreachable

EXIT_OK, EXIT_REFUSED, EXIT_USAGE, EXIT_UNREACHABLE, EXIT_NOTHING = 0, 1, 2, 3, 4
DEFAULT_URL = "http://127.0.0.1:5180"

_UNITS = {"ms": 0.001, "s": 1.0, "m": 60.0, "h": 3600.0, "d": 86400.0}


def duration(text: str, bare_unit: str) -> float:
    """Seconds in ``text``: a number with ``ms``, ``s``, ``m``, ``h`` or ``d``; a bare number is in ``bare_unit``."""
    m = re.fullmatch(r"(-?\d+(?:\.\d+)?)(ms|s|m|h|d)?", text.strip())
    if not m:
        raise argparse.ArgumentTypeError(f"not a duration: {text!r} (10s, 500ms, 2m, 1d)")
    return float(m.group(1)) * _UNITS[m.group(2) or bare_unit]


def _ms(text: str) -> int:
    return round(duration(text, "ms") * 1000)


def _seconds(text: str) -> int:
    return round(duration(text, "s"))


def _value(text: str) -> Any:
    """An option value on the command line: true/false, a number, else the text."""
    lowered = text.lower()
    if lowered in ("true", "on", "yes"):
        return True
    if lowered in ("false", "off", "no"):
        return False
    return int(text) if re.fullmatch(r"-?\d+", text) else text


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, f"{self.prog}: {message}\n")


def _filters(p: argparse.ArgumentParser) -> None:
    p.add_argument("--mnemonic", help="commands starting with this (SM?VC)")
    p.add_argument("--connection", type=int, help="the journal's connection id")
    p.add_argument("--transport", choices=("tcp", "serial"))
    p.add_argument("--status", help="the reply's two status digits")
    p.add_argument("--fault", help="the fault action applied, or none")
    p.add_argument("--since", type=int, help="entries after this sequence number")


def build_parser() -> argparse.ArgumentParser:
    """The argument parser (its --help is the man page's body)."""
    parser = _Parser(
        prog="zub6-ctl",
        description="Drive the HTTP control plane of a zub6 module: fault rules, journal, reset, clock, "
                    "state, options, settings and metrics.",
        epilog="Exit status: 0 done; 1 the control plane refused the request (its error on standard error); "
               "2 usage; 3 no answer from the control plane; 4 journal --wait ended without a matching exchange. "
               "Durations: a number with ms, s, m, h or d (10s, 500ms); a bare number is milliseconds for "
               "--wait and link down, seconds for the clock.")
    parser.add_argument("--version", action="version", version=f"zub6-ctl {__version__}")
    parser.add_argument("--url", default=os.environ.get("ZUB6_CONTROL_URL", DEFAULT_URL),
                        help="the control plane, as the module's Control: line shows it "
                             f"(env ZUB6_CONTROL_URL; default {DEFAULT_URL})")
    parser.add_argument("--token", default=os.environ.get("ZUB6_CONTROL_TOKEN"),
                        help="the module's --control-token (env ZUB6_CONTROL_TOKEN)")
    parser.add_argument("--json", action="store_true", help="print the answer as JSON instead of a table")
    parser.add_argument("--timeout", type=float, default=30.0, metavar="S", help="seconds per request (30)")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)

    commands.add_parser("health", help="is the module ready, its link, clock and version")
    commands.add_parser("state", help="registers, KEK slot, counter, options, identity, event log")
    commands.add_parser("openapi", help="the OpenAPI description of the control plane (JSON)")
    metrics = commands.add_parser("metrics", help="the metrics, as numbers")
    metrics.add_argument("--name", help="only the samples whose name starts with this")

    journal = commands.add_parser("journal", help="the POS exchanges: list (default), count, clear, jsonl")
    journal.add_argument("action", nargs="?", choices=("list", "count", "clear", "jsonl"), default="list")
    _filters(journal)
    journal.add_argument("--limit", type=int, help="at most this many entries (1000)")
    journal.add_argument("--wait", type=_ms, metavar="DURATION",
                         help="wait up to this long for a matching exchange (10s); exit code 4 if none came")

    fault = commands.add_parser("fault", help="fault rules: add, list, delete ID, clear, seed N")
    fault_commands = fault.add_subparsers(dest="fault_command", required=True, metavar="ACTION",
                                          parser_class=_Parser)
    add = fault_commands.add_parser("add", help="add a rule")
    add.add_argument("--action", required=True,
                     choices=("delay", "drop", "silence", "reply", "bad-check", "partial", "reset", "slice", "slow"))
    add.add_argument("--mnemonic", help="five characters of a command, or * (default)")
    add.add_argument("--transport", choices=("tcp", "serial", "any"))
    add.add_argument("--connection", type=int, help="only this connection id")
    add.add_argument("--peer", help="only this peer address, as the journal shows it")
    add.add_argument("--tag", help="only this TCP tag, 8 hex digits")
    add.add_argument("--equals", help="the request text is this")
    add.add_argument("--starts-with", help="the request text starts with this")
    add.add_argument("--contains", help="the request text contains this")
    add.add_argument("--matches", help="the request text matches this regular expression")
    add.add_argument("--when", choices=("before", "after"))
    add.add_argument("--times", type=int, help="how often it applies (1)")
    add.add_argument("--until-deleted", action="store_true", help="applies until deleted")
    add.add_argument("--probability", type=float, help="0 to 1 (1)")
    add.add_argument("--skip", type=int, help="let this many matching exchanges pass first")
    add.add_argument("--delay", type=_ms, metavar="DURATION", help="delay: how long (2s)")
    add.add_argument("--jitter", type=_ms, metavar="DURATION", help="delay: uniform within this around it")
    add.add_argument("--bytes", type=int, help="slice: bytes per piece")
    add.add_argument("--interval", type=_ms, metavar="DURATION", help="slice: time between pieces")
    add.add_argument("--bytes-per-second", type=int, help="slow: the rate")
    add.add_argument("--reply", help="reply: the text sent instead")
    fault_commands.add_parser("list", help="the rules, in the order added")
    delete = fault_commands.add_parser("delete", help="delete one rule")
    delete.add_argument("id", type=int)
    fault_commands.add_parser("clear", help="delete every rule")
    seed = fault_commands.add_parser("seed", help="make probability and jitter draws reproducible")
    seed.add_argument("seed", type=int)

    link = commands.add_parser("link", help="link faults: link down DURATION")
    link_commands = link.add_subparsers(dest="link_command", required=True, metavar="ACTION", parser_class=_Parser)
    down = link_commands.add_parser("down", help="refuse new connections for DURATION")
    down.add_argument("duration", type=_ms)
    down.add_argument("--connections", choices=("keep", "close", "reset"), default="keep",
                      help="what happens to open connections (keep)")
    connections = commands.add_parser("connections", help="connections drop: close every POS connection")
    connections.add_argument("action", choices=("drop",))

    reset = commands.add_parser("reset", help="the module as it started (settings, journal, rules, ...)")
    reset.add_argument("--keep", help="comma-separated: clock, options, journal")

    clock = commands.add_parser("clock", help="show, set TIME, offset S, advance DURATION, freeze, unfreeze, reset")
    clock_commands = clock.add_subparsers(dest="clock_command", metavar="ACTION", parser_class=_Parser)
    clock_commands.add_parser("show", help="the module's clock (default)")
    clock_set = clock_commands.add_parser("set", help="set it: 2031-06-01T12:00:00Z or 20310601T120000Z")
    clock_set.add_argument("time")
    clock_set.add_argument("--frozen", action="store_true", help="and hold it there")
    offset = clock_commands.add_parser("offset", help="this far from the machine's clock")
    offset.add_argument("offset", type=_seconds, metavar="DURATION")
    advance = clock_commands.add_parser("advance", help="move it on (back when negative)")
    advance.add_argument("by", type=_seconds, metavar="DURATION")
    for signed in (offset, advance):
        # A duration may be negative ("-1h"): read it as a value, not as an unknown option.
        signed._negative_number_matcher = re.compile(r"^-\d")
    clock_commands.add_parser("freeze", help="hold it at its present reading")
    clock_commands.add_parser("unfreeze", help="run on from the held reading")
    clock_commands.add_parser("reset", help="back to the machine's clock, running")

    options = commands.add_parser("options", help="show, or set NAME=VALUE ... (moduleType=manufacturing)")
    options.add_argument("assignments", nargs="*", metavar="NAME=VALUE")

    settings = commands.add_parser("settings", help="show FILE, set FILE SECTION KEY VALUE, remove FILE SECTION KEY")
    settings_commands = settings.add_subparsers(dest="settings_command", required=True, metavar="ACTION",
                                                parser_class=_Parser)
    show = settings_commands.add_parser("show", help="a settings file's entries")
    show.add_argument("file")
    put = settings_commands.add_parser("set", help="set one value")
    for name in ("file", "section", "key", "value"):
        put.add_argument(name)
    remove = settings_commands.add_parser("remove", help="remove one key")
    for name in ("file", "section", "key"):
        remove.add_argument(name)
    return parser


# --- output ---

def _flat(value: Any, prefix: str = "") -> list[tuple[str, str]]:
    if isinstance(value, dict):
        rows: list[tuple[str, str]] = []
        for key, inner in value.items():
            rows += _flat(inner, f"{prefix}.{key}" if prefix else str(key))
        return rows
    if isinstance(value, list) and value and all(isinstance(v, dict) for v in value):
        rows = []
        for i, inner in enumerate(value):
            rows += _flat(inner, f"{prefix}[{i}]")
        return rows
    text = json.dumps(value) if isinstance(value, (list, bool)) or value is None else str(value)
    return [(prefix, text)]


def _table(rows: Sequence[Sequence[str]], out: TextIO, header: Sequence[str] | None = None) -> None:
    all_rows = ([list(header)] if header else []) + [list(r) for r in rows]
    if not all_rows:
        return
    widths = [max(len(r[i]) for r in all_rows) for i in range(len(all_rows[0]))]
    for row in all_rows:
        out.write("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip() + "\n")


def _print_object(value: Any, out: TextIO) -> None:
    _table(_flat(value), out)


def _print_journal(journal: Journal, out: TextIO) -> None:
    rows = []
    for e in journal.entries:
        connection = e.get("connection") or {}
        rows.append([str(e.get("sequence")), str(e.get("time")), str(e.get("transport")),
                     str(connection.get("id")), str(e.get("request")), str(e.get("reply")),
                     str(e.get("fault") or "-")])
    _table(rows, out, ["SEQ", "TIME", "LINK", "CONN", "REQUEST", "REPLY", "FAULT"])
    out.write(f"last {journal.last}\n")


def _print_faults(answer: JsonObject, out: TextIO) -> None:
    rows = []
    for rule in answer.get("faults", []):
        match = ",".join(f"{k}={json.dumps(v) if isinstance(v, dict) else v}" for k, v in rule.get("match", {}).items())
        extra = ",".join(f"{k}={v}" for k, v in rule.items()
                         if k not in ("id", "action", "when", "match", "times", "applied", "probability"))
        rows.append([str(rule.get("id")), str(rule.get("action")), str(rule.get("when")), match,
                     json.dumps(rule.get("times")), str(rule.get("probability")), str(rule.get("applied")), extra])
    _table(rows, out, ["ID", "ACTION", "WHEN", "MATCH", "TIMES", "PROBABILITY", "APPLIED", "MORE"])
    if answer.get("seed") is not None:
        out.write(f"seed {answer['seed']}\n")


def _print_metrics(metrics: Metrics, out: TextIO) -> None:
    rows = []
    for s in metrics.samples:
        labels = ",".join(f'{k}="{v}"' for k, v in s.labels.items())
        number = str(int(s.value)) if s.value.is_integer() else repr(s.value)
        rows.append([s.name + (f"{{{labels}}}" if labels else ""), number])
    _table(rows, out)


# --- commands ---

def _run(args: argparse.Namespace, control: Control, out: TextIO) -> int:
    as_json: bool = args.json

    def show(value: Any, table: Callable[[Any, TextIO], None] = _print_object) -> int:
        if as_json:
            out.write(json.dumps(value, indent=2) + "\n")
        else:
            table(value, out)
        return EXIT_OK

    command = args.command
    if command == "health":
        return show(control.health())
    if command == "state":
        return show(control.state())
    if command == "openapi":
        out.write(json.dumps(control.openapi(), indent=2) + "\n")
        return EXIT_OK
    if command == "metrics":
        metrics = control.metrics()
        if args.name:
            metrics = Metrics([s for s in metrics.samples if s.name.startswith(args.name)])
        if as_json:
            return show([{"name": s.name, "labels": s.labels, "value": s.value} for s in metrics.samples])
        _print_metrics(metrics, out)
        return EXIT_OK
    if command == "journal":
        filters = {k: getattr(args, k) for k in ("since", "mnemonic", "connection", "transport", "status", "fault")}
        if args.action == "clear":
            control.clear_journal()
            return EXIT_OK
        if args.action == "count":
            filters.pop("since")
            count = control.journal_count(since=args.since, **filters)
            if as_json:
                return show({"count": count})
            out.write(f"{count}\n")
            return EXIT_OK
        if args.action == "jsonl":
            out.write(control.journal_jsonl(limit=args.limit, **filters))
            return EXIT_OK
        wait = None if args.wait is None else args.wait / 1000
        journal = control.journal(limit=args.limit, wait=wait, **filters)
        if as_json:
            show({"entries": journal.entries, "last": journal.last})
        else:
            _print_journal(journal, out)
        return EXIT_NOTHING if wait is not None and not journal.entries else EXIT_OK
    if command == "fault":
        return _fault(args, control, show)
    if command == "link":
        return show(control.link_down(args.duration, args.connections))
    if command == "connections":
        return show({"closed": control.drop_connections()})
    if command == "reset":
        return show(control.reset(keep=[k for k in (args.keep or "").split(",") if k]))
    if command == "clock":
        return _clock(args, control, show)
    if command == "options":
        if not args.assignments:
            return show(control.options())
        values = {}
        for assignment in args.assignments:
            name, equals, value = assignment.partition("=")
            if not equals or not name:
                raise _UsageError(f"options: {assignment!r} is not NAME=VALUE")
            values[name] = _value(value)
        return show(control.set_options(**values))
    if command == "settings":
        if args.settings_command == "show":
            answer = control.settings(args.file)
            if as_json:
                return show(answer)
            rows = [[s["section"], k, str(v)] for s in answer.get("sections", []) for k, v in s["values"].items()]
            _table(rows, out, ["SECTION", "KEY", "VALUE"])
            return EXIT_OK
        value = args.value if args.settings_command == "set" else None
        return show({"changed": control.set_setting(args.file, args.section, args.key, value)})
    raise _UsageError(f"unknown command {command}")


def _fault(args: argparse.Namespace, control: Control, show: Callable[..., int]) -> int:
    sub = args.fault_command
    if sub == "list":
        return int(show(control.faults(), _print_faults))
    if sub == "delete":
        control.delete_fault(args.id)
        return EXIT_OK
    if sub == "clear":
        control.delete_faults()
        return EXIT_OK
    if sub == "seed":
        return int(show(control.set_fault_seed(args.seed)))
    rule = control.add_fault(
        args.action, mnemonic=args.mnemonic, transport=args.transport, connection=args.connection, peer=args.peer,
        tag=args.tag, equals=args.equals, starts_with=args.starts_with, contains=args.contains,
        matches=args.matches, when=args.when, times=args.times, until_deleted=args.until_deleted,
        probability=args.probability, skip=args.skip, delay_ms=args.delay, jitter_ms=args.jitter,
        bytes=args.bytes, interval_ms=args.interval, bytes_per_second=args.bytes_per_second, reply=args.reply)
    return int(show(rule))


def _clock(args: argparse.Namespace, control: Control, show: Callable[..., int]) -> int:
    sub = args.clock_command or "show"
    if sub == "show":
        answer = control.clock()
    elif sub == "set":
        answer = control.set_clock(args.time, frozen=True if args.frozen else None)
    elif sub == "offset":
        answer = control.set_clock(offset_seconds=args.offset)
    elif sub == "advance":
        answer = control.advance_clock(args.by)
    elif sub == "freeze":
        answer = control.set_clock(frozen=True)
    elif sub == "unfreeze":
        answer = control.set_clock(frozen=False)
    else:
        answer = control.reset_clock()
    return int(show(answer))


class _UsageError(Exception):
    pass


def main(argv: Sequence[str] | None = None, out: TextIO | None = None) -> int:
    """Runs zub6-ctl with ``argv`` (default: the command line); returns the exit code."""
    out = out or sys.stdout
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return int(e.code) if isinstance(e.code, int) else EXIT_USAGE
    try:
        control = Control(args.url, token=args.token, timeout=args.timeout)
        return _run(args, control, out)
    except (_UsageError, ValueError) as e:
        print(f"zub6-ctl: {e}", file=sys.stderr)
        return EXIT_USAGE
    except ControlError as e:
        print(f"zub6-ctl: refused: {e.status} {e.error}", file=sys.stderr)
        return EXIT_REFUSED
    except ControlUnreachable as e:
        print(f"zub6-ctl: no answer: {e}", file=sys.stderr)
        return EXIT_UNREACHABLE


if __name__ == "__main__":
    sys.exit(main())
