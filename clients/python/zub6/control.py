"""Control: the module's HTTP control plane, one method per endpoint, with errors raised as ControlError."""

from __future__ import annotations

import http.client
import json
import math
import re
import urllib.parse
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any

from .errors import ControlError, ControlUnreachable

JsonObject = dict[str, Any]

#: The five settings files, as their names are on disk (for :meth:`Control.settings`).
SETTINGS_FILES = ("ZUB6.INI", "ZUB6CONF.INI", "ZUB6DET.INI", "ZUB6EPH.INI", "ZUB6LOG.INI")


@dataclass(frozen=True)
class Journal:
    """An answer of ``GET /journal``: the ``entries`` (oldest first) and ``last``, the newest sequence number."""

    entries: list[JsonObject]
    last: int


@dataclass(frozen=True)
class Sample:
    """One line of the metrics: its name, labels and value."""

    name: str
    labels: dict[str, str]
    value: float


@dataclass(frozen=True)
class Metrics:
    """``GET /metrics`` parsed: every sample as a number, with lookups by name and labels."""

    samples: list[Sample] = field(default_factory=list)

    def get(self, name: str, default: float | None = None, **labels: str) -> float | None:
        """The value of the sample ``name`` whose labels include ``labels``; ``default`` when there is none.

        ``metrics.get("zub6_commands_total", mnemonic="SM?VC", status="00")``
        """
        for sample in self.samples:
            if sample.name == name and all(sample.labels.get(k) == v for k, v in labels.items()):
                return sample.value
        return default

    def value(self, name: str, **labels: str) -> float:
        """As :meth:`get`, but 0 when no sample matches (a counter not yet counted)."""
        found = self.get(name, None, **labels)
        return 0.0 if found is None else found

    def total(self, name: str, **labels: str) -> float:
        """The sum of every sample ``name`` whose labels include ``labels``."""
        return sum(s.value for s in self.samples
                   if s.name == name and all(s.labels.get(k) == v for k, v in labels.items()))


_SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})?\s+(\S+)$')
_LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def parse_metrics(text: str) -> Metrics:
    """Parses the Prometheus text format into :class:`Metrics` (comment lines skipped)."""
    samples = []
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        m = _SAMPLE.match(line.strip())
        if not m:
            raise ValueError(f"not a metrics line: {line!r}")
        labels = {k: bytes(v, "utf-8").decode("unicode_escape") for k, v in _LABEL.findall(m.group(2) or "")}
        raw = m.group(3)
        number = math.inf if raw == "+Inf" else -math.inf if raw == "-Inf" else float(raw)
        samples.append(Sample(m.group(1), labels, number))
    return Metrics(samples)


def _camel(name: str) -> str:
    head, *rest = name.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


