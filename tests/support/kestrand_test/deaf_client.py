# SPDX-License-Identifier: GPL-3.0-or-later
"""A bus client that sends method calls and never reads a byte: the client that makes a service's
replies pile up. It speaks the D-Bus wire protocol itself (authentication, Hello, calls), so that
no library reads on its behalf."""

from __future__ import annotations

import os
import socket
import struct
from urllib.parse import unquote


def _pad(data: bytearray, boundary: int) -> None:
    data.extend(b"\0" * (-len(data) % boundary))


def _field(out: bytearray, code: int, signature: str, value: str) -> None:
    _pad(out, 8)
    out += bytes([code, 1]) + signature.encode() + b"\0"
    _pad(out, 4)
    encoded = value.encode()
    out += struct.pack("<I", len(encoded)) + encoded + b"\0"


def method_call(serial: int, destination: str, path: str, interface: str, member: str) -> bytes:
    """A method call without arguments, little-endian, as the bus expects it."""
    fields = bytearray()
    _field(fields, 1, "o", path)
    _field(fields, 2, "s", interface)
    _field(fields, 3, "s", member)
    _field(fields, 6, "s", destination)
    message = bytearray(b"l\x01\x00\x01") + struct.pack("<II", 0, serial)
    message += struct.pack("<I", len(fields)) + fields
    _pad(message, 8)
    return bytes(message)


def socket_path(address: str) -> str:
    """The socket of a `unix:path=...` bus address."""
    for entry in address.split(";"):
        if entry.startswith("unix:"):
            for pair in entry[5:].split(","):
                key, _, value = pair.partition("=")
                if key == "path":
                    return unquote(value)
    raise ValueError(f"no unix:path in {address!r}")


class DeafClient:
    """Connected, authenticated and said Hello on the bus at `address`; `call(count, ...)` sends
    calls whose replies it never reads. `close()` leaves the bus."""

    def __init__(self, address: str):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(socket_path(address))
        uid = str(os.getuid()).encode().hex().encode()
        self.sock.sendall(b"\0AUTH EXTERNAL " + uid + b"\r\n")
        answer = b""
        while not answer.endswith(b"\r\n"):
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the bus closed the connection during authentication")
            answer += chunk
        if not answer.startswith(b"OK "):
            raise ConnectionError(f"authentication refused: {answer!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.serial = 1
        self.sock.sendall(method_call(self.serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "Hello"))

    def call(self, count: int, destination: str, path: str, interface: str, member: str) -> None:
        for _ in range(count):
            self.serial += 1
            self.sock.sendall(method_call(self.serial, destination, path, interface, member))

    def close(self) -> None:
        self.sock.close()

    def __enter__(self) -> "DeafClient":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
