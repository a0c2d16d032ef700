"""The session tests share the e2e tests' helpers (peers.py): deadlines, paths, clean
environments."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
