# SPDX-License-Identifier: GPL-3.0-or-later
"""The feed fetch end to end: refresh_page, through the test driver fetch_probe, against a local
HTTPS server reached through a local CONNECT proxy (or directly, inside a network namespace)."""

import email.utils
import os
import socket
import ssl
import subprocess
import threading
import time

import pytest

from kestrand_test.connect_proxy import ConnectProxy
from kestrand_test.feeds import FEED_HOST, FEED_PATH, USER_AGENT, feed_body
from kestrand_test.https_server import HttpServer, Response
from kestrand_test.netns import run_in_netns
from kestrand_test.paths import BINARY_DIR, LIBFAKETIME
from kestrand_test.processes import Service, clean_env, run

PROBE = str(BINARY_DIR / "tests" / "fetch_probe")

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"
DATE_UNIX = 1646647200
SAME_INSTANT_OTHER_OFFSET = "Mon, 07 Mar 2022 11:00:00 +0100"
EARLIER = "Sun, 06 Mar 2022 10:00:00 GMT"
LATER = "Tue, 08 Mar 2022 10:00:00 GMT"


ONE = feed_body("ARTHAUD Nathalie")
TWO = feed_body("ARTHAUD Nathalie", "ROUSSEL Fabien")


def ok(body: bytes = ONE, date: str | None = DATE, **options) -> Response:
    headers = [("Content-Type", "application/json")]
    if date is not None:
        headers.append(("Last-Modified", date))
    return Response(200, headers, body, **options)


def probe_env(ca, proxy, **extra):
    return clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file), **extra)


def probe(env, calls=1, *options, timeout=60, clock=None):
    """Runs fetch_probe, on this machine's clock or on one moved by `clock` (a libfaketime offset
    such as "-2d"); returns its outcome lines split into (outcome, fields dict, detail)."""
    argv = [PROBE, "--calls", str(calls), *options]
    if clock is not None:
        # The wall clock only: libcurl's time-outs run on the monotonic one.
        env = dict(env, LD_PRELOAD=str(LIBFAKETIME), FAKETIME=clock,
                   FAKETIME_DONT_FAKE_MONOTONIC="1")
        if os.environ.get("KESTRAND_SANITIZED") == "1":  # libfaketime is preloaded before ASan
            env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
    result = run(argv, env, timeout=timeout)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return [parse_line(line) for line in result.stdout.splitlines()]


def parse_line(line: str):
    head, _, detail = line.partition(" : ")
    name, *pairs = head.split()
    return name, dict(pair.split("=", 1) for pair in pairs), detail


def outcomes(lines):
    return [name for name, _, _ in lines]


# ------------------------------------------------------------------------------------------------
# What the server and the proxy see


def test_server_and_proxy_see_exactly_the_request_of_the_service(ca, server, proxy):
    server.enqueue(ok())
    assert outcomes(probe(probe_env(ca, proxy))) == ["Updated"]
    assert server.requests == [
        f"GET {FEED_PATH} HTTP/1.1\r\n"
        f"Host: {FEED_HOST}\r\n"
        f"User-Agent: {USER_AGENT}\r\n"
        "Accept: */*\r\n\r\n".encode()]
    assert len(proxy.connects) == 1
    connect = proxy.connects[0].decode()
    assert connect.startswith(f"CONNECT {FEED_HOST}:443 HTTP/1.1\r\n")
    assert f"\r\nUser-Agent: {USER_AGENT}\r\n" in connect


def test_one_connection_serves_successive_calls(ca, server, proxy):
    server.enqueue(ok(date=None), ok(date=None))
    assert outcomes(probe(probe_env(ca, proxy), 2)) == ["Updated", "Updated"]
    assert server.connections == 1 and len(proxy.connects) == 1


# ------------------------------------------------------------------------------------------------
# The change test over successive calls

