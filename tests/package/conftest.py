"""The package tests share the e2e tests' helpers (peers.py: paths, clean environments) and the
session test's root file systems (container.py)."""

import sys
from pathlib import Path

tests = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(tests / "e2e"), str(tests / "session")]
