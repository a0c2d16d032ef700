# SPDX-License-Identifier: GPL-3.0-or-later
"""The real kestrand serving a table on a test's private bus, fed by the test's HTTPS server
through its CONNECT proxy. Serving another feed restarts the service, which reads it at once and
broadcasts CountsUpdated: that is how a test changes the table without waiting the five minutes
between two downloads. `watch_across_a_restart` follows one such restart with kestrandctl watch."""

from __future__ import annotations

import signal
from typing import Callable, Optional

from kestrand_test.feeds import feed_body
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.processes import Service, clean_env


def todays_lines(counts: dict[str, int]) -> bytes:
    """The table as `kestrandctl counts` writes it on a pipe: COUNT<TAB>CANDIDATE, most first,
    then bytewise; \\, tab, line feed, carriage return and other C0 controls and DEL escaped."""
    def cell(name: str) -> str:
        named = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}
        return "".join(named.get(c, f"\\x{ord(c):02x}" if ord(c) < 0x20 or c == "\x7f" else c)
                       for c in name)
    ranked = sorted(counts.items(), key=lambda item: (-item[1], item[0].encode()))
    return "".join(f"{count}\t{cell(name)}\n" for name, count in ranked).encode()


class ServedTable:
    """Use as a context manager; `serve(body)` (re)starts kestrand on `body` and returns once it
    has read it."""

    def __init__(self, ca, server, proxy, bus):
        self.server = server
        self.bus = bus
        self.env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                             DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.service: Optional[Service] = None

    def serve(self, body: bytes) -> None:
        self.stop()
        self.server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                                     body))
        self.service = Service([str(KESTRAND)], self.env)
        try:
            self.service.wait_for_line("stdout", r"^Updated !$", timeout=30)
        except TimeoutError as error:
            # What the server saw tells a connection that failed from a response that did.
            raise TimeoutError(
                f"{error}; the server: {self.server.connections} connection(s), "
                f"{self.server.handshake_failures} failed handshake(s), requests "
                f"{self.server.request_lines()}, {self.server.pending()} response(s) unsent"
            ) from None

    def stop(self) -> None:
        if self.service is not None:
            self.service.stop()
            self.service = None

    def ctl_env(self, **variables: str) -> dict[str, str]:
        """An explicit environment for kestrandctl on this bus."""
        return clean_env(DBUS_SESSION_BUS_ADDRESS=self.bus.address, **variables)

    def __enter__(self) -> "ServedTable":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


# What `kestrandctl watch` writes on a pipe across watch_across_a_restart.
RESTART_TABLES = ["2\tA\n", "1\tB\n", "\n", "2\tB\n", "1\tA\n", "\n"]
RESTART_LINES = ["kestrandctl watch: kestrand left the session bus\n",
                 "kestrandctl watch: kestrand is back on the session bus\n"]


def watch_across_a_restart(table: ServedTable, while_running: Callable[[], None] = lambda: None,
                           while_away: Callable[[], None] = lambda: None) -> Service:
    """`kestrandctl watch` on a pipe while kestrand serves A A B, leaves the bus and comes back
    with A B B; `while_running` and `while_away` run at those times. Returns the watch, ended by
    SIGINT with status 0."""
    table.serve(feed_body("A", "A", "B"))
    with Service([str(KESTRANDCTL), "watch"], table.ctl_env()) as watch:
        watch.wait_for_line("stdout", r"^$")
        while_running()
        table.stop()
        watch.wait_for_line("stderr", "left")
        while_away()
        table.serve(feed_body("A", "B", "B"))
        watch.wait_for_line("stdout", r"^$", count=2, timeout=30)
        watch.process.send_signal(signal.SIGINT)
        assert watch.wait(10) == 0
    return watch