CALL_SEQUENCES = {
    # name: (responses, [(outcome, records, last_modified)] per call)
    "same date is unchanged": (
        [ok(ONE, DATE), ok(TWO, DATE)],
        [("Updated", "1", str(DATE_UNIX)), ("Unchanged", "1", str(DATE_UNIX))]),
    "same instant with another offset is unchanged": (
        [ok(ONE, DATE), ok(TWO, SAME_INSTANT_OTHER_OFFSET)],
        [("Updated", "1", str(DATE_UNIX)), ("Unchanged", "1", str(DATE_UNIX))]),
    "earlier date is unchanged and keeps the later one": (
        [ok(ONE, DATE), ok(TWO, EARLIER)],
        [("Updated", "1", str(DATE_UNIX)), ("Unchanged", "1", str(DATE_UNIX))]),
    "later date is read": (
        [ok(ONE, DATE), ok(TWO, LATER)],
        [("Updated", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX + 86400))]),
    "no last-modified is read every time": (
        [ok(ONE, None), ok(TWO, None)],
        [("Updated", "1", "none"), ("Updated", "2", "none")]),
    "a date that does not parse counts as absent": (
        [ok(ONE, DATE), ok(TWO, "yesterday")],
        [("Updated", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX))]),
    "a date with a byte outside printable ASCII counts as absent": (
        [ok(ONE, DATE), ok(TWO, EARLIER + "\xa0")],
        [("Updated", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX))]),
    "a date whose day name is not its own counts as absent": (
        [ok(ONE, DATE), ok(TWO, "Tue, 07 Mar 2022 10:00:00 GMT")],
        [("Updated", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX))]),
    "a head with disagreeing lengths is malformed": (
        [Response(200, [("Last-Modified", DATE), ("Content-Length", str(len(ONE))),
                        ("Content-Length", "2")], ONE, content_length=False)],
        [("Failed", "none", "none")]),
    "a body that breaks off leaves the date to be read again": (
        [ok(TWO, DATE, break_after=40), ok(TWO, DATE)],
        [("Failed", "none", "none"), ("Updated", "2", str(DATE_UNIX))]),
    "a rejected body keeps the records and leaves the date to be read again": (
        [ok(ONE, EARLIER), ok(b"[{]", DATE), ok(TWO, DATE)],
        [("Updated", "1", str(DATE_UNIX - 86400)), ("Rejected", "1", str(DATE_UNIX - 86400)),
         ("Updated", "2", str(DATE_UNIX))]),
    "404 and 503 fail and change nothing": (
        [ok(ONE, DATE), Response(404, [("Last-Modified", LATER)], b"gone"),
         Response(503, [], b"busy"), ok(TWO, LATER)],
        [("Updated", "1", str(DATE_UNIX)), ("Failed", "1", str(DATE_UNIX)),
         ("Failed", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX + 86400))]),
    "204 goes on to the date test": (
        [ok(ONE, DATE), Response(204, [("Last-Modified", DATE)], content_length=False)],
        [("Updated", "1", str(DATE_UNIX)), ("Unchanged", "1", str(DATE_UNIX))]),
    "a 3xx that is not a redirect goes on to the body": (
        [Response(300, [("Last-Modified", DATE)], ONE), Response(302, [], TWO)],
        [("Updated", "1", str(DATE_UNIX)), ("Updated", "2", str(DATE_UNIX))]),
}


@pytest.mark.parametrize("name", CALL_SEQUENCES)
def test_successive_calls(ca, server, proxy, name):
    responses, expected = CALL_SEQUENCES[name]
    server.enqueue(*responses)
    lines = probe(probe_env(ca, proxy), len(expected))
    got = [(outcome, fields["records"], fields["last_modified"]) for outcome, fields, _ in lines]
    assert got == expected, lines


def test_rejected_body_carries_the_read_error(ca, server, proxy):
    server.enqueue(ok(b"[{]", DATE))
    [(outcome, _, detail)] = probe(probe_env(ca, proxy))
    assert outcome == "Rejected"
    assert detail.startswith("Error(") and ", line: 1, column: " in detail


def test_unchanged_response_body_is_not_downloaded(ca, server, proxy):
    big = b" " * (64 << 20)
    server.enqueue(ok(ONE, DATE), ok(big, DATE))
    assert outcomes(probe(probe_env(ca, proxy), 2)) == ["Updated", "Unchanged"]


# ------------------------------------------------------------------------------------------------
# Redirects


def redirect_chain(count: int, status_cycle=(301, 302, 303, 307, 308)) -> list[Response]:
    return [Response(status_cycle[i % len(status_cycle)], [("Location", f"/hop{i + 1}")], b"moved")
            for i in range(count)]


