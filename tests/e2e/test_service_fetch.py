# SPDX-License-Identifier: GPL-3.0-or-later
"""The fetch as the real kestrand shows it: its lines on the right streams, the table it serves,
exit 101 on a broken stdout and a silent end on SIGTERM. The local HTTPS server is reached
through a local CONNECT proxy; the service gets a private session bus."""

import os
import signal

import pytest

from kestrand_test.bus_client import get_counts
from kestrand_test.feeds import feed_body
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND
from kestrand_test.processes import Service, clean_env

pytestmark = pytest.mark.skipif(not KESTRAND.exists(), reason="kestrand is not built")

RETRY_LINE = "Failed to reach the page, retrying in 60 seconds\n"
DATE = "Mon, 07 Mar 2022 10:00:00 GMT"


def service_env(ca, proxy, bus):
    return clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                     DBUS_SESSION_BUS_ADDRESS=bus.address)


def test_accepted_feed_writes_updated_and_serves_its_counts(ca, server, proxy, bus):
    body = feed_body("ROUSSEL Fabien", "BÉKAERT Corinne", "ROUSSEL Fabien")
    server.enqueue(Response(200, [("Last-Modified", DATE)], body))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        service.wait_for_line("stdout", r"^Updated !$")
        assert get_counts(bus.address) == {"ROUSSEL Fabien": 2, "BÉKAERT Corinne": 1}
        assert service.lines("stdout") == ["Updated !\n"]
        assert service.lines("stderr") == []
        assert len(server.requests) == 1


@pytest.mark.parametrize("failure", [
    Response(503, [], b"busy"),
    Response(404, [("Last-Modified", DATE)], feed_body("A")),
    Response(200, [("Last-Modified", DATE)], feed_body("A", "B"), break_after=50),
])
def test_failed_download_writes_the_retry_line_on_stderr_only(ca, server, proxy, bus, failure):
    server.enqueue(failure)
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        service.wait_for_line("stderr", "retrying")
        assert service.lines("stderr") == [RETRY_LINE]
        assert service.lines("stdout") == []
        assert service.process.poll() is None
        assert get_counts(bus.address) == {}


def test_unreachable_proxy_writes_the_retry_line(ca, bus):
    env = clean_env(HTTPS_PROXY="http://127.0.0.1:9", SSL_CERT_FILE=str(ca.ca_file),
                    DBUS_SESSION_BUS_ADDRESS=bus.address)
    with Service([str(KESTRAND)], env) as service:
        service.wait_for_line("stderr", "retrying")
        assert service.lines("stderr") == [RETRY_LINE]


def test_rejected_feed_writes_the_parse_error(ca, server, proxy, bus):
    server.enqueue(Response(200, [("Last-Modified", DATE)], b"[{]"))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        line = service.wait_for_line("stderr", "Error parsing")
        assert line.startswith("Error parsing response json (this should not happen): Error(")
        assert line.endswith(", line: 1, column: 3)\n")
        assert service.lines("stdout") == []


def test_broken_stdout_stops_with_status_101(ca, server, proxy, bus):
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A")))
    read_end, write_end = os.pipe()
    os.close(read_end)  # the reader is gone before the first line
    try:
        service = Service([str(KESTRAND)], service_env(ca, proxy, bus), stdout=write_end)
    finally:
        os.close(write_end)
    with service:
        assert service.wait(20) == 101
        assert service.text("stderr").strip() != ""
        assert len(service.lines("stderr")) == 1


def test_sigterm_during_the_wait_ends_it_silently(ca, server, proxy, bus):
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A")))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        service.wait_for_line("stdout", r"^Updated !$")
        service.process.send_signal(signal.SIGTERM)
        assert service.wait(10) == -signal.SIGTERM
        assert service.lines("stdout") == ["Updated !\n"]
        assert service.lines("stderr") == []
