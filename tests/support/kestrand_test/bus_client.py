"""The service as its clients see it on the bus: its name and object (the interface has the
name's text), and GetCounts through python3-dbus."""

import dbus
import dbus.bus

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
