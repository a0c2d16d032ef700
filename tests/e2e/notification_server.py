# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the desktop's notification server on a test's private bus.

Usage: notification_server.py BUS_ADDRESS [CAPABILITY...]

Owns org.freedesktop.Notifications and serves /org/freedesktop/Notifications: GetCapabilities
answers the capabilities given, GetServerInformation a fixed identity, Notify the id of the
notification (the one it replaces, else 1, 2, 3...). Every call is written on standard output as
one JSON line {"member": ..., "args": [...]}; "ready" is written once the name is owned. Runs
until it is ended by a signal.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64)):
        return int(value)
    return value


class Notifications(dbus.service.Object):
    def __init__(self, connection, capabilities):
        super().__init__(connection, "/org/freedesktop/Notifications")
        self.capabilities = capabilities
        self.last_id = 0

    def record(self, member, *args):
        print(json.dumps({"member": member, "args": plain(list(args))}, ensure_ascii=False),
              flush=True)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record("GetCapabilities")
        return self.capabilities

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self.record("GetServerInformation")
        return ("stand-in", "kestrand tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.record("Notify", app_name, replaces_id, app_icon, summary, body, actions, hints,
                    timeout)
        if replaces_id:
            return replaces_id
        self.last_id += 1
        return self.last_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.record("CloseNotification", notification_id)


def main():
    address, *capabilities = sys.argv[1:]
    connection = dbus.bus.BusConnection(address, mainloop=DBusGMainLoop())
    name = dbus.service.BusName(NAME, connection, do_not_queue=True)
    server = Notifications(connection, capabilities)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
