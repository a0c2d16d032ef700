#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Callers that hang up before their reply, against the real kestrand: how long a new caller
waits once a crowd of them is gone, and what the crowd leaves in the service.

The service is fed the real final feed of 2022 (or a table of N candidates, --candidates N) by a
local HTTPS server through a CONNECT proxy, on a private bus with the daemon's default limits.
Then CALLERS clients each connect, authenticate, say Hello, send one GetCounts and close their
socket at once, without reading a byte (tests/support/kestrand_test/deaf_client.py), one after
another as fast as they can. As soon as the last one has gone, a new client pings the service.

Options: --together: all callers connect first, then all call, then all leave; --desktop: the
bus has a desktop's session limits (the daemon's own allow 256 connections per user); --crowds K:
K crowds one after the other, to see that nothing is left behind.

Usage: bench/departed_callers.py [--candidates N] [--together] [--desktop] [--crowds K]
       [CALLERS, default 2000] [kestrand binary, default build/kestrand]
Prints: the service's RSS, descriptors and CPU time before the crowds, and for each crowd the time
it took to send, the new client's Ping (from its connection to the answer, and how much of that
the bus took to answer its Hello), and the service's RSS, descriptors and CPU time after it (once
its CPU time has not moved for 2 s).
"""

import os
import resource
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import dbus  # noqa: E402
import dbus.bus  # noqa: E402
from kestrand_test.bus_client import NAME, PATH  # noqa: E402
from kestrand_test.deaf_client import DeafClient  # noqa: E402
from kestrand_test.fed_service import fed_service  # noqa: E402
from kestrand_test.feeds import array_feed, real_feed  # noqa: E402
from kestrand_test.processes import cpu_ticks, status_kib  # noqa: E402
from kestrand_test.session_bus import DESKTOP_LIMITS  # noqa: E402


def descriptors(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/fd"))


def snapshot(pid: int) -> str:
    cpu_ms = cpu_ticks(pid) * 1000 // os.sysconf("SC_CLK_TCK")
    return f"RSS {status_kib(pid, 'VmRSS')} KiB, {descriptors(pid)} descriptors, CPU {cpu_ms} ms"


def settle(pid: int) -> None:
    """Waits until the service has used no CPU time for 2 s (120 s at most)."""
    start = time.monotonic()
    ticks, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() - since < 2 and time.monotonic() - start < 120:
        time.sleep(0.1)
        if cpu_ticks(pid) != ticks:
            ticks, since = cpu_ticks(pid), time.monotonic()


def depart(address: str, callers: int, together: bool) -> None:
    """The crowd, in a process of its own (its descriptors would be too many for the proxy's
    select): one caller after another, or all connected first, then all calling, then all
    gone."""
    child = os.fork()
    if child == 0:
        try:
            if together:
                crowd = [DeafClient(address) for _ in range(callers)]
                for caller in crowd:
                    caller.call(1, NAME, PATH, NAME, "GetCounts")
                for caller in crowd:
                    caller.close()
            else:
                for _ in range(callers):
                    with DeafClient(address) as caller:
                        caller.call(1, NAME, PATH, NAME, "GetCounts")
        finally:
            os._exit(0)
    os.waitpid(child, 0)


def main() -> None:
    arguments = sys.argv[1:]
    candidates = None
    crowds = 1
    together = desktop = False
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--candidates":
            candidates = int(arguments.pop(0))
        if option == "--crowds":
            crowds = int(arguments.pop(0))
        together |= option == "--together"
        desktop |= option == "--desktop"
    callers = int(arguments[0]) if arguments else 2000
    binary = arguments[1] if len(arguments) > 1 else str(ROOT / "build" / "kestrand")
    body = real_feed() if candidates is None else array_feed(candidates)
    # The crowd's descriptors, and the bus daemon's for them (it inherits the limit).
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, callers + 256)), hard))
    limits = DESKTOP_LIMITS if desktop else None
    with fed_service(binary, body, limits) as (service, bus):
        pid = service.process.pid
        settle(pid)
        before = snapshot(pid)
        rounds = []
        for _ in range(crowds):
            began = time.monotonic()
            depart(bus.address, callers, together)
            sent = time.monotonic() - began
            began = time.monotonic()
            connection = dbus.bus.BusConnection(bus.address)
            connected = time.monotonic() - began
            connection.call_blocking(NAME, PATH, "org.freedesktop.DBus.Peer", "Ping", "",
                                     (), timeout=300)
            ping = time.monotonic() - began
            connection.close()
            settle(pid)
            rounds.append(f"sent in {sent:.1f} s, first Ping after them "
                          f"{ping * 1000:.0f} ms (of which the bus's Hello "
                          f"{connected * 1000:.0f} ms), then {snapshot(pid)}")
        alive = service.process.poll() is None
    table = "the real feed" if candidates is None else f"{candidates} candidates"
    how = ("together" if together else "one after another") + (", desktop limits" if desktop else "")
    print(f"{table}, {crowds} x {callers} departed callers ({how}); before: {before}")
    for number, text in enumerate(rounds, 1):
        print(f"  crowd {number}: {text}")
    print(f"  service {'running' if alive else 'ended'}")


if __name__ == "__main__":
    main()
