#!/usr/bin/python3
"""Fetch benchmarks over loopback TLS, through a local CONNECT proxy (tests/support/kestrand_test):

1. Unchanged cycle against a 200 MB body: the bytes the client took from its sockets in that call
   (recv results under strace), the bytes the proxy passed on to its tunnel (more: they include
   what sat unread in socket buffers when the client gave up), the time of the call, and the
   client's peak memory.
2. Updated cycle on the real final feed (parrainagestotal.2022-03-07.json): the time of one
   refresh_page call from the request to the records ready (connect, TLS, download, decode, parse),
   next to the `curl` command line tool downloading the same URL through the same proxy into
   /dev/null, in the same run, alternating, median of N runs each.
3. A feed just under the body cap (the real records repeated to 64 MiB less a little): the
   client's peak memory for one Updated call, with and without an announced length, and decoded
   from windows-1252.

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
from kestrand_test.feeds import FEED_URL, real_feed  # noqa: E402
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

            # 2. Updated on the real feed, probe vs curl, alternating.
            # The same size of body that parses at once (spaces): the transfer and decode alone.
            blank = b"[" + b" " * (len(feed) - 2) + b"]"
            probe_ms, curl_ms, probe_rss, blank_ms = [], [], [], []
            for _ in range(runs):
                server.enqueue(Response(200, headers, blank))
                out = run_text([probe, "--time"], env)
                assert out.startswith("Updated records=0"), out
                blank_ms.append(float(field(out, "ms")))
                server.enqueue(Response(200, headers, feed))
                out = run_text([probe, "--time"], env)
                assert out.startswith("Updated records=13427"), out
                probe_ms.append(float(field(out, "ms")))
                probe_rss.append(int(field(out, "peak_kib")))
                server.enqueue(Response(200, headers, feed))
                out = run_text(
                    ["curl", "-sS", "-o", "/dev/null", "--proxy", proxy.url, "--cacert",
                     str(ca.ca_file), "--http1.1", "-w", "%{time_total} %{size_download}",
                     FEED_URL], clean_env())
                seconds, size = out.split()
                assert int(size) == len(feed), out
                curl_ms.append(float(seconds) * 1000)
            print(f"Updated cycle, real feed ({len(feed)} bytes, 13427 records), {runs} runs:")
            print(f"  refresh_page (request to records ready)  median {statistics.median(probe_ms):7.2f} ms"
                  f"  min {min(probe_ms):7.2f}  max {max(probe_ms):7.2f}")
            print(f"  curl CLI (download to /dev/null)         median {statistics.median(curl_ms):7.2f} ms"
                  f"  min {min(curl_ms):7.2f}  max {max(curl_ms):7.2f}")
            print(f"  refresh_page, same size, trivial parse   median {statistics.median(blank_ms):7.2f} ms"
                  f"  min {min(blank_ms):7.2f}  max {max(blank_ms):7.2f}")
            print(f"  probe peak RSS                           median {statistics.median(probe_rss):7.0f} KiB")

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
                print(f"  {name:34s} peak RSS {int(field(out, 'peak_kib')):7d} KiB, "
                      f"{float(field(out, 'ms')):7.0f} ms  (body {len(body) >> 10} KiB)")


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
