# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrand-gtk on a test's headless desktop (kestrand_test.desktop), seen as a person sees it:
its accessibility tree read from outside through AT-SPI (atspi_tree.py, run by /usr/bin/python3,
which has pyatspi), keys typed on it with xdotool, its picture taken with ImageMagick."""

from __future__ import annotations

import json
import re
import subprocess
from pathlib import Path
from typing import Optional

from kestrand_test.desktop import Desktop, screenshot, window_id
from kestrand_test.paths import BINARY_DIR, PYTHON
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service

KESTRAND_GTK = BINARY_DIR / "kestrand-gtk"
ATSPI = Path(__file__).resolve().parent / "atspi_tree.py"
APP_NAME = "kestrand-gtk"
TITLE = "Kestrand"
# The window shows a table well within a second of its arrival; these deadlines are for a loaded
# 2-core machine, where the accessibility tree alone takes seconds to read.
DEADLINE = 60


def accessible_tree(desktop: Desktop) -> list[dict]:
    """The accessibility tree of kestrand-gtk on `desktop`, however it was started (empty while it
    has none)."""
    done = subprocess.run([PYTHON, str(ATSPI), "dump", APP_NAME], env=desktop.env(),
                          capture_output=True, text=True, timeout=DEADLINE)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout) or []


class Window:
    """Use as a context manager: kestrand-gtk started with `args` on `desktop` (its environment,
    or `env`), stopped by its PID on the way out."""

    def __init__(self, desktop: Desktop, *args: str, env: Optional[dict[str, str]] = None,
                 binary: Path = KESTRAND_GTK):
        self.desktop = desktop
        self.env = env or desktop.env()
        self.service = Service([str(binary), *args], self.env)

    def tree(self) -> list[dict]:
        return accessible_tree(self.desktop)

    def rows(self) -> list[str]:
        """The names of the list items (the rows) that the window shows."""
        return [node["name"] for node in self.tree() if node["role"] == "list item"]

    def wait_rows(self, pattern: str, count: int, timeout: float = DEADLINE) -> float:
        """Waits until `count` rows match `pattern`; the seconds it took."""
        done = subprocess.run([PYTHON, str(ATSPI), "wait", APP_NAME, pattern, str(count),
                               str(timeout)], env=self.desktop.env(), capture_output=True,
                              text=True, timeout=timeout + DEADLINE)
        assert done.returncode == 0, f"rows seen: {done.stdout}{done.stderr}; " \
            f"window: {self.service.text('stderr')[-2000:]}"
        return json.loads(done.stdout)

    def wait_node(self, pattern: str, timeout: float = DEADLINE, role: Optional[str] = None
                  ) -> dict:
        """Waits until a node's name matches `pattern` (and its role is `role`); the node."""
        regex = re.compile(pattern)

        def found():
            return next((node for node in self.tree() if regex.search(node["name"]) and
                         (role is None or node["role"] == role)), None)
        try:
            return poll_until(found, timeout, f"a node named /{pattern}/", interval=0.2)
        except TimeoutError as error:
            names = [node["name"] for node in self.tree() if node["name"]]
            raise AssertionError(f"{error}; names: {names}; window: "
                                 f"{self.service.text('stderr')[-2000:]}") from None

    def x_window(self) -> str:
        return window_id(self.desktop, TITLE)

    def keys(self, *keys: str) -> None:
        """Keys pressed on the window, as xdotool names them ("ctrl+f", "Escape")."""
        window = self.x_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.desktop.env(),
                       check=True, timeout=30)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "30", *keys],
                       env=self.desktop.env(), check=True, timeout=30)

    def type(self, text: str) -> None:
        window = self.x_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.desktop.env(),
                       check=True, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.desktop.env(),
                       check=True, timeout=30)

    def geometry(self) -> tuple[int, int]:
        """The window's width and height, as the X server has them."""
        shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.x_window()],
                               env=self.desktop.env(), capture_output=True, text=True,
                               check=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in shown.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, width: int, height: int) -> None:
        subprocess.run(["xdotool", "windowsize", "--sync", self.x_window(), str(width),
                        str(height)], env=self.desktop.env(), check=True, timeout=30)

    def screenshot(self, path: Path) -> Path:
        return screenshot(self.desktop, self.x_window(), path)

    def stop(self) -> None:
        self.service.stop()

    def __enter__(self) -> "Window":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()