def test_nine_redirects_are_followed_with_referers(ca, server, proxy):
    server.enqueue(*redirect_chain(9), ok())
    assert outcomes(probe(probe_env(ca, proxy))) == ["Updated"]
    lines = server.request_lines()
    assert lines == [f"GET {FEED_PATH} HTTP/1.1"] + [f"GET /hop{i} HTTP/1.1" for i in range(1, 10)]
    referers = [r.decode().split("Referer: ")[1].split("\r\n")[0] if b"Referer:" in r else None
                for r in server.requests]
    base = f"https://{FEED_HOST}"
    assert referers == [None, base + FEED_PATH] + [f"{base}/hop{i}" for i in range(1, 9)]


def test_tenth_redirect_fails(ca, server, proxy):
    server.enqueue(*redirect_chain(10), ok())
    [(outcome, fields, _)] = probe(probe_env(ca, proxy))
    assert outcome == "Failed" and fields["records"] == "none"
    assert len(server.requests) == 10


def test_redirect_without_location_is_final_and_bad_target_fails(ca, server, proxy):
    server.enqueue(Response(301, [], ONE), Response(302, [("Location", "ftp://x/feed")], b""))
    assert outcomes(probe(probe_env(ca, proxy), 2)) == ["Updated", "Failed"]


def test_referer_drops_the_fragment_and_is_not_sent_from_https_to_http(ca, server, proxy):
    with HttpServer() as plain:  # plain HTTP on 127.0.0.1: no name to resolve, no proxy variable
        plain.enqueue(ok())
        server.enqueue(Response(307, [("Location", "/next#part")], b""),
                       Response(308, [("Location", plain.url("/plain"))], b""))
        assert outcomes(probe(probe_env(ca, proxy))) == ["Updated"]
        assert b"Referer: https://" + FEED_HOST.encode() + FEED_PATH.encode() + b"\r\n" \
            in server.requests[1]
        assert plain.requests == [
            f"GET /plain HTTP/1.1\r\nHost: 127.0.0.1:{plain.port}\r\n"
            f"User-Agent: {USER_AGENT}\r\nAccept: */*\r\n\r\n".encode()]


def test_http_hop_takes_its_own_proxy_variable(ca, server, proxy):
    with HttpServer() as plain, ConnectProxy(("127.0.0.1", plain.port)) as unused:
        server.enqueue(Response(302, [("Location", plain.url("/plain"))], b""))
        plain.enqueue(ok())
        # A forward proxy for http that refuses everything: the hop must fail through it.
        env = probe_env(ca, proxy, HTTP_PROXY=unused.url)
        assert outcomes(probe(env)) == ["Failed"]
        assert unused.targets() == [f"GET {plain.url('/plain')} HTTP/1.1"]
        server.enqueue(Response(302, [("Location", plain.url("/plain"))], b""))
        # REQUEST_METHOD hides HTTP_PROXY; no http_proxy, so the hop goes direct.
        env = probe_env(ca, proxy, HTTP_PROXY=unused.url, REQUEST_METHOD="GET")
        assert outcomes(probe(env)) == ["Updated"]
        assert plain.request_lines() == ["GET /plain HTTP/1.1"]


# ------------------------------------------------------------------------------------------------
# Proxy variables


def test_https_proxy_comes_before_lower_case(ca, server, proxy):
    with ConnectProxy(("127.0.0.1", server.port)) as other:
        server.enqueue(ok(), ok(date=LATER))
        env = clean_env(HTTPS_PROXY=proxy.url, https_proxy=other.url, SSL_CERT_FILE=str(ca.ca_file))
        assert outcomes(probe(env)) == ["Updated"]
        env = clean_env(https_proxy=other.url, SSL_CERT_FILE=str(ca.ca_file))
        assert outcomes(probe(env)) == ["Updated"]
        assert len(proxy.connects) == 1 and len(other.connects) == 1


def test_proxy_credentials_reach_the_proxy_only(ca, server, proxy):
    server.enqueue(ok())
    env = clean_env(HTTPS_PROXY=proxy.url.replace("//", "//agent:s3cret@"),
                    SSL_CERT_FILE=str(ca.ca_file))
    assert outcomes(probe(env)) == ["Updated"]
    assert b"Proxy-Authorization: Basic YWdlbnQ6czNjcmV0\r\n" in proxy.connects[0]
    assert b"s3cret" not in server.requests[0] and b"Proxy-Authorization" not in server.requests[0]


