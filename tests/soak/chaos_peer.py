# SPDX-License-Identifier: GPL-3.0-or-later
"""The chaos soak's server: plays the feed's host behind a CONNECT proxy, with a throwaway CA, and
does on each cycle exactly what the cycle's plan says (tests/soak/chaos_plan.h), byte for byte.

Usage: chaos_peer.py WORK_DIR   (started and driven by the chaos_soak binary)
  out: "listening PROXY_PORT CA_FILE" once both listen on 127.0.0.1;
  in:  one plan per line (JSON);
  out: "ready CYCLE CONNECTIONS" once the plan is in force (connections accepted so far).
It ends when its standard input closes.

A plan says how the handshake goes (a good certificate, an untrusted or wrong one, a reset after
some bytes, garbage, silence) and, for each request target, the answers in turn (the last one
repeats): bytes sent at once or in drips, then the connection kept, closed, reset or held silent.
"""

import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
from kestrand_test.ca import TestCA  # noqa: E402
from kestrand_test.connect_proxy import ConnectProxy  # noqa: E402
from kestrand_test.listener import Listener, read_head  # noqa: E402

NOT_PLANNED = {"hex": b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n".hex(),
               "end": "keep", "upto": 45, "drip_chunk": 0, "drip_gap_us": 0}
LONGEST_STALL = 120.0  # seconds a silent connection waits for the client to leave
NOT_PLANNED_SHOWN = 20  # requests for targets outside the plan that are reported


class Plan:
    def __init__(self, data: dict):
        self.cycle = data["cycle"]
        self.tls = data["tls"]
        self.tls_cut = data["tls_cut"]
        self.tls_garbage = bytes.fromhex(data["tls_garbage"])
        self._routes = {route["target"]: route["answers"] for route in data["routes"]}
        self._served: dict[str, int] = {}
        self._lock = threading.Lock()

    def answer_for(self, target: str):
        """The next answer for `target`, or None when the plan has no route for it."""
        with self._lock:
            answers = self._routes.get(target)
            if answers is None:
                return None
            turn = self._served.get(target, 0)
            self._served[target] = turn + 1
            return answers[min(turn, len(answers) - 1)]


def reset(sock: socket.socket) -> None:
    """Closes with a TCP reset: no close_notify, no FIN."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def close_cleanly(sock: ssl.SSLSocket) -> None:
    """Sends close_notify, then closes."""
    try:
        sock.settimeout(1.0)
        sock.unwrap().close()
    except (OSError, ssl.SSLError, ValueError):
        pass
    sock.close()


def wait_until_gone(sock: socket.socket) -> None:
    """Sends nothing and reads what comes until the client closes (or LONGEST_STALL passes)."""
    deadline = time.monotonic() + LONGEST_STALL
    while time.monotonic() < deadline:
        try:
            readable, _, _ = select.select([sock], [], [], 1.0)
            if readable and not sock.recv(65536):
                return
        except ssl.SSLWantReadError:
            continue
        except (OSError, ssl.SSLError, ValueError):
            return


def cut_handshake(sock: socket.socket, context: ssl.SSLContext, upto: int) -> None:
    """Plays the server's side of the handshake and resets the connection once `upto` bytes of
    it are sent (or once it is over, should it be shorter)."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    sent = 0
    try:
        while True:
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                done = False
            data = outgoing.read()
            if sent + len(data) >= upto:
                sock.sendall(data[:upto - sent])
                break
            sock.sendall(data)
            sent += len(data)
            if done:
                break
            received = sock.recv(65536)
            if not received:
                break
            incoming.write(received)
    except (OSError, ssl.SSLError):
        pass
    reset(sock)


def send(sock: ssl.SSLSocket, answer: dict) -> bool:
    """Sends one answer; returns whether the connection may carry another request."""
    data = bytes.fromhex(answer["hex"])[:answer["upto"]]
    chunk, gap = answer["drip_chunk"], answer["drip_gap_us"] / 1e6
    try:
        if chunk:
            for start in range(0, len(data), chunk):
                sock.sendall(data[start:start + chunk])
                time.sleep(gap)
        else:
            sock.sendall(data)
    except (OSError, ssl.SSLError):
        return False
    end = answer["end"]
    if end == "keep":
        return True
    if end == "reset":
        reset(sock)
    elif end == "close":
        close_cleanly(sock)
    else:
        wait_until_gone(sock)
    return False


class ChaosServer(Listener):
    """The feed's host on 127.0.0.1: every connection follows the plan in force when it is
    accepted, every request the plan in force when it arrives."""

    def __init__(self, contexts: dict[str, ssl.SSLContext]):
        super().__init__(("127.0.0.1", 0))
        self.contexts = contexts
        self.plan: Plan | None = None
        self.connections = 0
        self._not_planned = 0
        self._start()

    def _serve(self, sock: socket.socket) -> None:
        with self._lock:
            self._sockets.add(sock)
            self.connections += 1
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        plan = self.plan
        try:
            if plan.tls in self.contexts:
                try:
                    tls = self.contexts[plan.tls].wrap_socket(sock, server_side=True)
                except (OSError, ssl.SSLError):
                    return
                self._requests(tls)
            elif plan.tls == "cut":
                cut_handshake(sock, self.contexts["good"], plan.tls_cut)
            elif plan.tls == "garbage":
                sock.recv(65536)
                sock.sendall(plan.tls_garbage)
                reset(sock)
            else:
                wait_until_gone(sock)
        except OSError:
            pass
        finally:
            sock.close()
            with self._lock:
                self._sockets.discard(sock)

    def _requests(self, sock: ssl.SSLSocket) -> None:
        buffer = bytearray()
        try:
            while True:
                head = read_head(sock, buffer)
                if head is None:
                    return
                plan = self.plan
                if plan.tls != "good":
                    # Kept from an earlier cycle: this cycle's client must meet the handshake fault.
                    reset(sock)
                    return
                target = head.split(b" ", 2)[1].decode("latin-1")
                answer = plan.answer_for(target)
                if answer is None:
                    self._not_planned += 1
                    if self._not_planned <= NOT_PLANNED_SHOWN:
                        print(f"chaos_peer: cycle {plan.cycle}: a request for {target}, which the "
                              "plan does not know; answered 404", file=sys.stderr, flush=True)
                    answer = NOT_PLANNED
                if not send(sock, answer):
                    return
        finally:
            sock.close()


class Proxy(ConnectProxy):
    """ConnectProxy that forgets each tunnel's sockets once it is over, for long runs."""

    def _serve(self, client: socket.socket) -> None:
        try:
            super()._serve(client)
        finally:
            with self._lock:
                self._sockets = {sock for sock in self._sockets if sock.fileno() != -1}


def main() -> None:
    work = Path(sys.argv[1])
    ca = TestCA(work / "ca")
    contexts = {"good": ca.server_context(),
                "untrusted": ca.other_ca().server_context(),
                "wrong_host": ca.server_context(hosts=["other.example"])}
    server = ChaosServer(contexts)
    proxy = Proxy(("127.0.0.1", server.port))
    print(f"listening {proxy.port} {ca.ca_file}", flush=True)
    for line in sys.stdin:
        plan = Plan(json.loads(line))
        server.plan = plan
        print(f"ready {plan.cycle} {server.connections}", flush=True)
    # Threads may be inside a drip or a stall; nobody is left to serve.
    os._exit(0)


if __name__ == "__main__":
    main()