class Control:
    """A client of a module's control plane at ``url`` (``http://127.0.0.1:5180``, the ``Control:`` line).

    ``token``: the bearer token the module was started with (``--control-token``). ``timeout``: seconds
    for each request (a journal request that waits gets its ``wait`` on top). Every method raises
    :class:`ControlError` (with the status and the server's ``error`` text) for an error answer and
    :class:`ControlUnreachable` when there is no answer.
    """

    def __init__(self, url: str, token: str | None = None, timeout: float = 30.0) -> None:
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "http" or not parts.hostname:
            raise ValueError(f"the control URL must be http://HOST:PORT, not {url!r}")
        self.url = url.rstrip("/")
        self.host = parts.hostname
        self.port = parts.port or 80
        self.token = token
        self.timeout = timeout

    # --- transport ---

    def request(self, method: str, path: str, body: Any = None, query: Mapping[str, Any] | None = None,
                timeout: float | None = None) -> tuple[int, str, str]:
        """One request; returns (status, content type, body text). Raises ControlError for 4xx/5xx."""
        if query:
            pairs = [(k, _query_text(v)) for k, v in query.items() if v is not None]
            if pairs:
                path += "?" + urllib.parse.urlencode(pairs, safe=",*")
        headers = {"Accept": "application/json"}
        data = None
        if body is not None:
            data = json.dumps(body).encode("utf-8")
            headers["Content-Type"] = "application/json"
        if self.token is not None:
            headers["Authorization"] = f"Bearer {self.token}"
        conn = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout if timeout is None else timeout)
        try:
            conn.request(method, path, body=data, headers=headers)
            answer = conn.getresponse()
            text = answer.read().decode("utf-8", errors="replace")
            status, kind = answer.status, answer.getheader("Content-Type", "")
        except (OSError, http.client.HTTPException) as e:
            raise ControlUnreachable(f"{method} {self.url}{path}: {e or type(e).__name__}") from e
        finally:
            conn.close()
        if status >= 400:
            error, file = text, None
            try:
                parsed = json.loads(text)
                if isinstance(parsed, dict):
                    error = str(parsed.get("error", text))
                    file = parsed.get("file")
            except ValueError:
                pass
            raise ControlError(status, error, file)
        return status, kind, text

    def call(self, method: str, path: str, body: Any = None, query: Mapping[str, Any] | None = None,
             timeout: float | None = None) -> Any:
        """One request whose answer is JSON; returns it parsed."""
        _, _, text = self.request(method, path, body, query, timeout)
        return json.loads(text) if text else None

    # --- health, state ---

    def health(self) -> JsonObject:
        """``GET /health``: ``ready``, ``link`` (protocol, port, description), clock, version, ..."""
        result: JsonObject = self.call("GET", "/health")
        return result

    def state(self) -> JsonObject:
        """``GET /state``: registers, KEK slot, counter, options, identity and event log."""
        result: JsonObject = self.call("GET", "/state")
        return result

    def openapi(self) -> JsonObject:
        """``GET /openapi.json``: the OpenAPI description of the control plane."""
        result: JsonObject = self.call("GET", "/openapi.json")
        return result

    # --- journal ---

    def journal(self, *, since: int | None = None, mnemonic: str | None = None, limit: int | None = None,
                wait: float | None = None, connection: int | None = None, transport: str | None = None,
                status: str | None = None, fault: str | None = None) -> Journal:
        """``GET /journal``: the exchanges after ``since`` matching every filter given.

        ``wait`` (seconds) holds the answer until an entry matches or the time is up (then empty).
        ``fault`` is an action name or ``"none"``; ``status`` the reply's two status digits.
        """
        query = _filters(since=since, mnemonic=mnemonic, limit=limit, connection=connection, transport=transport,
                         status=status, fault=fault)
        if wait is not None:
            query["wait"] = round(wait * 1000)
        answer = self.call("GET", "/journal", query=query, timeout=self.timeout + (wait or 0))
        return Journal(list(answer["entries"]), int(answer["last"]))

    def journal_jsonl(self, *, since: int | None = None, mnemonic: str | None = None, limit: int | None = None,
                      connection: int | None = None, transport: str | None = None, status: str | None = None,
                      fault: str | None = None) -> str:
        """``GET /journal?format=jsonl``: the journal as JSON lines (one exchange a line), for saving."""
        query = _filters(since=since, mnemonic=mnemonic, limit=limit, connection=connection, transport=transport,
                         status=status, fault=fault)
        query["format"] = "jsonl"
        _, _, text = self.request("GET", "/journal", query=query)
        return text

    def journal_count(self, *, since: int | None = None, mnemonic: str | None = None,
                      connection: int | None = None, transport: str | None = None, status: str | None = None,
                      fault: str | None = None) -> int:
        """``GET /journal/count``: how many exchanges match the filters."""
        query = _filters(since=since, mnemonic=mnemonic, connection=connection, transport=transport,
                         status=status, fault=fault)
        return int(self.call("GET", "/journal/count", query=query)["count"])

    def clear_journal(self) -> None:
        """``DELETE /journal``: empties the journal (sequence numbers go on rising)."""
        self.request("DELETE", "/journal")

    def wait_for(self, mnemonic: str | None = None, *, since: int = 0, timeout: float = 10.0,
                 **filters: Any) -> JsonObject:
        """The first exchange after ``since`` matching the filters, waiting up to ``timeout`` seconds for it.

        Raises :class:`TimeoutError` when none came.
        """
        found = self.journal(since=since, mnemonic=mnemonic, limit=1, wait=timeout, **filters)
        if not found.entries:
            raise TimeoutError(f"no exchange {mnemonic or ''} after sequence {since} within {timeout} s")
        return found.entries[0]

    # --- fault rules ---

    def faults(self) -> JsonObject:
        """``GET /faults``: ``{"faults": [...]}`` (each rule with how often it ``applied``), order and seed."""
        result: JsonObject = self.call("GET", "/faults")
        return result

    def add_fault(self, action: str, *, mnemonic: str | None = None, transport: str | None = None,
                  connection: int | None = None, peer: str | None = None, tag: str | None = None,
                  equals: str | None = None, starts_with: str | None = None, contains: str | None = None,
                  matches: str | None = None, when: str | None = None, times: int | None = None, until_deleted: bool = False,
                  probability: float | None = None, skip: int | None = None, delay_ms: int | None = None,
                  jitter_ms: int | None = None, bytes: int | None = None, interval_ms: int | None = None,
                  bytes_per_second: int | None = None, reply: str | None = None) -> JsonObject:
        """``POST /faults``: adds a rule and returns it with its ``id``.

        ``action``: delay, drop, silence, reply, bad-check, partial, reset, slice, slow. The match fields
        (``mnemonic``, ``transport``, ``connection``, ``peer``, ``tag`` as 8 hex digits, and the request
        predicates ``equals``, ``starts_with``, ``contains``, ``matches``) narrow which exchanges it takes;
        ``until_deleted=True`` applies it until deleted (``times`` null). Fields left out take the module's
        defaults.
        """
        match: JsonObject = {}
        for key, value in (("mnemonic", mnemonic), ("transport", transport), ("connection", connection),
                           ("peer", peer), ("tag", tag)):
            if value is not None:
                match[key] = value
        predicates = {k: v for k, v in (("equals", equals), ("startsWith", starts_with), ("contains", contains),
                                         ("matches", matches)) if v is not None}
        if predicates:
            match["request"] = predicates
        rule: JsonObject = {"action": action}
        if match:
            rule["match"] = match
        if until_deleted:
            rule["times"] = None
        optional: dict[str, Any] = {
            "when": when, "times": times, "probability": probability, "skip": skip, "delayMs": delay_ms,
            "jitterMs": jitter_ms, "bytes": bytes, "intervalMs": interval_ms, "bytesPerSecond": bytes_per_second,
            "reply": reply}
        rule.update({k: v for k, v in optional.items() if v is not None})
        return self.add_rule(rule)

    def add_rule(self, rule: Mapping[str, Any]) -> JsonObject:
        """``POST /faults`` with a rule as JSON (as ``GET /faults`` lists them, or a rules file holds them)."""
        result: JsonObject = self.call("POST", "/faults", dict(rule))
        return result

    def delete_fault(self, rule_id: int) -> None:
        """``DELETE /faults/ID``: removes one rule."""
        self.request("DELETE", f"/faults/{int(rule_id)}")

    def delete_faults(self) -> None:
        """``DELETE /faults``: removes every rule and forgets the seed."""
        self.request("DELETE", "/faults")

    def set_fault_seed(self, seed: int) -> JsonObject:
        """``PUT /faults/seed``: probability and jitter draws reproducible from now on."""
        result: JsonObject = self.call("PUT", "/faults/seed", {"seed": seed})
        return result

    # --- link faults ---

    def link_down(self, ms: int, connections: str = "keep") -> JsonObject:
        """``POST /link``: the link down for ``ms`` (new connections refused); open ones kept, closed or reset."""
        result: JsonObject = self.call("POST", "/link", {"down": ms, "connections": connections})
        return result

    def drop_connections(self) -> int:
        """``DELETE /connections``: closes every open POS connection now; returns how many."""
        return int(self.call("DELETE", "/connections")["closed"])

    # --- reset, settings, options ---

    def reset(self, keep: Iterable[str] = ()) -> JsonObject:
        """``POST /reset``: the module as it started (settings files, journal, rules, ...).

        ``keep``: any of ``"clock"``, ``"options"``, ``"journal"`` to leave as they are.
        """
        kept = ",".join(keep)
        result: JsonObject = self.call("POST", "/reset", query={"keep": kept} if kept else None)
        return result

    def settings(self, file: str) -> JsonObject:
        """``GET /settings/FILE``: the file's sections and values (private values left out)."""
        result: JsonObject = self.call("GET", f"/settings/{urllib.parse.quote(file)}")
        return result

    def setting(self, file: str, section: str, key: str) -> str | None:
        """One value of :meth:`settings`; None when the key (or section) is not there."""
        for entry in self.settings(file)["sections"]:
            if entry["section"].upper() == section.upper():
                for name, value in entry["values"].items():
                    if name.upper() == key.upper():
                        return str(value)
        return None

    def patch_settings(self, changes: Sequence[Mapping[str, Any]]) -> int:
        """``PATCH /settings``: ``[{"file", "section", "key", "value"}]`` (value None removes), all or nothing.

        Returns how many values changed.
        """
        return int(self.call("PATCH", "/settings", [dict(c) for c in changes])["changed"])

    def set_setting(self, file: str, section: str, key: str, value: str | None) -> int:
        """One change through :meth:`patch_settings`."""
        return self.patch_settings([{"file": file, "section": section, "key": key, "value": value}])

    def options(self) -> JsonObject:
        """``GET /options``."""
        result: JsonObject = self.call("GET", "/options")
        return result

    def set_options(self, **options: Any) -> JsonObject:
        """``PUT /options``: ``module_type="manufacturing"``, ``fix_rnd=False``, ... (or their camelCase names)."""
        result: JsonObject = self.call("PUT", "/options", {_camel(k): v for k, v in options.items()})
        return result

    # --- clock ---

    def clock(self) -> JsonObject:
        """``GET /clock``: ``now``, ``offsetSeconds`` and ``frozen``."""
        result: JsonObject = self.call("GET", "/clock")
        return result

    def set_clock(self, now: str | None = None, *, offset_seconds: int | None = None,
                  frozen: bool | None = None) -> JsonObject:
        """``PUT /clock``: ``now`` (``2031-06-01T12:00:00Z`` or ``20310601T120000Z``), or an offset; ``frozen``."""
        body: JsonObject = {}
        if now is not None:
            body["now"] = now
        if offset_seconds is not None:
            body["offsetSeconds"] = offset_seconds
        if frozen is not None:
            body["frozen"] = frozen
        result: JsonObject = self.call("PUT", "/clock", body)
        return result

    def advance_clock(self, seconds: int) -> JsonObject:
        """``POST /clock/advance``: moves the clock on by ``seconds`` (back when negative)."""
        result: JsonObject = self.call("POST", "/clock/advance", {"seconds": seconds})
        return result

    def reset_clock(self) -> JsonObject:
        """``DELETE /clock``: back to the machine's clock, running."""
        result: JsonObject = self.call("DELETE", "/clock")
        return result

    # --- metrics ---

    def metrics_text(self) -> str:
        """``GET /metrics`` as the Prometheus text."""
        return self.request("GET", "/metrics")[2]

    def metrics(self) -> Metrics:
        """``GET /metrics`` parsed into numbers."""
        return parse_metrics(self.metrics_text())


def _query_text(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def _filters(**given: Any) -> dict[str, Any]:
    return {k: v for k, v in given.items() if v is not None}
