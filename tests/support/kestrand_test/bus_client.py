# SPDX-License-Identifier: GPL-3.0-or-later
"""The service as its clients see it on the bus: its name and object (the interface has the
name's text), GetCounts through python3-dbus, the PID of the name's owner, and a monitor that
sees the calls that others make and their replies."""

import json

import dbus
import dbus.bus
import dbus.exceptions

from kestrand_test.processes import Service, clean_env

NAME = "org.brevink.Quorvell"
PATH = "/org/brevink/Quorvell"

# How long a call waits for its reply (python-dbus would wait 25 s): the service answered every
# table of the tests within 0.01 s in the slowest run measured (2 cores running the normal and the
# sanitized suites and the soak at once). A call that queues behind more (the replies for a client
# that never reads) has its own deadline.
REPLY_SECONDS = 60.0


def get_counts(address: str, timeout: float = REPLY_SECONDS) -> dict[str, int]:
    """The table that GetCounts answers on the bus at `address` within `timeout` seconds."""
    connection = dbus.bus.BusConnection(address)
    try:
        counts = connection.get_object(NAME, PATH).GetCounts(dbus_interface=NAME, timeout=timeout)
        return {str(name): int(count) for name, count in counts.items()}
    finally:
        connection.close()


def owner_pid(address: str) -> int:
    """The PID of the owner of the service's name on the bus at `address`, 0 when nobody owns
    it (asking starts nothing)."""
    connection = dbus.bus.BusConnection(address)
    try:
        return int(connection.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                            "s", (NAME,)))
    except dbus.exceptions.DBusException as error:
        assert error.get_dbus_name() == "org.freedesktop.DBus.Error.NameHasNoOwner", error
        return 0
    finally:
        connection.close()


class BusMonitor:
    """Every message on the bus at `address` from now on, as `busctl monitor` sees them:
    `answered(member)` is the number of calls of `member` (to anyone) that have had their reply.
    Stopped at the end of a `with` block."""

    def __init__(self, address: str):
        self.busctl = Service(["busctl", f"--address={address}", "monitor", "--json=short"],
                              clean_env())
        try:
            # Once it says so, the bus sends it everything.
            self.busctl.wait_for_line("stderr", r"^Monitoring bus message stream\.$")
        except BaseException:
            self.busctl.stop()
            raise

    def answered(self, member: str) -> int:
        messages = [json.loads(line) for line in self.busctl.lines("stdout")
                    if line.startswith("{") and line.endswith("\n")]
        calls = {(message["sender"], message["cookie"]) for message in messages
                 if message["type"] == "method_call" and message.get("member") == member}
        return sum(1 for message in messages if message["type"] == "method_return" and
                   (message.get("destination"), message.get("reply_cookie")) in calls)

    def __enter__(self) -> "BusMonitor":
        return self

    def __exit__(self, *exc) -> None:
        self.busctl.stop()
