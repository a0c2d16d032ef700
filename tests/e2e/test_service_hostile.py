# SPDX-License-Identifier: GPL-3.0-or-later
"""The real kestrand where things go wrong around it: few descriptors, a bus that dies while it
waits, a signal in the middle of a download, a bus address written with trailing separators.
Whatever happens it either works or stops with status 101 and one line; it never dies by a signal
it did not receive."""

import os
import signal
import subprocess

import dbus
import dbus.bus
import dbus.lowlevel
import pytest

from kestrand_test.bus_client import NAME, PATH, get_counts
from kestrand_test.deaf_client import DeafClient
from kestrand_test.feeds import array_feed, counts_of, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service, clean_env, cpu_ticks, status_kib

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


BUS_FAILURE = "Error occured on dbus, terminating: "


@pytest.mark.parametrize("when", ["waiting after an update", "downloading"])
def test_a_lost_bus_ends_the_service_at_once_with_101_and_one_line(ca, server, proxy, bus, when):
    # While it downloads, the feed comes only long after the bus is gone.
    downloading = when == "downloading"
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A"),
                            stall_before_head=30 if downloading else 0))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        if downloading:
            server.wait_for_requests(1)
        else:
            service.wait_for_line("stdout", r"^Updated !$")
        bus.close()
        assert service.wait(10) == 101
        assert service.lines("stdout") == ([] if downloading else ["Updated !\n"])
        [line] = service.lines("stderr")
        assert line.startswith(BUS_FAILURE) and line.strip() != BUS_FAILURE.strip(), line


def record(candidate: bytes) -> bytes:
    return (b'{"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire","Circonscription":"C",'
            b'"Departement":"D","Candidat":"' + candidate + b'","DatePublication":"2022-02-01"}')


def one_huge_name() -> Response:
    # 24 MB of 0xFF, each byte read as U+FFFD: one name of 72 MB.
    return Response(200, [("Last-Modified", DATE)], b"[" + record(b"\xff" * 24_000_000) + b"]")


def many_long_names() -> Response:
    # 24,000 names of 1,000 x 0x80, each byte the euro sign in windows-1252: 72 MB of names.
    body = b"[" + b",".join(record(b"\x80" * 1000 + b"%d" % i) for i in range(24_000)) + b"]"
    return Response(200, [("Last-Modified", DATE),
                          ("Content-Type", "application/json; charset=windows-1252")], body)


def names(*candidates: str) -> Response:
    return Response(200, [("Last-Modified", DATE)], feed_body("A", *candidates))


TOO_BIG = "the table takes "
UNSERVABLE_FEEDS = {
    # name: (the response, the start of the reason)
    "one name of 72 MB": (one_huge_name, TOO_BIG),
    "24,000 names of 3,000 bytes": (many_long_names, TOO_BIG),
    "a NUL character": (lambda: names("A\0B"), "a candidate name holds a NUL character"),
    "U+FFFE": (lambda: names("A\ufffe"), "a candidate name holds the noncharacter U+FFFE"),
    "U+FDD0": (lambda: names("\ufdd0"), "a candidate name holds the noncharacter U+FDD0"),
    "U+1FFFE": (lambda: names("B\U0001fffe"), "a candidate name holds the noncharacter U+1FFFE"),
}


@pytest.mark.parametrize("name", UNSERVABLE_FEEDS)
def test_a_feed_whose_table_dbus_cannot_carry_is_refused_and_the_service_keeps_its_name(
        ca, server, proxy, bus, name):
    response, reason = UNSERVABLE_FEEDS[name]
    server.enqueue(response())
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        # Reading 72 MB of names took up to 11 s on 2 cores running the other suites beside.
        line = service.wait_for_line("stderr", r"", timeout=300)
        assert line.startswith("The feed cannot be served on the bus, keeping the previous table: "
                               + reason), line
        assert service.lines("stdout") == []
        assert get_counts(bus.address) == {}
        assert get_counts(bus.address) == {}
        assert service.process.poll() is None


