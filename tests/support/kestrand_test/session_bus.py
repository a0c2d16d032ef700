# SPDX-License-Identifier: GPL-3.0-or-later
"""A private session bus: a dbus-daemon of our own that listens on a socket in a given folder. The
one place that knows how such a bus is configured: the session type, EXTERNAL authentication,
everything allowed, and no service files but those given, so that nothing installed on this
machine is ever activated.

Run as `python3 -m kestrand_test.session_bus DIR` (with tests/support on PYTHONPATH), it writes
the configuration into DIR and becomes that dbus-daemon, which prints its address on standard
output once it listens (scripts/demo).
"""

from __future__ import annotations

import os
import select
import subprocess
import sys
from pathlib import Path
from typing import Iterable, Optional
from xml.sax.saxutils import escape

from kestrand_test.processes import clean_env

# Bytes that a D-Bus address value may hold as they are; the others are written %XX.
_ADDRESS_SAFE = set(b"-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_/.\\*")


def escape_address_value(value: str) -> str:
    """`value` as a D-Bus address writes it (a path with commas, semicolons or spaces, say)."""
    return "".join(chr(b) if b in _ADDRESS_SAFE else f"%{b:02x}" for b in value.encode())


# The limits of a desktop's session bus (Debian's /usr/share/dbus-1/session.conf), far above the
# daemon's defaults (127 MiB queued per connection, 128 calls awaiting replies, 256 connections
# per user).
DESKTOP_LIMITS = {"max_incoming_bytes": 1000000000, "max_outgoing_bytes": 1000000000,
                  "max_message_size": 1000000000, "max_replies_per_connection": 50000,
                  "max_completed_connections": 100000, "max_incomplete_connections": 10000,
                  "max_connections_per_user": 100000}


def write_config(directory: Path, service_dirs: Iterable[Path | str] = (),
                 limits: Optional[dict[str, int]] = None) -> Path:
    """Writes DIRECTORY/bus.conf (making DIRECTORY if need be): a session bus listening on
    DIRECTORY/bus that activates only the services of `service_dirs`, with the daemon's default
    limits or `limits`. Returns its path."""
    directory.mkdir(parents=True, exist_ok=True)
    listen = "unix:path=" + escape_address_value(str(directory / "bus"))
    servicedirs = "".join(f"  <servicedir>{escape(str(path))}</servicedir>\n"
                          for path in service_dirs)
    servicedirs += "".join(f'  <limit name="{name}">{value}</limit>\n'
                           for name, value in (limits or {}).items())
    config = directory / "bus.conf"
    config.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
{servicedirs}  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    return config


def daemon_argv(config: Path, address_fd: int) -> list[str]:
    """The dbus-daemon of `config`, in the foreground, writing its address to `address_fd` once
    it listens."""
    return ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile", "--nosyslog",
            f"--print-address={address_fd}"]


class SessionBus:
    """A private session bus listening on DIRECTORY/bus; `address` is its address. The daemon
    runs with `limits` (its defaults when None) and `env` (clean_env() when None), which services
    it activates from `service_dirs` inherit; its output and theirs go to `log`,
    DIRECTORY/dbus-daemon.log (where it writes each activation it starts). Stopped (by its PID)
    by `close()` or at the end of a `with` block."""

    def __init__(self, directory: Path | str, service_dirs: Iterable[Path | str] = (),
                 env: Optional[dict[str, str]] = None, limits: Optional[dict[str, int]] = None):
        directory = Path(directory)
        config = write_config(directory, service_dirs, limits)
        self.log = directory / "dbus-daemon.log"
        address_in, address_out = os.pipe()
        try:
            with open(self.log, "wb") as log:
                self.process = subprocess.Popen(
                    daemon_argv(config, address_out), pass_fds=(address_out,),
                    env=clean_env() if env is None else env, stdin=subprocess.DEVNULL,
                    stdout=log, stderr=subprocess.STDOUT)
            os.close(address_out)
            address_out = -1
            self.address = self._read_address(address_in)
        finally:
            if address_out >= 0:
                os.close(address_out)
            os.close(address_in)

    def _read_address(self, fd: int) -> str:
        printed = b""
        while not printed.endswith(b"\n"):
            if not select.select([fd], [], [], 10)[0]:
                self.close()
                raise TimeoutError("dbus-daemon printed no address within 10 s")
            chunk = os.read(fd, 4096)
            if not chunk:
                self.close()
                raise RuntimeError("dbus-daemon did not start")
            printed += chunk
        return printed.decode().strip()

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)

    def __enter__(self) -> "SessionBus":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 -m kestrand_test.session_bus DIR")
    argv = daemon_argv(write_config(Path(sys.argv[1])), sys.stdout.fileno())
    os.execvp(argv[0], argv)
