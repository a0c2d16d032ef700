"""Network and process peers for the end-to-end tests.

Everything here listens on 127.0.0.1 only and never resolves a host name outside a network
namespace. The pieces:

- `TestCA`: a throwaway certificate authority (python3-trustme) with a server certificate for the
  feed host, 127.0.0.1 and ::1; `ca_file` is what the process under test gets as SSL_CERT_FILE.
- `Response`: one scripted answer (status, header fields, body, and a fault: break the body
  after some bytes, or stall before the head or after some body bytes).
- `HttpServer`: a threaded HTTPS (or plain HTTP) server that answers requests from a queue of
  `Response`s and records every request byte for byte (`requests`).
- `ConnectProxy`: a CONNECT proxy that records every raw CONNECT request head (`connects`) and
  tunnels each one to a fixed upstream (the local server), whatever host:port was asked.
- `clean_env`, `Service`: start a binary with an explicit environment (nothing inherited from
  this machine: no SSL_CERT_FILE, no proxy variables) and read its lines with deadlines.
- `SessionBus`: a private `dbus-daemon --session` for one test; `address` goes into
  DBUS_SESSION_BUS_ADDRESS.
- `run_in_netns`: run a command inside `unshare -n -m` with loopback up, a hosts file that maps the
  feed host to 127.0.0.1, and a scripted HTTPS server listening on port 443 in that namespace, for
  the cases that connect directly (NO_PROXY).

Run as a script (`peers.py serve ...`) it is the server that `run_in_netns` starts in the namespace.
"""

from __future__ import annotations

import argparse
import base64
import collections
import dataclasses
import json
import lzma
import os
import queue
import re
import select
import shlex
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Callable, Iterable, Optional

FEED_HOST = "presidentielle2022.conseil-constitutionnel.fr"
FEED_PATH = "/telechargement/parrainagestotal.json"
FEED_URL = f"https://{FEED_HOST}{FEED_PATH}"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/87.0.4280.88 Safari/537.36")
PYTHON = "/usr/bin/python3"

