"""The real kestrand where things go wrong around it: few descriptors, a bus that dies while it
waits, a signal in the middle of a download, a bus address written with trailing separators.
Whatever happens it either works or stops with status 101 and one line; it never dies by a signal
it did not receive."""

import os
import signal

import pytest

from kestrand_test.feeds import feed_body
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service, clean_env

pytestmark = pytest.mark.skipif(not KESTRAND.exists(), reason="kestrand is not built")

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"
RETRY_LINE = "Failed to reach the page, retrying in 60 seconds\n"


def service_env(ca, proxy, bus, **extra):
    return clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                     DBUS_SESSION_BUS_ADDRESS=bus.address, **extra)


def ended_or_settled(service: Service):
    """The exit status once the service has ended, or "running" once it wrote a line of its
    cycle (an update or the retry line) and goes on."""
    def settled():
        if service.process.poll() is not None:
            return "ended"
        if service.lines("stdout") == ["Updated !\n"] or RETRY_LINE in service.lines("stderr"):
            return "running"
        return None
    state = poll_until(settled, 30, "kestrand to end or to write a line of its cycle")
    return service.wait(10) if state == "ended" else state


# The sanitizers' own checks open descriptors (a pipe to probe memory): starved of them, they
# report faults of their own.
starves_sanitizers = pytest.mark.skipif(os.environ.get("KESTRAND_SANITIZED") == "1",
                                        reason="a sanitized build needs descriptors of its own")


@starves_sanitizers
@pytest.mark.parametrize("limit", range(4, 17))
def test_few_descriptors_either_work_or_stop_with_101_and_one_line(ca, server, proxy, bus, limit):
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A", "B", "A")))
    argv = ["prlimit", f"--nofile={limit}", "--", str(KESTRAND)]
    with Service(argv, service_env(ca, proxy, bus)) as service:
        outcome = ended_or_settled(service)
        stdout, stderr = service.lines("stdout"), service.lines("stderr")
        if outcome == "running":
            assert (stdout, stderr) in ((["Updated !\n"], []), ([], [RETRY_LINE])), (stdout, stderr)
        else:
            assert outcome == 101, (outcome, stderr)
            assert stdout == [] and len(stderr) == 1, stderr
            assert stderr[0].strip() != ""


@starves_sanitizers
def test_too_few_descriptors_for_the_event_loop_is_the_runtime_failure(ca, server, proxy, bus):
    argv = ["prlimit", "--nofile=4", "--", str(KESTRAND)]
    with Service(argv, service_env(ca, proxy, bus)) as service:
        assert service.wait(20) == 101
        [line] = service.lines("stderr")
        assert line.startswith("Failed building the Runtime: ")
        assert "Too many open files" in line


def test_bus_that_dies_while_the_service_waits_stops_it_at_the_next_update(ca, server, proxy, bus):
    # The feed comes a few seconds after the request: the bus is gone by then.
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A"), stall_before_head=3))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        server.wait_for_requests(1)
        bus.close()
        assert service.wait(20) == 101
        assert service.lines("stdout") == ["Updated !\n"]
        [line] = service.lines("stderr")
        assert line.strip() != ""


def test_sigterm_in_the_middle_of_a_download_ends_it_at_once_and_silently(ca, server, proxy, bus):
    body = feed_body(*[f"CANDIDATE {i}" for i in range(2000)])
    server.enqueue(Response(200, [("Last-Modified", DATE)], body, stall_after=len(body) // 2,
                            stall_seconds=30))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        server.wait_for_requests(1)
        poll_until(lambda: proxy.bytes_to_client and proxy.bytes_to_client[-1] > len(body) // 4,
                   10, "half of the body to pass the proxy")
        service.process.send_signal(signal.SIGTERM)
        assert service.wait(5) == -signal.SIGTERM
        assert service.lines("stdout") == [] and service.lines("stderr") == []


@pytest.mark.parametrize("separators", [";", ",", ",;", ";;"])
def test_bus_address_with_trailing_separators_connects(ca, server, proxy, bus, separators):
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A")))
    env = service_env(ca, proxy, bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address + separators
    with Service([str(KESTRAND)], env) as service:
        service.wait_for_line("stdout", r"^Updated !$")
        assert service.lines("stderr") == []
