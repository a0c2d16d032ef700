# SPDX-License-Identifier: GPL-3.0-or-later
"""The real kestrand fed one feed, with every peer of its own: a throwaway CA, a local HTTPS server
that serves the feed, a CONNECT proxy in front of it and a private session bus. What benchmarks
start; the tests have their fixtures (tests/e2e/conftest.py)."""

from __future__ import annotations

import contextlib
import tempfile
from pathlib import Path
from typing import Iterator, Optional

from kestrand_test.ca import TestCA
from kestrand_test.connect_proxy import ConnectProxy
from kestrand_test.https_server import HttpServer, Response
from kestrand_test.processes import Service, clean_env
from kestrand_test.session_bus import SessionBus


@contextlib.contextmanager
def fed_service(binary: str, body: bytes,
                limits: Optional[dict[str, int]] = None) -> Iterator[tuple[Service, SessionBus]]:
    """Starts `binary` on a private bus with `limits` (the daemon's own when None) and yields the
    service and its bus once it has read `body` ("Updated !"); stops them all afterwards."""
    with tempfile.TemporaryDirectory() as work:
        ca = TestCA(Path(work) / "ca")
        with HttpServer(ca.server_context()) as server, \
                ConnectProxy(("127.0.0.1", server.port)) as proxy, \
                SessionBus(Path(work) / "bus", limits=limits) as bus:
            server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                                    body))
            env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                            DBUS_SESSION_BUS_ADDRESS=bus.address)
            with Service([binary], env) as service:
                service.wait_for_line("stdout", r"^Updated !$", timeout=120)
                yield service, bus
