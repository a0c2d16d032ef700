# SPDX-License-Identifier: GPL-3.0-or-later
"""Waiting with a deadline: tests poll for what they expect, never sleep a fixed time and hope."""

from __future__ import annotations

import time
from typing import Callable


def poll_until(condition: Callable[[], object], timeout: float, what: str = "condition",
               interval: float = 0.02):
    """Calls `condition` until it returns something truthy, which is returned; raises
    TimeoutError naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
