"""A private session bus for one test: a dbus-daemon of our own."""

from __future__ import annotations

import select
import subprocess
from pathlib import Path

from kestrand_test.processes import clean_env


class SessionBus:
    """A private session bus: `dbus-daemon --session --nofork --print-address`, listening on a
    socket in `directory`. `address` is its address. Stopped (by its PID) by `close()` or at the end
    of a `with` block."""

    def __init__(self, directory: Path | str):
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             f"--address=unix:path={directory / 'bus'}"],
            env=clean_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if not ready:
            self.close()
            raise TimeoutError("dbus-daemon printed no address within 10 s")
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        if self.process.stdout:
            self.process.stdout.close()

    def __enter__(self) -> "SessionBus":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
