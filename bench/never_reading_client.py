#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A bus client that never reads its replies, against the real kestrand: the service's peak memory
while that client sends its GetCounts calls, and how long the first Ping takes once it has left.

The service is fed a table of N candidates by a local HTTPS server through a CONNECT proxy, on a
private bus with the daemon's default limits, or with a desktop's session limits (--desktop: 1 GB
queued per connection, 50,000 calls awaiting replies). The client (tests/support/kestrand_test/
deaf_client.py) sends K calls and stays until the service's memory has not grown for 3 s (60 s
at most), then leaves; a second client then pings the service.

Usage: bench/never_reading_client.py [--desktop] CANDIDATES CALLS [kestrand binary, default
       build/kestrand]
Prints: the service's RSS with the table loaded, its peak (VmHWM) while the client stayed, and
the time of the first Ping after it left.
"""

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
from kestrand_test.feeds import array_feed  # noqa: E402
from kestrand_test.processes import status_kib  # noqa: E402
from kestrand_test.session_bus import DESKTOP_LIMITS  # noqa: E402


def main() -> None:
    arguments = sys.argv[1:]
    desktop = arguments[:1] == ["--desktop"]
    if desktop:
        arguments = arguments[1:]
    candidates, calls = int(arguments[0]), int(arguments[1])
    binary = arguments[2] if len(arguments) > 2 else str(ROOT / "build" / "kestrand")
    limits = DESKTOP_LIMITS if desktop else None
    with fed_service(binary, array_feed(candidates), limits) as (service, bus):
        pid = service.process.pid
        loaded = status_kib(pid, "VmRSS")
        with DeafClient(bus.address) as deaf:
            deaf.call(calls, NAME, PATH, NAME, "GetCounts")
            last_growth = start = time.monotonic()
            rss = loaded
            while time.monotonic() - last_growth < 3 and time.monotonic() - start < 60:
                time.sleep(0.05)
                now = status_kib(pid, "VmRSS")
                if now > rss:
                    rss, last_growth = now, time.monotonic()
            peak = status_kib(pid, "VmHWM")
        connection = dbus.bus.BusConnection(bus.address)
        began = time.monotonic()
        connection.call_blocking(NAME, PATH, "org.freedesktop.DBus.Peer", "Ping", "", (),
                                 timeout=120)
        ping = time.monotonic() - began
        connection.close()
        alive = service.process.poll() is None
    print(f"{candidates} candidates, {calls} calls{' (desktop limits)' if desktop else ''}: RSS loaded {loaded} KiB, peak {peak} KiB; "
          f"first Ping after the client left {ping * 1000:.0f} ms; service "
          f"{'running' if alive else 'ended'}")


if __name__ == "__main__":
    main()