def test_failure_description_never_shows_proxy_credentials(ca):
    dead = socket.socket()
    dead.bind(("127.0.0.1", 0))
    port = dead.getsockname()[1]
    dead.close()  # nothing listens there now
    env = clean_env(HTTPS_PROXY=f"http://agent:s3cret@127.0.0.1:{port}",
                    SSL_CERT_FILE=str(ca.ca_file))
    [(outcome, _, detail)] = probe(env)
    assert outcome == "Failed" and "s3cret" not in detail and "agent" not in detail


NETNS_CASES = {
    # name: (environment beyond SSL_CERT_FILE, expected outcome)
    "NO_PROXY naming the host goes direct": (
        {"HTTPS_PROXY": "http://127.0.0.1:9", "NO_PROXY": FEED_HOST}, "Updated"),
    "no_proxy is read when NO_PROXY is unset": (
        {"https_proxy": "http://127.0.0.1:9", "no_proxy": "conseil-constitutionnel.fr"}, "Updated"),
    "NO_PROXY hides no_proxy": (
        {"HTTPS_PROXY": "http://127.0.0.1:9", "NO_PROXY": "other.org", "no_proxy": "*"}, "Failed"),
    "an empty HTTPS_PROXY hides https_proxy": (
        {"HTTPS_PROXY": "", "https_proxy": "http://127.0.0.1:9"}, "Updated"),
    "ALL_PROXY is not read": ({"ALL_PROXY": "http://127.0.0.1:9"}, "Updated"),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="network namespaces need root")
@pytest.mark.parametrize("name", NETNS_CASES)
def test_direct_connection_in_namespace(ca, tmp_path, name):
    variables, expected = NETNS_CASES[name]
    env = clean_env(SSL_CERT_FILE=str(ca.ca_file), **variables)
    result = run_in_netns([PROBE], env, [ok()], ca, tmp_path)
    assert result.returncode == 0, result.stderr + result.server_log
    assert parse_line(result.stdout.strip())[0] == expected, result.stdout
    if expected == "Updated":
        assert result.requests == [
            f"GET {FEED_PATH} HTTP/1.1\r\nHost: {FEED_HOST}\r\n"
            f"User-Agent: {USER_AGENT}\r\nAccept: */*\r\n\r\n".encode()]


# ------------------------------------------------------------------------------------------------
# TLS


def test_trust_comes_from_ssl_cert_file_or_dir(ca, server, proxy, tmp_path):
    server.enqueue(ok(date=None), ok(date=None))
    assert outcomes(probe(clean_env(HTTPS_PROXY=proxy.url))) == ["Failed"]
    assert outcomes(probe(probe_env(ca, proxy))) == ["Updated"]
    cert_dir = tmp_path / "certs"
    cert_dir.mkdir()
    (cert_dir / "ca.pem").write_bytes(ca.ca_file.read_bytes())
    subprocess.run(["openssl", "rehash", str(cert_dir)], check=True, capture_output=True)
    env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(tmp_path / "none.pem"),
                    SSL_CERT_DIR=str(cert_dir))
    assert outcomes(probe(env)) == ["Updated"]


def replace_file(path, data: bytes, step: int):
    """Writes `data` to `path` in place and moves its modification time on by `step` seconds, as
    an update of the system's certificates would."""
    before = path.stat().st_mtime if path.exists() else time.time()
    path.write_bytes(data)
    os.utime(path, (before + step, before + step))


def test_the_trust_store_follows_a_changed_ca_file_and_folder(ca, tmp_path):
    # One process, one download per new connection: each TLS context gets the process's store,
    # which must be built anew once its files change. The server gives no session to resume, so
    # every handshake checks the certificate.
    context = ca.server_context()
    context.options |= ssl.OP_NO_TICKET
    context.num_tickets = 0
    with HttpServer(context) as server, ConnectProxy(("127.0.0.1", server.port)) as proxy:
        check_store_updates(ca, server, proxy, tmp_path)


