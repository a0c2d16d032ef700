"""The service as its clients see it on the bus: its name and object (the interface has the
name's text), and GetCounts through python3-dbus."""

import dbus
import dbus.bus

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
