# SPDX-License-Identifier: GPL-3.0-or-later
"""A command run in a network namespace of its own, where the feed's host is on loopback and a
scripted HTTPS server answers on port 443: for the cases that connect directly (NO_PROXY), without
resolving any name outside the namespace.

Run as `python3 -m kestrand_test.netns serve ...`, it is the server that `run_in_netns` starts in the
namespace."""

from __future__ import annotations

import argparse
import dataclasses
import json
import shlex
import subprocess
import threading
from pathlib import Path
from typing import Optional

from kestrand_test.ca import TestCA, server_context_from_files
from kestrand_test.feeds import FEED_HOST
from kestrand_test.https_server import HttpServer, Response
from kestrand_test.paths import PYTHON, SUPPORT_DIR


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
    serve = ["env", f"PYTHONPATH={SUPPORT_DIR}", PYTHON, "-m", "kestrand_test.netns", "serve",
             "--port", "443", "--cert", str(chain), "--key", str(key), "--script", str(script),
             "--record", str(record), "--ready", str(ready)]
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
