#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's start, measured from outside on a headless desktop (tests/support's Xvfb, one
font, a private bus), with kestrand already running on the real final feed: for each run,
kestrand-gtk is started afresh and timed from its start to its window mapped on the X server, and
to its first table shown (the 64 rows in its accessibility tree, read through AT-SPI every 10 ms);
then its resident memory with that table (VmRSS, and VmHWM, its peak). Median and maximum over
the runs; the goal is the table within 300 ms of the window.

Usage: bench/window_start.py [build dir, default build] [runs, default 10]
(On a 2-core CI machine: taskset -c 0,1 bench/window_start.py.)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from kestrand_test.ca import TestCA  # noqa: E402
from kestrand_test.connect_proxy import ConnectProxy  # noqa: E402
from kestrand_test.desktop import Desktop  # noqa: E402
from kestrand_test.feeds import real_feed  # noqa: E402
from kestrand_test.https_server import HttpServer, Response  # noqa: E402
from kestrand_test.processes import Service, clean_env, status_kib  # noqa: E402
from kestrand_test.reaper import Subreaper  # noqa: E402

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"


def mapped(desktop: Desktop, stop: threading.Event, seen: list) -> None:
    while not stop.is_set():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrand$"],
                               env=desktop.env(), capture_output=True, text=True).stdout.split()
        if found:
            seen.append(time.monotonic())
            return
        time.sleep(0.005)


def rows_shown(pyatspi, count: int) -> bool:
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None or app.name != "kestrand-gtk":
            continue
        pending = [app]
        while pending:
            node = pending.pop()
            if node.getRoleName() == "list":
                if node.childCount >= count:
                    return True
                continue
            pending += [node.getChildAtIndex(i) for i in range(node.childCount)]
    return False


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    work = Path(tempfile.mkdtemp(prefix="kestrand-window-bench."))
    window_times, table_times, after_window, rss, hwm = [], [], [], [], []
    try:
        ca = TestCA(work / "ca")
        with Subreaper(), HttpServer(ca.server_context()) as server, \
                ConnectProxy(("127.0.0.1", server.port)) as proxy, \
                Desktop(work / "desktop") as desktop:
            server.enqueue(Response(200, [("Last-Modified", DATE)], real_feed()))
            env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                            DBUS_SESSION_BUS_ADDRESS=desktop.bus.address)
            with Service([str(build / "kestrand")], env) as kestrand:
                kestrand.wait_for_line("stdout", r"^Updated !$", timeout=60)
                os.environ.update(desktop.env())
                import pyatspi  # on the desktop's bus, now that it is in the environment
                from gi.repository import GLib
                context = GLib.MainContext.default()
                for _ in range(runs):
                    stop, seen = threading.Event(), []
                    start = time.monotonic()
                    window = subprocess.Popen([str(build / "kestrand-gtk")], env=desktop.env(),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    watcher = threading.Thread(target=mapped, args=(desktop, stop, seen))
                    watcher.start()
                    deadline = start + 60
                    while True:
                        # AT-SPI's events (a new application, new children) come through GLib.
                        while context.pending():
                            context.iteration(False)
                        if rows_shown(pyatspi, 64):
                            break
                        if time.monotonic() > deadline:
                            raise TimeoutError("no table within 60 s")
                        time.sleep(0.01)
                    shown = time.monotonic()
                    watcher.join(60)
                    stop.set()
                    time.sleep(1)  # settled
                    rss.append(status_kib(window.pid, "VmRSS"))
                    hwm.append(status_kib(window.pid, "VmHWM"))
                    window.terminate()
                    window.wait(30)
                    window_times.append(seen[0] - start)
                    table_times.append(shown - start)
                    after_window.append(shown - seen[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def line(name, values, unit="ms", scale=1000):
        print(f"{name:<38} median {statistics.median(values) * scale:8.0f} {unit}   "
              f"max {max(values) * scale:8.0f} {unit}")
    print(f"kestrand-gtk, {runs} starts, kestrand already running on the final feed (64 rows)")
    line("start -> window mapped", window_times)
    line("start -> first table shown", table_times)
    line("window mapped -> first table shown", after_window)
    line("resident memory with the table (VmRSS)", rss, "KiB", 1)
    line("peak resident memory (VmHWM)", hwm, "KiB", 1)


if __name__ == "__main__":
    main()