def idle(pid: int, seconds: float = 2.0) -> bool:
    """Whether process `pid` has used no CPU for `seconds` (polled)."""
    ticks = cpu_ticks(pid)
    try:
        poll_until(lambda: cpu_ticks(pid) != ticks, seconds, "CPU time")
        return False
    except TimeoutError:
        return True


# AddressSanitizer holds freed memory back (a quarantine of 256 MiB) and pads every block: the
# resident size it gives is its own, not the service's.
@pytest.mark.skipif(os.environ.get("KESTRAND_SANITIZED") == "1",
                    reason="a sanitized build's resident size is the sanitizer's")
def test_a_client_that_never_reads_cannot_grow_the_service_without_bound(ca, server, proxy, bus):
    # Its replies are 16 MB each: once the bus daemon holds 127 MiB of them it stops reading from
    # the service, which must then stop taking calls instead of queueing the other 50.
    server.enqueue(Response(200, [("Last-Modified", DATE)], array_feed(500_000)))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        service.wait_for_line("stdout", r"^Updated !$", timeout=120)
        pid = service.process.pid
        loaded = status_kib(pid, "VmRSS")
        with DeafClient(bus.address) as deaf:
            deaf.call(60, NAME, PATH, NAME, "GetCounts")
            poll_until(lambda: idle(pid), 120, "the service to stop taking calls")
            grown = status_kib(pid, "VmHWM") - loaded
        assert grown < 400 * 1024, f"the service grew by {grown} KiB"
        # This call waits behind the replies that the service still sends to the client gone:
        # 15 to 25 s on 2 cores running the other suites and the soak beside; 300 s is far above
        # (python-dbus's own 25 s was not).
        assert len(get_counts(bus.address, timeout=300)) == 500_000
        assert service.process.poll() is None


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


# glibc gives every block above 128 KiB address space of its own (the threshold fixed, instead of
# rising with the blocks freed), so that a lowered limit refuses every large allocation.
FIXED_MMAP_THRESHOLD = {"GLIBC_TUNABLES": "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=131072"}

# The sanitizers' allocator ends the process on a failed allocation, by design.
sanitizer_allocator = pytest.mark.skipif(os.environ.get("KESTRAND_SANITIZED") == "1",
                                         reason="a sanitized build dies on a failed allocation")


def limit_address_space(pid: int, limited: bool) -> None:
    """Sets the soft limit of the address space of process `pid` to its size now: it gets no new
    memory but what its heaps hold already. Or lifts it."""
    value = f"{status_kib(pid, 'VmSize') * 1024}:" if limited else "unlimited:"
    subprocess.run(["prlimit", "--pid", str(pid), f"--as={value}"], check=True)


def ten_thousand_names() -> tuple[bytes, dict[str, int]]:
    return array_feed(10_000), {"CANDIDATE %07d" % i: 1 for i in range(10_000)}


def the_real_feed() -> tuple[bytes, dict[str, int]]:
    body = real_feed()
    return body, counts_of(body)


REPLY_MEMORY_CASES = {
    # name: (the feed and its table, the service's environment beyond the bus and the proxy,
    # whether every call under the limit must stay unanswered)
    # A copy of 10,000 names takes 400 KiB: it cannot be had.
    "a reply that needs new memory": (ten_thousand_names, FIXED_MMAP_THRESHOLD, True),
    # What fails first depends on which of the event loop's threads takes the call.
    "the real feed, the allocator as it is": (the_real_feed, {}, False),
}


