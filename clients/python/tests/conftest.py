"""The package's own tests: the real zub6 (ZUB6_BINARY, or zub6 on PATH) through the package's plugin."""

from __future__ import annotations

pytest_plugins = ["pytester"]

CREDIT = "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~"