def check_store_updates(ca, server, proxy, tmp_path):
    other = ca.other_ca()
    bundle = tmp_path / "bundle.pem"
    folder = tmp_path / "certs"
    folder.mkdir()
    replace_file(bundle, ca.ca_file.read_bytes(), 0)
    server.enqueue(*[Response(200, [("Connection", "close")], ONE)] * 5)
    env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(bundle), SSL_CERT_DIR=str(folder))
    with Service([PROBE, "--calls", "5", "--pause", "--connect-timeout", "10",
                  "--download-deadline", "30"], env, stdin=subprocess.PIPE) as probe_process:
        def next_call(count):
            if count > 1:
                probe_process.process.stdin.write(b"\n")
                probe_process.process.stdin.flush()
            return probe_process.wait_for_line("stdout", r"^\w+ ", timeout=30, count=count).split()[0]

        assert next_call(1) == "Updated"
        replace_file(bundle, other.ca_file.read_bytes(), 10)  # the test CA is gone
        assert next_call(2) == "Failed"
        replace_file(bundle, ca.ca_file.read_bytes(), 20)  # and back
        assert next_call(3) == "Updated"
        replace_file(bundle, other.ca_file.read_bytes(), 30)
        assert next_call(4) == "Failed"
        # A certificate added to the folder, under its hash, as `openssl rehash` names it.
        (folder / "test-ca.pem").write_bytes(ca.ca_file.read_bytes())
        subprocess.run(["openssl", "rehash", str(folder)], check=True, capture_output=True)
        assert next_call(5) == "Updated"
    assert len(proxy.connects) == 5


def test_untrusted_or_wrong_host_certificate_fails(ca, proxy):
    other = ca.other_ca()
    for context in (other.server_context(), ca.server_context(hosts=["wrong.example.org"])):
        with HttpServer(context) as bad, ConnectProxy(("127.0.0.1", bad.port)) as bad_proxy:
            bad.enqueue(ok())
            [(outcome, _, _)] = probe(probe_env(ca, bad_proxy))
            assert outcome == "Failed"
            assert bad.requests == []


# ------------------------------------------------------------------------------------------------
# Stalls, with short limits


def test_stalls_fail_and_a_broken_off_body_is_read_again(ca, server, proxy):
    server.enqueue(ok(TWO, DATE, stall_before_head=10),
                   ok(TWO, DATE, stall_after=30, stall_seconds=10),
                   ok(TWO, DATE))
    lines = probe(probe_env(ca, proxy), 3, "--stall-timeout", "1", "--time")
    assert outcomes(lines) == ["Failed", "Failed", "Updated"]
    assert [fields["last_modified"] for _, fields, _ in lines] == ["none", "none", str(DATE_UNIX)]
    assert all(float(fields["ms"]) < 8000 for _, fields, _ in lines[:2])


def test_a_body_trickled_slowly_fails_at_the_download_deadline(ca, server, proxy):
    # Two bytes a second never trip the stall limit: only the whole download's deadline ends it.
    server.enqueue(ok(TWO, DATE, trickle=2), ok(TWO, DATE))
    lines = probe(probe_env(ca, proxy), 2, "--download-deadline", "3", "--time")
    assert outcomes(lines) == ["Failed", "Updated"]
    assert 2500 < float(lines[0][1]["ms"]) < 10000


@pytest.mark.parametrize("endless", ["head", "body"])
def test_a_proxy_refusal_that_never_ends_is_given_up_at_the_head_cap(ca, server, endless):
    with ConnectProxy(("127.0.0.1", server.port), refuse_endlessly=endless) as hostile:
        [(outcome, fields, detail)] = probe(probe_env(ca, hostile), 1, "--time")
    assert outcome == "Failed", detail
    assert float(fields["ms"]) < 10000


def test_silent_handshake_fails_after_the_connect_limit(ca):
    silent = socket.create_server(("127.0.0.1", 0))
    accepted = []
    stop = threading.Event()

    def hold():
        while not stop.is_set():
            try:
                accepted.append(silent.accept()[0])
            except OSError:
                return

    threading.Thread(target=hold, daemon=True).start()
    try:
        with ConnectProxy(("127.0.0.1", silent.getsockname()[1])) as silent_proxy:
            lines = probe(probe_env(ca, silent_proxy), 1, "--connect-timeout", "1", "--time")
            [(outcome, fields, _)] = lines
            assert outcome == "Failed" and float(fields["ms"]) < 8000
    finally:
        stop.set()
        silent.close()
        for sock in accepted:
            sock.close()


def http_date_in(seconds: float) -> str:
    return email.utils.formatdate(time.time() + seconds, usegmt=True)


