# SPDX-License-Identifier: GPL-3.0-or-later
"""A CONNECT proxy on 127.0.0.1 that tunnels every CONNECT to one upstream and records what it
was asked."""

from __future__ import annotations

import select
import socket
from typing import Optional

from kestrand_test.listener import Listener, read_head


class ConnectProxy(Listener):
    """A CONNECT proxy on 127.0.0.1 that tunnels every CONNECT to `upstream` (host, port),
    whatever host:port was asked, answering "HTTP/1.1 200 Connection established".

    Records `connects`, the raw bytes of every CONNECT request head, and `bytes_to_client`, per
    CONNECT in the same order, the number of tunnelled bytes passed on from the upstream to the
    client. A request that is not CONNECT is recorded too (in `connects`) and answered 405. Use as
    a context manager or call `close()`.

    `refuse_endlessly` makes it a hostile proxy that answers every CONNECT with a 407 whose
    "head" or "body" never ends, until the client goes away.
    """

    def __init__(self, upstream: tuple[str, int], refuse_endlessly: Optional[str] = None):
        super().__init__(("127.0.0.1", 0))
        self.upstream = upstream
        self.refuse_endlessly = refuse_endlessly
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
            if self.refuse_endlessly is not None:
                self._refuse_endlessly(client)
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

    def _refuse_endlessly(self, client: socket.socket) -> None:
        head = b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=x\r\n"
        if self.refuse_endlessly == "head":
            client.sendall(head)
            filler = b"X-Filler: " + b"a" * 1000 + b"\r\n"
        else:
            client.sendall(head + b"Content-Length: 1000000000000\r\n\r\n")
            filler = b"a" * 65536
        while not self._closing.is_set():
            client.sendall(filler)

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
