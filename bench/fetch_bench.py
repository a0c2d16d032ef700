#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fetch benchmarks over loopback TLS, through a local CONNECT proxy (tests/support/kestrand_test):

1. Unchanged cycle against a 200 MB body: the bytes the client took from its sockets in that call
   (recv results under strace), the bytes the proxy passed on to its tunnel (more: they include
   what sat unread in socket buffers when the client gave up), the time of the call, and the
   client's peak memory.
2. Updated cycle on the real final feed (parrainagestotal.2022-03-07.json): the phases of one
   refresh_page call from the request to the records ready (connect, CONNECT and TLS, first byte,
   body, what comes after the last byte, the whole cycle), next to the same download with its body
   thrown away as it arrives, and to the `curl` command line tool downloading the same URL through
   the same proxy into /dev/null, in the same run, alternating, median of N runs each.
   Then the trust store as a desktop has it (the machine's bundle plus the test CA, and its
   certificate folder) against the test CA alone: the first download of a process and every later
   one, each on a new connection.
3. A feed just under the body cap (the real records repeated to 64 MiB less a little): the
   client's peak memory for one Updated call, with and without an announced length, and decoded
   from windows-1252, against the body's size.

Usage: bench/fetch_bench.py [build dir, default build] [runs, default 9]
Needs the test driver build/tests/fetch_probe (a normal build with tests).
"""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from kestrand_test.ca import TestCA  # noqa: E402
from kestrand_test.connect_proxy import ConnectProxy  # noqa: E402
from kestrand_test.feeds import FEED_URL, feed_body, real_feed  # noqa: E402
from kestrand_test.https_server import HttpServer, Response  # noqa: E402
from kestrand_test.processes import clean_env  # noqa: E402

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"


def run_text(argv, env):
    """Runs argv to its end; returns its stdout."""
    result = subprocess.run(argv, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                            timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {result.stderr.decode()}")
    return result.stdout.decode()


def received_bytes(argv, env, work):
    """Runs argv under strace; returns (stdout, bytes that recv calls returned): what the client
    process took out of its sockets, whatever the kernel buffered beyond that."""
    trace = Path(work) / "trace"
    out = run_text(["strace", "-f", "-qq", "-e", "trace=recvfrom,recvmsg", "-o", str(trace),
                    *argv], env)
    total = 0
    for line in trace.read_text().splitlines():
        result = line.rsplit("= ", 1)[-1].split()[0]
        if result.lstrip("-").isdigit() and int(result) > 0:
            total += int(result)
    return out, total


def field(line, name):
    return line.split(f"{name}=")[1].split()[0]


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    probe = str(build / "tests" / "fetch_probe")
    feed = real_feed()
    with tempfile.TemporaryDirectory() as work:
        ca = TestCA(work)
        with HttpServer(ca.server_context()) as server, \
                ConnectProxy(("127.0.0.1", server.port)) as proxy:
            env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file))
            headers = [("Content-Type", "application/json"), ("Last-Modified", DATE)]

            # 1. Unchanged against 200 MB: the first call reads a small feed and stores the date;
            # its response closes the connection, so the measured call has its own tunnel.
            big = b" " * (200 << 20)
            first = Response(200, headers + [("Connection", "close")], b"[]")
            server.enqueue(first, Response(200, headers, big))
            lines = run_text([probe, "--calls", "2", "--time"], env).splitlines()
            assert lines[1].startswith("Unchanged"), lines
            ms, rss = float(field(lines[1], "ms")), int(field(lines[1], "peak_kib"))
            time.sleep(0.2)  # let the proxy's pump see the tunnel close
            tunnel = proxy.bytes_to_client[-1]
            # Bytes received: the two calls under strace, less the first call alone.
            server.enqueue(first, Response(200, headers, big))
            out, both = received_bytes([probe, "--calls", "2"], env, work)
            assert out.splitlines()[1].startswith("Unchanged"), out
            server.enqueue(first)
            _, alone = received_bytes([probe, "--calls", "1"], env, work)
            print("Unchanged cycle, 200 MiB body announced:")
            print(f"  call time           {ms:8.2f} ms (new connection: CONNECT, TLS handshake, head)")
            print(f"  bytes received      {both - alone:8d} (taken from the socket by recv: TLS "
                  f"handshake, head, first body records)")
            print(f"  bytes to its tunnel {tunnel:8d} (passed on by the proxy, including what sat "
                  f"unread in socket buffers)")
            print(f"  probe peak RSS      {rss:8d} KiB")

            # 2. Updated on the real feed: kestrand, kestrand throwing the body away, and curl
            # into /dev/null, alternating, each a process of its own on a connection of its own.
            kestrand, discard, curl = [], [], []

            def run_kestrand():
                server.enqueue(Response(200, headers, feed))
                out = run_text([probe, "--time"], env)
                assert out.startswith("Updated records=13427"), out
                kestrand.append(probe_phases(out))

            def run_discard():
                server.enqueue(Response(200, headers, feed))
                out = run_text([probe, "--time", "--discard"], env)
                assert out.startswith("Downloaded"), out
                discard.append(probe_phases(out))

            def run_curl():
                server.enqueue(Response(200, headers, feed))
                out = run_text(
                    ["curl", "-sS", "-o", "/dev/null", "--proxy", proxy.url, "--cacert",
                     str(ca.ca_file), "--http1.1", "-w",
                     "%{time_connect} %{time_appconnect} %{time_starttransfer} %{time_total} "
                     "%{size_download}", FEED_URL], clean_env())
                *times, size = out.split()
                assert int(size) == len(feed), out
                curl.append(phases(*(float(t) * 1000 for t in times), float(times[-1]) * 1000))

            # The first run of a round is slower (the server and the proxy wake up): each program
            # comes first in a third of the rounds.
            programs = [run_kestrand, run_discard, run_curl]
            for round_number in range(runs):
                shift = round_number % len(programs)
                for program in programs[shift:] + programs[:shift]:
                    program()
            print(f"Updated cycle, real feed ({len(feed)} bytes, 13427 records), {runs} runs "
                  "alternating, medians in ms:")
            print(f"  {'':28s}" + "".join(f"{name:>14s}" for name in PHASES))
            for name, rows in (("kestrand", kestrand), ("kestrand, body thrown away", discard),
                               ("curl to /dev/null", curl)):
                print(f"  {name:28s}" + "".join(
                    f"{statistics.median(row[p] for row in rows):14.2f}" for p in PHASES))
            cycle = {name: [row["cycle"] for row in rows]
                     for name, rows in (("k", kestrand), ("d", discard), ("c", curl))}
            print(f"  cycle, kestrand / curl:               median {ratio(cycle['k'], cycle['c'])}")
            print(f"  cycle, kestrand / body thrown away:   median {ratio(cycle['k'], cycle['d'])}")
            print(f"  cycle, body thrown away / curl:       median {ratio(cycle['d'], cycle['c'])}")
            print(f"  probe peak RSS                        median "
                  f"{statistics.median(row['peak_kib'] for row in kestrand):7.0f} KiB")

            # The trust store as a desktop has it: the machine's bundle (with the test CA) and its
            # folder, against the test CA alone; every call a new connection, so a new TLS context.
            system_store(probe, server, proxy, ca, work, runs)

            # 3. Just under the cap.
            big_feed, records = feed_near(feed, BODY_CAP)
            cases = {
                "UTF-8, length announced": (Response(200, headers, big_feed), big_feed),
                "UTF-8, no length (read to close)": (
                    Response(200, headers + [("Connection", "close")], big_feed,
                             content_length=False, break_after=len(big_feed)), big_feed),
                "windows-1252, length announced": (
                    Response(200, [("Content-Type", "application/json; charset=windows-1252"),
                                   ("Last-Modified", DATE)], big_feed[3:]), big_feed[3:]),
            }
            print(f"Updated cycle, {len(big_feed)} bytes ({records} records; cap {BODY_CAP}):")
            for name, (response, body) in cases.items():
                server.enqueue(response)
                out = run_text([probe, "--time"], env)
                assert out.startswith(f"Updated records={records}"), out
                peak = int(field(out, "peak_kib"))
                print(f"  {name:34s} peak RSS {peak:7d} KiB = {peak / (len(body) >> 10):4.2f} x the "
                      f"body ({len(body) >> 10} KiB), {float(field(out, 'ms')):5.0f} ms")


PHASES = ("connect", "CONNECT + TLS", "first byte", "body", "after body", "cycle")


def phases(connected, secured, first_byte, done, cycle):
    """The phases of one download, in ms, from the ends of its steps."""
    return {"connect": connected, "CONNECT + TLS": secured - connected,
            "first byte": first_byte - secured, "body": done - first_byte,
            "after body": cycle - done, "cycle": cycle}


def probe_phases(out):
    row = phases(*(float(field(out, name)) for name in
                   ("connected_ms", "secured_ms", "first_byte_ms", "done_ms", "ms")))
    row["peak_kib"] = int(field(out, "peak_kib"))
    return row


def ratio(a, b):
    """The ratio of the medians, and the range of the ratios of each alternation round."""
    rounds = sorted(x / y for x, y in zip(a, b))
    return (f"{statistics.median(a) / statistics.median(b):5.2f} x  (rounds: median "
            f"{statistics.median(rounds):4.2f}, {rounds[len(rounds) // 4]:4.2f} to "
            f"{rounds[-1 - len(rounds) // 4]:4.2f} between the quartiles)")


SYSTEM_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")
SYSTEM_FOLDER = Path("/etc/ssl/certs")


def system_store(probe, server, proxy, ca, work, runs):
    """Per-download time with a system-sized trust store against the test CA alone: the first
    download of a process (which builds the store) and every later one."""
    if not SYSTEM_BUNDLE.exists():
        print(f"System-sized trust store: skipped, no {SYSTEM_BUNDLE} on this machine")
        return
    bundle = Path(work) / "system-and-test.pem"
    bundle.write_bytes(SYSTEM_BUNDLE.read_bytes() + ca.ca_file.read_bytes())
    empty = Path(work) / "no-certs"
    empty.mkdir(exist_ok=True)
    stores = {
        "test CA alone": clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                                   SSL_CERT_DIR=str(empty)),
        "system bundle + folder": clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(bundle),
                                            SSL_CERT_DIR=str(SYSTEM_FOLDER)),
    }
    calls = 6
    small = feed_body("ARTHAUD Nathalie")
    first, later = {name: [] for name in stores}, {name: [] for name in stores}
    for _ in range(runs):
        for name, env in stores.items():
            server.enqueue(*[Response(200, [("Connection", "close")], small)] * calls)
            lines = run_text([probe, "--time", "--calls", str(calls)], env).splitlines()
            assert all(line.startswith("Updated") for line in lines), lines
            ms = [float(field(line, "ms")) for line in lines]
            first[name].append(ms[0])
            later[name].extend(ms[1:])
    certificates = bundle.read_bytes().count(b"BEGIN CERTIFICATE")
    print(f"Trust store, {certificates} certificates in the bundle and {SYSTEM_FOLDER} "
          f"({sum(1 for _ in SYSTEM_FOLDER.iterdir())} entries), {runs} processes of {calls} "
          "downloads, each on a new connection, medians in ms:")
    for name in stores:
        print(f"  {name:24s} first download {statistics.median(first[name]):7.2f}   "
              f"every later one {statistics.median(later[name]):7.2f}")
    a, b = stores
    print(f"  cost of the system store: first download "
          f"{statistics.median(first[b]) - statistics.median(first[a]):+7.2f} ms, every later one "
          f"{statistics.median(later[b]) - statistics.median(later[a]):+7.2f} ms")


BODY_CAP = 64 << 20


def feed_near(feed: bytes, cap: int) -> tuple[bytes, int]:
    """The feed's records repeated into one feed as close to `cap` bytes as whole copies allow;
    returns it and its number of records."""
    head, records = feed[:feed.index(b"[") + 1], feed[feed.index(b"[") + 1:feed.rindex(b"]")]
    count = records.count(b'"Candidat"')
    copies = (cap - len(head) - 2) // (len(records) + 2)
    body = head + b",".join([records] * copies) + b"]"
    return body, count * copies


if __name__ == "__main__":
    main()