FUTURE_DATE_CASES = {
    # name: (the first response's date, whether it holds an earlier date back)
    "the year 9999": ("Fri, 31 Dec 9999 23:59:59 GMT", False),
    "a day and an hour ahead": (http_date_in(25 * 3600), False),
    "less than a day ahead": (http_date_in(23 * 3600), True),
}


@pytest.mark.parametrize("name", FUTURE_DATE_CASES)
def test_a_date_more_than_a_day_ahead_does_not_hold_back_later_feeds(ca, server, proxy, name):
    future, holds = FUTURE_DATE_CASES[name]
    server.enqueue(ok(ONE, future), ok(TWO, future), ok(TWO, DATE))
    lines = probe(probe_env(ca, proxy), 3)
    # The date is the mark all the same: the same date again is the same feed.
    assert outcomes(lines)[:2] == ["Updated", "Unchanged"]
    assert lines[0][1]["last_modified"] == str(int(email.utils.parsedate_to_datetime(future)
                                                   .timestamp()))
    if holds:
        assert outcomes(lines)[2] == "Unchanged"
    else:
        assert outcomes(lines)[2] == "Updated"
        assert lines[2][1]["last_modified"] == str(DATE_UNIX)


# A desktop whose clock is wrong (a dead RTC battery, no time sync yet) sees the server's real dates
# far ahead or far behind. The server answers on the real clock; only the probe's clock is moved.
WRONG_CLOCKS = {"two days behind": "-2d", "a week behind": "-7d", "three years ahead": "+3y"}
NINE_THOUSAND = "Fri, 31 Dec 9999 23:59:59 GMT"

WRONG_CLOCK_CASES = {
    # name: (responses, outcomes with the clock behind, outcomes with the clock ahead)
    "the same date is unchanged": (
        lambda: [ok(ONE, http_date_in(-3600))] * 20,
        ["Updated"] + ["Unchanged"] * 19, ["Updated"] + ["Unchanged"] * 19),
    "a later date is read": (
        lambda: [ok(ONE, http_date_in(-3600)), ok(TWO, http_date_in(-60))],
        ["Updated", "Updated"], ["Updated", "Updated"]),
    "a date in 9999 holds nothing back": (
        lambda: [ok(ONE, NINE_THOUSAND), ok(TWO, http_date_in(-3600)),
                 ok(ONE, http_date_in(-3600))],
        ["Updated", "Updated", "Unchanged"], ["Updated", "Updated", "Unchanged"]),
    # Behind, the real date lies far ahead of this machine's clock: it is kept, but it holds no
    # other date back, as a date in 9999 would not.
    "an earlier date": (
        lambda: [ok(ONE, http_date_in(-60)), ok(TWO, http_date_in(-3600))],
        ["Updated", "Updated"], ["Updated", "Unchanged"]),
}


@pytest.mark.parametrize("clock", WRONG_CLOCKS)
@pytest.mark.parametrize("name", WRONG_CLOCK_CASES)
def test_the_change_test_holds_on_a_wrong_clock(ca, server, proxy, name, clock):
    responses, behind, ahead = WRONG_CLOCK_CASES[name]
    expected = ahead if WRONG_CLOCKS[clock].startswith("+") else behind
    server.enqueue(*responses())
    lines = probe(probe_env(ca, proxy), len(expected), clock=WRONG_CLOCKS[clock])
    assert outcomes(lines) == expected, lines


# ------------------------------------------------------------------------------------------------
# Body to text

RECORD_1252 = ('[{"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire","Circonscription":"C",'
               '"Departement":"D","Candidat":"B\xc9KAERT","DatePublication":"2022-02-01T00:00:00"}]'
               ).encode("latin-1")

DECODING_CASES = {
    # name: (content-type or None, body, Candidat of the first record as UTF-8)
    "charset windows-1252 decodes as windows-1252": (
        "application/json; charset=windows-1252", RECORD_1252, "BÉKAERT"),
    "a charset label outside the table reads as UTF-8": (
        "application/json; charset=klingon", RECORD_1252, "B\ufffdKAERT"),
    "no content-type reads as UTF-8": (None, RECORD_1252, "B\ufffdKAERT"),
    "a UTF-8 mark wins over the charset and is not part of the text": (
        "application/json; charset=windows-1252", feed_body("BÉKAERT"), "BÉKAERT"),
    "a content-type with a byte outside printable ASCII is ignored": (
        "application/json; charset=windows-1252\xa0", RECORD_1252, "B\ufffdKAERT"),
}


