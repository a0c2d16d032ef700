# SPDX-License-Identifier: GPL-3.0-or-later
"""What the HTTPS server and the CONNECT proxy share: a listening socket served by a thread per
connection, and reading a request head."""

from __future__ import annotations

import socket
import ssl
import threading
from typing import Optional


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


class Listener:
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
                if self._closing.is_set():
                    return
                # A connection that its peer gave up before it was taken (ECONNABORTED), or a
                # moment without a free descriptor: the listener goes on, or every later client
                # would wait unanswered until its own timeout.
                self._closing.wait(0.01)
                continue
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock: socket.socket) -> None:
        raise NotImplementedError