SOURCE_DIR = Path(os.environ.get("KESTRAND_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY_DIR = Path(os.environ.get("KESTRAND_BINARY_DIR", SOURCE_DIR / "build"))


def real_feed(date: str = "2022-03-07") -> bytes:
    """The real feed of one publication of 2022, as the server sent it (tests/data/feeds/)."""
    return lzma.decompress((SOURCE_DIR / "tests" / "data" / "feeds" /
                            f"parrainagestotal.{date}.json.xz").read_bytes())


def counts_of(body: bytes) -> dict[str, int]:
    """Sponsorships per candidate of a feed body, read with Python's own JSON reader."""
    records = json.loads(body.decode("utf-8-sig"))
    return dict(collections.Counter(record["Candidat"] for record in records))


def feed_body(*candidates: str) -> bytes:
    """A feed body in the server's form (UTF-8 with a byte order mark, 2-space indent), one
    record per candidate."""
    records = [{"Civilite": "Mme", "Nom": "NOM", "Prenom": "Prenom", "Mandat": "Maire",
                "Circonscription": "Ville", "Departement": "Aisne", "Candidat": candidate,
                "DatePublication": "2022-02-01T00:00:00"} for candidate in candidates]
    return b"\xef\xbb\xbf" + json.dumps(records, indent=2, ensure_ascii=False).encode()


def poll_until(condition: Callable[[], object], timeout: float, what: str = "condition",
               interval: float = 0.02):
    """Calls `condition` until it returns something truthy, which is returned; raises
    TimeoutError naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# --------------------------------------------------------------------------------------------
# Certificates


class TestCA:
    """A throwaway CA and one server certificate for the feed host, 127.0.0.1 and ::1.

    `ca_file` is the CA certificate in PEM (for SSL_CERT_FILE). `server_context()` is an SSL
    context that serves the certificate; `other_ca()` makes an unrelated CA, for "untrusted" cases;
    `server_context(hosts=[...])` serves a certificate for other names, for "wrong host" cases.
    """

    __test__ = False  # not a pytest class

    def __init__(self, directory: Path | str):
        import trustme  # only the tests need it

        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self._ca = trustme.CA()
        self.ca_file = self.directory / "ca.pem"
        self._ca.cert_pem.write_to_path(str(self.ca_file))
        self._cert_files: dict[tuple[str, ...], tuple[Path, Path]] = {}

    def cert_files(self, hosts: Iterable[str] = (FEED_HOST, "127.0.0.1", "::1")) -> tuple[Path, Path]:
        """(certificate chain, key) PEM files for `hosts`, written once into the directory."""
        hosts = tuple(hosts)
        if hosts not in self._cert_files:
            cert = self._ca.issue_cert(*hosts)
            index = len(self._cert_files)
            chain = self.directory / f"server{index}.pem"
            key = self.directory / f"server{index}.key"
            with open(chain, "wb") as out:
                for blob in cert.cert_chain_pems:
                    out.write(blob.bytes())
            cert.private_key_pem.write_to_path(str(key))
            self._cert_files[hosts] = (chain, key)
        return self._cert_files[hosts]

    def server_context(self, hosts: Iterable[str] = (FEED_HOST, "127.0.0.1", "::1")) -> ssl.SSLContext:
        chain, key = self.cert_files(hosts)
        return server_context_from_files(chain, key)

    def other_ca(self) -> "TestCA":
        """A second, unrelated CA in a subdirectory (its certificates are untrusted by ca_file)."""
        return TestCA(self.directory / "other")


def server_context_from_files(chain: Path | str, key: Path | str) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(chain), str(key))
    return context


# --------------------------------------------------------------------------------------------
# Scripted HTTP(S) server


@dataclasses.dataclass
class Response:
    """One scripted answer.

    `headers` are sent in order, as given (add Content-Length yourself when `content_length` is
    False); `status_line` replaces the one made of `status` and `reason`; `prelude` is sent as is
    before the head (interim heads, say). Faults: `stall_before_head` holds the connection silent
    for that many seconds before anything is sent; `break_after` sends only that many body bytes,
    then closes the connection (the head still announces the whole length); `stall_after` sends
    that many body bytes, then stays silent for `stall_seconds` before closing; `endless` sends
    the body again and again until the client goes away.
    """

    status: int = 200
    headers: list[tuple[str, str]] = dataclasses.field(default_factory=list)
    body: bytes = b""
    reason: str = ""
    content_length: bool = True
    break_after: Optional[int] = None
    stall_after: Optional[int] = None
    stall_before_head: float = 0.0
    stall_seconds: float = 30.0
    status_line: Optional[str] = None
    prelude: bytes = b""
    endless: bool = False

    def to_json(self) -> dict:
        data = dataclasses.asdict(self)
        data["body"] = base64.b64encode(self.body).decode()
        data["prelude"] = base64.b64encode(self.prelude).decode()
        return data

    @staticmethod
    def from_json(data: dict) -> "Response":
        data = dict(data)
        data["body"] = base64.b64decode(data["body"])
        data["prelude"] = base64.b64decode(data["prelude"])
        data["headers"] = [tuple(pair) for pair in data["headers"]]
        return Response(**data)


REASONS = {200: "OK", 204: "No Content", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           304: "Not Modified", 307: "Temporary Redirect", 308: "Permanent Redirect",
           404: "Not Found", 500: "Internal Server Error", 503: "Service Unavailable"}


def read_head(sock: socket.socket, buffer: bytearray) -> Optional[bytes]:
    """Reads up to and including the blank line that ends a request head. Returns None when the
    peer closes first. Bytes after the head stay in `buffer`."""
    while b"\r\n\r\n" not in buffer:
        try:
            chunk = sock.recv(65536)
        except (OSError, ssl.SSLError):
            return None
        if not chunk:
            return None
        buffer += chunk
    end = buffer.index(b"\r\n\r\n") + 4
    head = bytes(buffer[:end])
    del buffer[:end]
    return head


class _Listener:
    """A listening socket served by a thread per connection, until close(): the part that the
    HTTPS server and the proxy share. Subclasses implement `_serve(sock)` and register every
    socket they open in `_sockets` (under `_lock`), so that close() cuts them all."""

    def __init__(self, address: tuple[str, int]):
        host = address[0]
        self._listener = socket.create_server(address, family=socket.AF_INET6 if ":" in host
                                              else socket.AF_INET, reuse_port=False)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self._sockets: set[socket.socket] = set()

    def _start(self) -> None:
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def close(self) -> None:
        self._closing.set()
        try:
            self._listener.close()
        except OSError:
            pass
        with self._lock:
            for sock in list(self._sockets):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _accept_loop(self) -> None:
        while not self._closing.is_set():
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock: socket.socket) -> None:
        raise NotImplementedError


class HttpServer(_Listener):
    """A threaded HTTP/1.1 server on 127.0.0.1 (HTTPS when given an SSL context).

    Answers each request with the next queued `Response` (`enqueue`); with an empty queue it
    answers 500 "no scripted response". Keeps connections alive between requests. Records:
    `requests`, the raw bytes of every request head in order of arrival; `connections`, the number
    of accepted connections (TCP for plain, after the handshake for TLS). `on_request`, when given,
    is called with each request head before it is answered. Use as a context manager or call
    `close()`.
    """

    def __init__(self, context: Optional[ssl.SSLContext] = None, host: str = "127.0.0.1",
                 port: int = 0, on_request: Optional[Callable[[bytes], None]] = None):
        super().__init__((host, port))
        self.context = context
        self._on_request = on_request
        self.host = host
        self._responses: "queue.Queue[Response]" = queue.Queue()
        self.requests: list[bytes] = []
        self.connections = 0
        self.handshake_failures = 0
        self._start()

    @property
    def scheme(self) -> str:
        return "https" if self.context else "http"

    def url(self, path: str = FEED_PATH, host: Optional[str] = None) -> str:
        """A URL of this server; `host` defaults to the listening address."""
        return f"{self.scheme}://{host or self.host}:{self.port}{path}"

    def enqueue(self, *responses: Response) -> None:
        for response in responses:
            self._responses.put(response)

    def pending(self) -> int:
        """Number of queued responses not yet sent."""
        return self._responses.qsize()

    def request_lines(self) -> list[str]:
        """The request line of every recorded request."""
        with self._lock:
            return [r.split(b"\r\n", 1)[0].decode("latin-1") for r in self.requests]

    def wait_for_requests(self, count: int, timeout: float = 10.0) -> list[bytes]:
        poll_until(lambda: len(self.requests) >= count, timeout, f"{count} request(s)")
        with self._lock:
            return list(self.requests)

    def _serve(self, sock: socket.socket) -> None:
        with self._lock:
            self._sockets.add(sock)
        # A head and a body sent apart must not wait on the client's delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            if self.context is not None:
                try:
                    sock = self.context.wrap_socket(sock, server_side=True)
                except (OSError, ssl.SSLError):
                    with self._lock:
                        self.handshake_failures += 1
                    return
                with self._lock:
                    self._sockets.add(sock)
            with self._lock:
                self.connections += 1
            buffer = bytearray()
            while not self._closing.is_set():
                head = read_head(sock, buffer)
                if head is None:
                    return
                with self._lock:
                    self.requests.append(head)
                if self._on_request is not None:
                    self._on_request(head)
                try:
                    response = self._responses.get_nowait()
                except queue.Empty:
                    response = Response(500, [("Content-Type", "text/plain")],
                                        b"no scripted response")
                if not self._send(sock, response):
                    return
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def _send(self, sock: socket.socket, response: Response) -> bool:
        """Sends one response; returns whether the connection may carry another."""
        if response.stall_before_head and self._closing.wait(response.stall_before_head):
            return False
        reason = response.reason or REASONS.get(response.status, "Status")
        lines = [response.status_line or f"HTTP/1.1 {response.status} {reason}"]
        lines += [f"{name}: {value}" for name, value in response.headers]
        if response.content_length:
            lines.append(f"Content-Length: {len(response.body)}")
        head = response.prelude + ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        body = response.body
        try:
            if response.endless:
                sock.sendall(head)
                while not self._closing.is_set():
                    sock.sendall(body)
                return False
            if response.break_after is not None:
                sock.sendall(head + body[:response.break_after])
                return False
            if response.stall_after is not None:
                sock.sendall(head + body[:response.stall_after])
                self._closing.wait(response.stall_seconds)
                return False
            sock.sendall(head)
            view = memoryview(body)
            for start in range(0, len(body), 1 << 20):
                sock.sendall(view[start:start + (1 << 20)])
        except (OSError, ssl.SSLError):
            return False
        return True


# --------------------------------------------------------------------------------------------
# CONNECT proxy


class ConnectProxy(_Listener):
    """A CONNECT proxy on 127.0.0.1 that tunnels every CONNECT to `upstream` (host, port),
    whatever host:port was asked, answering "HTTP/1.1 200 Connection established".

    Records `connects`, the raw bytes of every CONNECT request head, and `bytes_to_client`, per
    CONNECT in the same order, the number of tunnelled bytes passed on from the upstream to the
    client. A request that is not CONNECT is recorded too (in `connects`) and answered 405. Use as
    a context manager or call `close()`.
    """

    def __init__(self, upstream: tuple[str, int]):
        super().__init__(("127.0.0.1", 0))
        self.upstream = upstream
        self.url = f"http://127.0.0.1:{self.port}"
        self.connects: list[bytes] = []
        self.bytes_to_client: list[int] = []
        self._start()

    def targets(self) -> list[str]:
        """The request line of every recorded CONNECT."""
        with self._lock:
            return [c.split(b"\r\n", 1)[0].decode("latin-1") for c in self.connects]

    def _serve(self, client: socket.socket) -> None:
        with self._lock:
            self._sockets.add(client)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        upstream = None
        try:
            buffer = bytearray()
            head = read_head(client, buffer)
            if head is None:
                return
            with self._lock:
                self.connects.append(head)
                index = len(self.connects) - 1
                while len(self.bytes_to_client) <= index:
                    self.bytes_to_client.append(0)
            if not head.startswith(b"CONNECT "):
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                               b"Connection: close\r\n\r\n")
                return
            try:
                upstream = socket.create_connection(self.upstream, timeout=10)
                upstream.settimeout(None)
                upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            with self._lock:
                self._sockets.add(upstream)
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if buffer:
                upstream.sendall(buffer)
            self._pump(client, upstream, index)
        except OSError:
            pass
        finally:
            for sock in (client, upstream):
                if sock is not None:
                    try:
                        sock.close()
                    except OSError:
                        pass

    def _pump(self, client: socket.socket, upstream: socket.socket, index: int) -> None:
        peers = {client: upstream, upstream: client}
        while not self._closing.is_set():
            readable, _, _ = select.select([client, upstream], [], [], 0.5)
            for sock in readable:
                data = sock.recv(65536)
                if not data:
                    return
                peers[sock].sendall(data)
                if sock is upstream:
                    with self._lock:
                        self.bytes_to_client[index] += len(data)


# --------------------------------------------------------------------------------------------
# Processes


def clean_env(**variables: str) -> dict[str, str]:
    """An explicit environment: PATH, LANG=C.UTF-8 and exactly the given variables. Nothing of
    this machine's CA, proxy or bus settings leaks in."""
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
    env.update(variables)
    return env


class Service:
    """A started binary whose stdout and stderr are read line by line on background threads.

    `wait_for_line(stream, pattern, timeout)` waits for a line matching the regex; `lines(stream)`
    is what arrived so far; `stop()` sends SIGTERM to this process (by its PID) and waits;
    `wait(timeout)` waits for the exit status. Use as a context manager to always stop it.
    """

    def __init__(self, argv: list[str], env: dict[str, str], stdout=subprocess.PIPE,
                 stdin=subprocess.DEVNULL):
        self.argv = argv
        self.process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE)
        self._lines: dict[str, list[str]] = {"stdout": [], "stderr": []}
        self._lock = threading.Lock()
        self._readers = []
        for name in ("stdout", "stderr"):
            stream = getattr(self.process, name)
            if stream is not None:
                thread = threading.Thread(target=self._read, args=(name, stream), daemon=True)
                thread.start()
                self._readers.append(thread)

    def _read(self, name: str, stream) -> None:
        for raw in iter(stream.readline, b""):
            with self._lock:
                self._lines[name].append(raw.decode("utf-8", "replace"))
        stream.close()

    def lines(self, stream: str) -> list[str]:
        """Complete and partial lines read so far from "stdout" or "stderr", with their ends."""
        with self._lock:
            return list(self._lines[stream])

    def text(self, stream: str) -> str:
        return "".join(self.lines(stream))

    def wait_for_line(self, stream: str, pattern: str, timeout: float = 10.0, count: int = 1) -> str:
        """Waits until `count` lines of `stream` match `pattern` (re.search); returns the last."""
        regex = re.compile(pattern)

        def matched():
            found = [line for line in self.lines(stream) if regex.search(line)]
            return found[count - 1] if len(found) >= count else None

        try:
            return poll_until(matched, timeout, f"{count} line(s) /{pattern}/ on {stream}")
        except TimeoutError as error:
            raise TimeoutError(f"{error}; stdout={self.text('stdout')!r} "
                               f"stderr={self.text('stderr')!r} rc={self.process.poll()}") from None

    def wait(self, timeout: float = 10.0) -> int:
        code = self.process.wait(timeout)
        for thread in self._readers:
            thread.join(timeout)
        return code

    def stop(self) -> Optional[int]:
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.wait(10)

    def __enter__(self) -> "Service":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def run(argv: list[str], env: dict[str, str], timeout: float = 60.0) -> subprocess.CompletedProcess:
    """Runs `argv` to its end with exactly `env`; captures text stdout and stderr."""
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)