@pytest.mark.parametrize("name", DECODING_CASES)
def test_body_decoding_follows_mark_then_charset(ca, server, proxy, name):
    content_type, body, candidate = DECODING_CASES[name]
    headers = [("Content-Type", content_type)] if content_type is not None else []
    server.enqueue(Response(200, headers, body))
    [(outcome, fields, detail)] = probe(probe_env(ca, proxy), 1, "--first-candidate")
    assert outcome == "Updated", detail
    assert bytes.fromhex(fields["first"]).decode() == candidate


# ------------------------------------------------------------------------------------------------
# A hostile server: whatever it sends, the call ends as documented and memory stays bounded

BODY_CAP = 64 << 20
HEAD_CAP = 64 << 10
FILLER = b"[" + b" " * ((1 << 20) - 1)   # a valid start that never ends

HOSTILE_CASES = {
    # name: (response, outcome)
    "a 404 whose status line has two spaces is a failure": (
        Response(status_line="HTTP/1.1  404 Not Found", headers=[("Last-Modified", DATE)],
                 body=ONE), "Failed"),
    "a 503 whose status line has no reason is a failure": (
        Response(status_line="HTTP/1.1 503", headers=[("Last-Modified", DATE)], body=ONE),
        "Failed"),
    "a status line that is not one is a failure": (
        Response(status_line="HTTP/1.1 OK 200", headers=[("Last-Modified", DATE)], body=ONE),
        "Failed"),
    "a body that never ends is given up at the cap": (
        Response(headers=[("Last-Modified", DATE)], body=FILLER, content_length=False,
                 endless=True), "Failed"),
    "a head beyond the cap is given up": (
        Response(headers=[(f"X-Filler-{i}", "x" * 100) for i in range(HEAD_CAP // 100)] +
                 [("Last-Modified", DATE)], body=ONE), "Failed"),
    "interim heads that never end are given up": (
        Response(prelude=b"HTTP/1.1 100 Continue\r\n\r\n" * (HEAD_CAP // 20),
                 headers=[("Last-Modified", DATE)], body=ONE), "Failed"),
    "a chunked body's stray length does not count against the cap": (
        Response(headers=[("Last-Modified", DATE), ("Transfer-Encoding", "chunked"),
                          ("Content-Length", str(1 << 30))],
                 body=b"%x\r\n%s\r\n0\r\n\r\n" % (len(ONE), ONE), content_length=False),
        "Updated"),
    "a body as long as the cap is read": (
        Response(headers=[("Last-Modified", DATE)],
                 body=b"[" + b" " * (BODY_CAP - 2) + b"]"), "Updated"),
}


@pytest.mark.parametrize("name", HOSTILE_CASES)
def test_hostile_response_ends_as_documented(ca, server, proxy, name):
    response, expected = HOSTILE_CASES[name]
    server.enqueue(response)
    [(outcome, fields, detail)] = probe(probe_env(ca, proxy))
    assert outcome == expected, detail
    if expected == "Failed":
        assert fields["records"] == "none"


@pytest.mark.parametrize("announced", [1 << 30, 10 ** 18])
def test_announced_length_beyond_the_cap_fails_at_the_head_and_closes(ca, server, proxy, announced):
    # The body never comes: only the announcement can end the call before the stall limit. No
    # room is made for more than the cap, however much is announced.
    server.enqueue(Response(headers=[("Last-Modified", DATE), ("Content-Length", str(announced))],
                            body=ONE, content_length=False, stall_after=0, stall_seconds=30),
                   ok())
    lines = probe(probe_env(ca, proxy), 2, "--stall-timeout", "20", "--time")
    assert outcomes(lines) == ["Failed", "Updated"]
    assert "the announced body is larger than" in lines[0][2]
    assert float(lines[0][1]["ms"]) < 10000
    assert server.connections == 2


@pytest.mark.parametrize("location", ["", "#top"])
def test_location_without_a_path_names_the_same_document(ca, server, proxy, location):
    server.enqueue(Response(302, [("Location", location)], b""), ok())
    assert outcomes(probe(probe_env(ca, proxy))) == ["Updated"]
    assert server.request_lines() == [f"GET {FEED_PATH} HTTP/1.1"] * 2
