# SPDX-License-Identifier: GPL-3.0-or-later
"""A scripted HTTP(S) server: each request is answered with the next queued `Response` (status,
header fields, body, and a fault: break the body after some bytes, or stall before the head or
after some body bytes), and every request head is recorded byte for byte."""

from __future__ import annotations

import base64
import dataclasses
import queue
import socket
import ssl
from typing import Callable, Optional

from kestrand_test.feeds import FEED_PATH
from kestrand_test.listener import Listener, read_head
from kestrand_test.polling import poll_until


@dataclasses.dataclass
class Response:
    """One scripted answer.

    `headers` are sent in order, as given (add Content-Length yourself when `content_length` is
    False); `status_line` replaces the one made of `status` and `reason`; `prelude` is sent as is
    before the head (interim heads, say). Faults: `stall_before_head` holds the connection silent
    for that many seconds before anything is sent; `break_after` sends only that many body bytes,
    then closes the connection (the head still announces the whole length); `stall_after` sends
    that many body bytes, then stays silent for `stall_seconds` before closing; `endless` sends
    the body again and again until the client goes away; `trickle` sends the body that many
    bytes at a time, one piece a second.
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
    trickle: int = 0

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


class HttpServer(Listener):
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
            if response.trickle:
                for start in range(0, len(body), response.trickle):
                    sock.sendall(view[start:start + response.trickle])
                    if self._closing.wait(1):
                        return False
                return True
            for start in range(0, len(body), 1 << 20):
                sock.sendall(view[start:start + (1 << 20)])
        except (OSError, ssl.SSLError):
            return False
        return True
