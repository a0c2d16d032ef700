"""The service as its clients see it on the bus: its name and object (the interface has the
name's text), GetCounts through python3-dbus, and the PID of the name's owner."""

import dbus
import dbus.bus
import dbus.exceptions

NAME = "org.brevink.Quorvell"
PATH = "/org/brevink/Quorvell"


def get_counts(address: str) -> dict[str, int]:
    """The table that GetCounts answers on the bus at `address`."""
    connection = dbus.bus.BusConnection(address)
    try:
        counts = connection.get_object(NAME, PATH).GetCounts(dbus_interface=NAME)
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
