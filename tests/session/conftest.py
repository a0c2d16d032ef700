"""The session tests share the e2e tests' helpers (peers.py: deadlines, paths, clean
environments) and the package tests' knowledge of the built package (debian_package.py)."""

import sys
from pathlib import Path

tests = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(tests / "e2e"), str(tests / "package")]