@sanitizer_allocator
@pytest.mark.parametrize("name", REPLY_MEMORY_CASES)
def test_a_reply_that_cannot_be_built_leaves_its_call_unanswered_and_later_calls_are_served(
        ca, server, proxy, bus, name):
    feed, tunables, unanswered_only = REPLY_MEMORY_CASES[name]
    body, table = feed()
    server.enqueue(Response(200, [("Last-Modified", DATE)], body))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus, **tunables)) as service:
        service.wait_for_line("stdout", r"^Updated !$")
        pid = service.process.pid
        connection = dbus.bus.BusConnection(bus.address)
        try:
            limit_address_space(pid, True)
            for _ in range(2):
                try:
                    answer = connection.call_blocking(NAME, PATH, NAME, "GetCounts", "", (),
                                                      timeout=3)
                    assert not unanswered_only and len(answer) == len(table)
                except dbus.DBusException as unanswered:
                    # No error reply: the call timed out here, and the service still runs.
                    assert unanswered.get_dbus_name() == "org.freedesktop.DBus.Error.NoReply"
                    assert "Did not receive a reply" in str(unanswered), unanswered
                assert service.process.poll() is None, service.lines("stderr")
            limit_address_space(pid, False)
            assert get_counts(bus.address) == table
        finally:
            connection.close()
        assert service.lines("stdout") == ["Updated !\n"]
        assert service.lines("stderr") == []


def chunked(body: bytes, pieces: int) -> bytes:
    size = -(-len(body) // pieces)
    chunks = [body[start:start + size] for start in range(0, len(body), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(chunk), chunk) for chunk in chunks) + b"0\r\n\r\n"


def announced(body: bytes) -> Response:
    # The body's room is taken at its head: the memory runs out when the feed is read.
    return Response(200, [("Last-Modified", DATE)], body, trickle=len(body) // 8)


def in_chunks(body: bytes) -> Response:
    # The body grows as it comes: the memory runs out while it is downloaded.
    return Response(200, [("Last-Modified", DATE), ("Transfer-Encoding", "chunked")],
                    chunked(body, 64), content_length=False, trickle=len(body) // 8)


@sanitizer_allocator
@pytest.mark.parametrize("framing", [announced, in_chunks])
def test_a_download_that_cannot_get_memory_ends_in_the_retry_line(ca, server, proxy, bus,
                                                                   framing):
    body = array_feed(100_000)
    piece = len(body) // 8
    server.enqueue(framing(body))
    env = service_env(ca, proxy, bus, **FIXED_MMAP_THRESHOLD)
    with Service([str(KESTRAND)], env) as service:
        poll_until(lambda: proxy.bytes_to_client and proxy.bytes_to_client[-1] > piece, 20,
                   "the first piece of the body to pass the proxy")
        limit_address_space(service.process.pid, True)
        service.wait_for_line("stderr", "retrying", timeout=30)
        limit_address_space(service.process.pid, False)
        assert service.lines("stderr") == [RETRY_LINE]
        assert service.lines("stdout") == []
        assert get_counts(bus.address) == {}


def answer(connection, interface: str, member: str):
    """Calls the service; returns its answer, whose serial numbers what the service sends."""
    call = dbus.lowlevel.MethodCallMessage(NAME, PATH, interface, member)
    return connection.send_message_with_reply_and_block(call, 60)


def test_callers_that_leave_before_their_reply_get_none_and_others_are_served(
        ca, server, proxy, bus):
    # Replies of 20,000 names take the service a few milliseconds each: the callers are all gone
    # long before it could have answered them.
    callers = 200
    server.enqueue(Response(200, [("Last-Modified", DATE)], array_feed(20_000)))
    with Service([str(KESTRAND)], service_env(ca, proxy, bus)) as service:
        service.wait_for_line("stdout", r"^Updated !$", timeout=60)
        connection = dbus.bus.BusConnection(bus.address)
        try:
            before = answer(connection, "org.freedesktop.DBus.Peer", "Ping").get_serial()
            crowd = [DeafClient(bus.address) for _ in range(callers)]
            for caller in crowd:
                caller.call(1, NAME, PATH, NAME, "GetCounts")
            for caller in crowd:
                caller.close()
            # Answered after every GetCounts that came before it.
            counts = answer(connection, NAME, "GetCounts")
            sent = counts.get_serial() - before - 1
            assert sent < callers // 2, f"{sent} replies went to {callers} callers that had left"
            assert len(counts.get_args_list()[0]) == 20_000
        finally:
            connection.close()
        assert service.process.poll() is None
        assert service.lines("stderr") == []
