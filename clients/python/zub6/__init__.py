"""Client of the zub6 software security module for test benches.

- :class:`PosClient`: a POS connection (TCP or serial) that frames commands and checks replies;
- :class:`Control`: the HTTP control plane, one method per endpoint;
- :class:`Module`: a zub6 process started headless for a test;
- the pytest plugin (:mod:`zub6.plugin`, the fixtures ``zub6_module`` and ``zub6``) and the
  ``zub6-ctl`` command (:mod:`zub6.ctl`).
"""

from importlib import metadata

from .control import Control, Journal, Metrics, Sample, parse_metrics
from .errors import (
    BadCheckValue,
    ConnectionClosed,
    ConnectionReset,
    ControlError,
    ControlUnreachable,
    ModuleError,
    PosError,
    ReplyTimeout,
    Zub6Error,
)
from .framing import Field, Reply, check_value
from .module import Module
from .pos import PosClient

try:
    __version__ = metadata.version("zub6")
except metadata.PackageNotFoundError:  # imported from a folder without its metadata
    __version__ = "unknown"

__all__ = [
    "BadCheckValue",
    "ConnectionClosed",
    "ConnectionReset",
    "Control",
    "ControlError",
    "ControlUnreachable",
    "Field",
    "Journal",
    "Metrics",
    "Module",
    "ModuleError",
    "PosClient",
    "PosError",
    "Reply",
    "ReplyTimeout",
    "Sample",
    "Zub6Error",
    "check_value",
    "parse_metrics",
]
