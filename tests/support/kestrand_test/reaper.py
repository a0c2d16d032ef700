# SPDX-License-Identifier: GPL-3.0-or-later
"""Whatever a test starts comes back to it: while a `Subreaper` is open, this process adopts every
orphan among its descendants, however it was detached, so that a test can say what was left
behind and end it."""

from __future__ import annotations

import ctypes
import os
import signal
from pathlib import Path

PR_SET_CHILD_SUBREAPER = 36


class Subreaper:
    """Use as a context manager. `left()` lists the live processes this process holds (its
    children and the orphans it adopted); on the way out they are killed, by PID, and reaped."""

    def __enter__(self) -> "Subreaper":
        self._libc = ctypes.CDLL(None, use_errno=True)
        if self._libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER) failed")
        return self

    def left(self) -> list[int]:
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            state, parent = stat.rsplit(")", 1)[1].split()[:2]
            if int(parent) == os.getpid() and state != "Z":
                found.append(int(entry.name))
        return found

    def __exit__(self, *exc) -> None:
        for pid in self.left():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        self._libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