class SessionBus:
    """A private session bus: `dbus-daemon --session --nofork --print-address`, listening on a
    socket in `directory`. `address` is its address. Stopped (by its PID) by `close()` or at the end
    of a `with` block."""

    def __init__(self, directory: Path | str):
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             f"--address=unix:path={directory / 'bus'}"],
            env=clean_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if not ready:
            self.close()
            raise TimeoutError("dbus-daemon printed no address within 10 s")
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        if self.process.stdout:
            self.process.stdout.close()

    def __enter__(self) -> "SessionBus":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


# --------------------------------------------------------------------------------------------
# Network namespace with the feed host on loopback


@dataclasses.dataclass
class NetnsResult:
    returncode: int
    stdout: str
    stderr: str
    requests: list[bytes]   # raw request heads the in-namespace server received
    server_log: str


def run_in_netns(argv: list[str], env: dict[str, str], responses: list[Response], ca: TestCA,
                 work: Path | str, timeout: float = 60.0,
                 hosts: Optional[dict[str, str]] = None) -> NetnsResult:
    """Runs `argv` with exactly `env` in a fresh network and mount namespace (root only) where
    `lo` is up, /etc/hosts maps the feed host (and `hosts`, name -> address) to loopback, and an
    HTTPS server started by this module answers `responses` on 127.0.0.1:443 with a certificate of
    `ca`. Returns the command's exit status and output and what the server received."""
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    mapping = {FEED_HOST: "127.0.0.1", **(hosts or {})}
    # /etc seen through an overlay whose upper layer holds our hosts file: it works whether or
    # not this machine has an /etc/hosts (a minimal image may have none), and changes nothing
    # outside the namespace.
    etc_upper, etc_work = work / "etc-upper", work / "etc-work"
    etc_upper.mkdir(exist_ok=True)
    etc_work.mkdir(exist_ok=True)
    hosts_file = etc_upper / "hosts"
    hosts_file.write_text("127.0.0.1 localhost\n::1 localhost\n" +
                          "".join(f"{address} {name}\n" for name, address in mapping.items()))
    chain, key = ca.cert_files()
    script = work / "responses.json"
    script.write_text(json.dumps([r.to_json() for r in responses]))
    record = work / "requests"
    record.mkdir(exist_ok=True)
    ready = work / "ready"
    ready.unlink(missing_ok=True)
    server_log = work / "server.log"
    serve = [PYTHON, str(Path(__file__).resolve()), "serve", "--port", "443", "--cert", str(chain),
             "--key", str(key), "--script", str(script), "--record", str(record),
             "--ready", str(ready)]
    shell = (
        "set -e\n"
        "ip link set lo up\n"
        f"mount -t overlay overlay -o lowerdir=/etc,upperdir={shlex.quote(str(etc_upper))},"
        f"workdir={shlex.quote(str(etc_work))} /etc\n"
        f"{shlex.join(serve)} >{shlex.quote(str(server_log))} 2>&1 &\n"
        "server=$!\n"
        f"for i in $(seq 500); do [ -e {shlex.quote(str(ready))} ] && break; sleep 0.01; done\n"
        f"[ -e {shlex.quote(str(ready))} ] || {{ echo 'netns server did not start' >&2; exit 97; }}\n"
        "set +e\n"
        '"$@"\n'
        "status=$?\n"
        "kill $server\n"
        "wait $server 2>/dev/null\n"
        "exit $status\n"
    )
    command = ["unshare", "-n", "-m", "--propagation", "private", "/bin/sh", "-c", shell, "sh",
               *argv]
    completed = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=timeout)
    requests = [path.read_bytes() for path in sorted(record.iterdir(), key=lambda p: int(p.stem))]
    return NetnsResult(completed.returncode, completed.stdout, completed.stderr, requests,
                       server_log.read_text() if server_log.exists() else "")


def _serve_main(args: argparse.Namespace) -> None:
    """The in-namespace server: answers the scripted responses, records each request head as
    <record>/<n>.req, touches --ready once it listens, and runs until killed."""
    context = server_context_from_files(args.cert, args.key)
    counter = iter(range(1 << 30))
    lock = threading.Lock()

    def record(head: bytes) -> None:
        with lock:
            (Path(args.record) / f"{next(counter)}.req").write_bytes(head)

    server = HttpServer(context, host="127.0.0.1", port=args.port, on_request=record)
    responses = [Response.from_json(item) for item in json.loads(Path(args.script).read_text())]
    server.enqueue(*responses)
    Path(args.ready).touch()
    threading.Event().wait()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    serve_parser = sub.add_parser("serve", help="scripted HTTPS server (used by run_in_netns)")
    serve_parser.add_argument("--port", type=int, default=443)
    serve_parser.add_argument("--cert", required=True)
    serve_parser.add_argument("--key", required=True)
    serve_parser.add_argument("--script", required=True)
    serve_parser.add_argument("--record", required=True)
    serve_parser.add_argument("--ready", required=True)
    _serve_main(parser.parse_args())
