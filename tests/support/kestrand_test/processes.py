# SPDX-License-Identifier: GPL-3.0-or-later
"""Binaries under test, started with an explicit environment (nothing of this machine's CA, proxy
or bus settings leaks in), their lines read with deadlines."""

from __future__ import annotations

import os
import re
import subprocess
import threading
from typing import Optional

from kestrand_test.polling import poll_until


def clean_env(**variables: str) -> dict[str, str]:
    """An explicit environment: PATH, LANG=C.UTF-8 and exactly the given variables. Nothing of
    this machine's CA, proxy or bus settings leaks in."""
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
    if "LSAN_OPTIONS" in os.environ:  # the leak checker's suppressions, in a sanitized build
        env["LSAN_OPTIONS"] = os.environ["LSAN_OPTIONS"]
    env.update(variables)
    return env


class Service:
    """A started binary whose stdout and stderr are read line by line on background threads.

    `wait_for_line(stream, pattern, timeout)` waits for a line matching the regex; `lines(stream)`
    is what arrived so far; `stop()` sends SIGTERM to this process (by its PID) and waits;
    `wait(timeout)` waits for the exit status. Use as a context manager to always stop it.
    """

    def __init__(self, argv: list[str], env: dict[str, str], stdout=subprocess.PIPE,
                 stdin=subprocess.DEVNULL):
        self.argv = argv
        self.faked_clock = "faketime" in env.get("LD_PRELOAD", "")
        self.process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE)
        self._lines: dict[str, list[str]] = {"stdout": [], "stderr": []}
        self._lock = threading.Lock()
        self._readers = []
        for name in ("stdout", "stderr"):
            stream = getattr(self.process, name)
            if stream is not None:
                thread = threading.Thread(target=self._read, args=(name, stream), daemon=True)
                thread.start()
                self._readers.append(thread)

    def _read(self, name: str, stream) -> None:
        for raw in iter(stream.readline, b""):
            with self._lock:
                self._lines[name].append(raw.decode("utf-8", "replace"))
        stream.close()

    def lines(self, stream: str) -> list[str]:
        """Complete and partial lines read so far from "stdout" or "stderr", with their ends."""
        with self._lock:
            return list(self._lines[stream])

    def text(self, stream: str) -> str:
        return "".join(self.lines(stream))

    # The default deadlines: a line the tests wait for came within 0.4 s, an exit within 0.1 s,
    # in the slowest run measured (2 cores running the normal and the sanitized suites and the soak
    # at once). A wait that takes longer (a large feed, a stall on purpose) has its own deadline.
    def wait_for_line(self, stream: str, pattern: str, timeout: float = 10.0, count: int = 1) -> str:
        """Waits until `count` lines of `stream` match `pattern` (re.search); returns the last."""
        regex = re.compile(pattern)

        def matched():
            found = [line for line in self.lines(stream) if regex.search(line)]
            return found[count - 1] if len(found) >= count else None

        try:
            return poll_until(matched, timeout, f"{count} line(s) /{pattern}/ on {stream}")
        except TimeoutError as error:
            raise TimeoutError(f"{error}; stdout={self.text('stdout')!r} "
                               f"stderr={self.text('stderr')!r} rc={self.process.poll()}") from None

    def wait(self, timeout: float = 10.0) -> int:
        code = self.process.wait(timeout)
        for thread in self._readers:
            thread.join(timeout)
        return code

    def stop(self) -> Optional[int]:
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.wait(10)
        finally:
            if self.faked_clock:
                forget_fake_clock(self.process.pid)

    def __enter__(self) -> "Service":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def forget_fake_clock(pid: int) -> None:
    """Removes what libfaketime keeps in /dev/shm for the process `pid`, which a process ended by
    a signal leaves behind: a later process of the same PID would fail on it ("sem_open: File
    exists")."""
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        try:
            os.unlink(f"/dev/shm/{name}")
        except FileNotFoundError:
            pass


def status_kib(pid: int, field: str) -> int:
    """A field of /proc/PID/status in KiB ("VmRSS", "VmHWM", ...)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def cpu_ticks(pid: int) -> int:
    """The CPU time that process `pid` has used so far, user and system, in clock ticks."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def run(argv: list[str], env: dict[str, str], timeout: float = 60.0) -> subprocess.CompletedProcess:
    """Runs `argv` to its end with exactly `env`; captures text stdout and stderr."""
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)
