# SPDX-License-Identifier: GPL-3.0-or-later
"""A stranger on a test's private bus: any process may own a name that nobody owns, or send a
signal that looks like the service's. It plays one part, given by its arguments:

- `counts-error TEXT`: owns org.brevink.Quorvell; GetCounts answers the error
  org.example.Stranger.Error with TEXT.
- `systemd TEXT`: owns org.freedesktop.systemd1, as where no user manager runs; every property of
  the unit kestrand.service is TEXT (a string) or 0 (a number).
- `notifications-error TEXT`: owns org.freedesktop.Notifications; every call answers the error
  org.example.Stranger.Error with TEXT.
- `signal`: owns nothing; each line "emit" on standard input sends CountsUpdated from the
  service's object path and interface.
- `fickle`: owns org.brevink.Quorvell; GetCounts answers {"A": 2}; each line "leave" on standard
  input sends CountsUpdated and gives the name up at once, before anyone can read the table: a
  GetCounts that reaches it all the same (sent before the bus had the name given up) fails.

Usage: stranger.py BUS_ADDRESS PART [TEXT]. It writes "ready" on standard output once it plays
its part, and "done" after each line it handled, once the bus has what it sent (a call to the bus
after it: the bus handles one connection's messages in order). Runs until it is ended by a signal.
"""

import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.brevink.Quorvell"
SERVICE_PATH = "/org/brevink/Quorvell"
MANAGER = "org.freedesktop.systemd1"
UNIT_PATH = "/org/freedesktop/systemd1/unit/kestrand_2eservice"
NOTIFICATIONS = "org.freedesktop.Notifications"
PROPERTIES = "org.freedesktop.DBus.Properties"


class StrangerError(dbus.DBusException):
    _dbus_error_name = "org.example.Stranger.Error"


class Counts(dbus.service.Object):
    def __init__(self, connection, text):
        super().__init__(connection, SERVICE_PATH)
        self.text = text
        self.gone = False  # the name was given up: a call that still comes fails

    @dbus.service.method(SERVICE, in_signature="", out_signature="a{su}")
    def GetCounts(self):
        if self.text is not None:
            raise StrangerError(self.text)
        if self.gone:
            raise StrangerError("gone")
        return dbus.Dictionary({"A": dbus.UInt32(2)}, signature="su")

    @dbus.service.signal(SERVICE, signature="")
    def CountsUpdated(self):
        pass


class Unit(dbus.service.Object):
    NUMBERS = {"MainPID": dbus.UInt32(0), "ActiveEnterTimestamp": dbus.UInt64(0),
               "ActiveExitTimestamp": dbus.UInt64(0), "InactiveEnterTimestamp": dbus.UInt64(0),
               "InactiveExitTimestamp": dbus.UInt64(0)}

    def __init__(self, connection, text):
        super().__init__(connection, UNIT_PATH)
        self.text = text

    def value(self, name):
        return self.NUMBERS.get(name, dbus.String(self.text))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.value(name)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        names = ["LoadState", "ActiveState", "SubState", "Result", *self.NUMBERS]
        return dbus.Dictionary({name: self.value(name) for name in names}, signature="sv")


class Notifications(dbus.service.Object):
    def __init__(self, connection, text):
        super().__init__(connection, "/org/freedesktop/Notifications")
        self.text = text

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        raise StrangerError(self.text)

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        raise StrangerError(self.text)


def main():
    address, part, *rest = sys.argv[1:]
    text = rest[0] if rest else None
    connection = dbus.bus.BusConnection(address, mainloop=DBusGMainLoop())
    kept = []
    if part == "counts-error":
        kept += [dbus.service.BusName(SERVICE, connection, do_not_queue=True),
                 Counts(connection, text)]
    elif part == "systemd":
        kept += [dbus.service.BusName(MANAGER, connection, do_not_queue=True),
                 Unit(connection, text)]
    elif part == "notifications-error":
        kept += [dbus.service.BusName(NOTIFICATIONS, connection, do_not_queue=True),
                 Notifications(connection, text)]
    elif part in ("signal", "fickle"):
        counts = Counts(connection, None)
        kept.append(counts)
        if part == "fickle":
            connection.request_name(SERVICE, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

        def handle(line):
            if line == "emit" or line == "leave":
                counts.CountsUpdated()
            if line == "leave":
                counts.gone = True
                connection.release_name(SERVICE)
            connection.get_unique_name()  # the bus has what was sent before the next line
            connection.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId", "", ())
            print("done", flush=True)

        def read_lines():
            for line in sys.stdin:
                GLib.idle_add(handle, line.strip())

        threading.Thread(target=read_lines, daemon=True).start()
    else:
        sys.exit(f"unknown part {part!r}")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del kept


if __name__ == "__main__":
    main()
