# SPDX-License-Identifier: GPL-3.0-or-later
"""The real kestrand on a private session bus: name ownership and its failures, the address rules,
CountsUpdated followed by GetCounts with the counts of the real final feed, and kestrandctl's
counts and watch against the running service."""

import json
import signal

import dbus
import dbus.mainloop.glib
import pytest
from gi.repository import GLib

from kestrand_test.bus_client import NAME, PATH, get_counts
from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service, clean_env, run
from kestrand_test.session_bus import SessionBus

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"
NOWHERE = "http://127.0.0.1:9"  # a proxy that refuses: the fetch fails and retries in 60 s
FINAL_FEED = real_feed()


def name_owner(address: str):
    connection = dbus.bus.BusConnection(address)
    try:
        if not connection.name_has_owner(NAME):
            return None
        return str(connection.get_name_owner(NAME))
    finally:
        connection.close()


def start_service(env: dict) -> Service:
    return Service([str(KESTRAND)], env)


def wait_for_owner(address: str, service: Service) -> str:
    def owned():
        if service.process.poll() is not None:
            raise AssertionError(f"kestrand ended: {service.text('stderr')!r}")
        return name_owner(address)
    return poll_until(owned, 20, "kestrand to own its name")


def test_second_instance_exits_101_with_name_taken_while_the_first_keeps_serving(bus):
    env = clean_env(HTTPS_PROXY=NOWHERE, DBUS_SESSION_BUS_ADDRESS=bus.address)
    with start_service(env) as first:
        owner = wait_for_owner(bus.address, first)
        with start_service(env) as second:
            assert second.wait(20) == 101
            assert second.lines("stderr") == ["Error occured on dbus, terminating: NameTaken\n"]
            assert second.lines("stdout") == []
        assert first.process.poll() is None
        assert name_owner(bus.address) == owner
        assert get_counts(bus.address) == {}


@pytest.mark.parametrize("address", ["unix:path", "nonsense", "unix:path=/tmp/x%zz", "",
                                     "launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET"])
def test_unusable_address_exits_101_before_connecting(address):
    with start_service(clean_env(HTTPS_PROXY=NOWHERE, DBUS_SESSION_BUS_ADDRESS=address)) as service:
        assert service.wait(20) == 101
        [line] = service.lines("stderr")
        assert line.startswith("Failed to connect to dbus session bus, aborting: ")
        assert service.lines("stdout") == []


def test_missing_socket_exits_101_with_the_bus_error(tmp_path):
    address = f"unix:path={tmp_path}/no-bus-here"
    with start_service(clean_env(HTTPS_PROXY=NOWHERE, DBUS_SESSION_BUS_ADDRESS=address)) as service:
        assert service.wait(20) == 101
        assert service.lines("stderr") == [
            "Error occured on dbus, terminating: No such file or directory\n"]


def test_connects_through_xdg_runtime_dir_with_address_special_characters(tmp_path):
    runtime_dir = tmp_path / "run,user;1%2c x"
    with SessionBus(runtime_dir) as bus:  # listens on $XDG_RUNTIME_DIR/bus
        env = clean_env(HTTPS_PROXY=NOWHERE, XDG_RUNTIME_DIR=str(runtime_dir))
        with start_service(env) as service:
            wait_for_owner(bus.address, service)


def test_counts_updated_is_broadcast_and_get_counts_then_returns_the_real_counts(
        ca, server, proxy, bus):
    loop = GLib.MainLoop()
    listener = dbus.bus.BusConnection(bus.address,
                                      mainloop=dbus.mainloop.glib.DBusGMainLoop())
    received = []

    def on_counts_updated(*args, message=None):
        received.append({"args": args, "sender": message.get_sender(),
                         "destination": message.get_destination(),
                         "path": message.get_path(), "interface": message.get_interface(),
                         "member": message.get_member(), "signature": message.get_signature(),
                         "counts": get_counts(bus.address)})
        loop.quit()

    listener.add_signal_receiver(on_counts_updated, signal_name="CountsUpdated",
                                 dbus_interface=NAME, path=PATH, message_keyword="message")
    server.enqueue(Response(200, [("Last-Modified", DATE), ("Content-Type", "application/json")],
                            FINAL_FEED))
    env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                    DBUS_SESSION_BUS_ADDRESS=bus.address)
    try:
        with start_service(env) as service:
            # The signal came within 0.3 s, sanitized, on 2 cores running the other suites.
            GLib.timeout_add_seconds(30, loop.quit)
            loop.run()
            assert received, f"no CountsUpdated; stderr={service.text('stderr')!r}"
            [signal_seen] = received
            assert signal_seen["sender"] == name_owner(bus.address)
            assert signal_seen["destination"] is None
            assert (signal_seen["path"], signal_seen["interface"], signal_seen["member"]) == (
                PATH, NAME, "CountsUpdated")
            assert signal_seen["args"] == () and signal_seen["signature"] in ("", None)
            assert signal_seen["counts"] == counts_of(FINAL_FEED)
            assert service.lines("stdout") == ["Updated !\n"]

            expected = sorted(counts_of(FINAL_FEED).items(),
                              key=lambda item: (-item[1], item[0].encode()))
            ctl_env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address)
            table = run([str(KESTRANDCTL), "counts"], ctl_env)
            assert (table.returncode, table.stderr) == (0, "")
            assert table.stdout == "".join(f"{count}\t{name}\n" for name, count in expected)
            as_json = run([str(KESTRANDCTL), "counts", "--json"], ctl_env)
            assert as_json.returncode == 0
            assert list(json.loads(as_json.stdout).items()) == expected
    finally:
        listener.close()


WATCH_FORMS = {
    # flag: (the line that ends the first table, every line written). The service has no table
    # before its first download: the empty one it serves meanwhile is not written.
    "--json": (r"^\{\"A", ['{"A": 2, "B": 1}\n']),
    # Text tables end with an empty line.
    "text": (r"^1\tB$", ["2\tA\n", "1\tB\n", "\n"]),
}


@pytest.mark.parametrize("form", WATCH_FORMS)
def test_ctl_watch_prints_the_first_table_once_the_service_has_it(ca, server, proxy, bus, form):
    # The feed arrives a few seconds after the request, once watch has subscribed.
    server.enqueue(Response(200, [("Last-Modified", DATE)], feed_body("A", "B", "A"),
                            stall_before_head=4))
    env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file),
                    DBUS_SESSION_BUS_ADDRESS=bus.address)
    with start_service(env) as service:
        wait_for_owner(bus.address, service)
        ctl_env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address)
        last_line, expected = WATCH_FORMS[form]
        flags = ["--json"] if form == "--json" else []
        with Service([str(KESTRANDCTL), "watch", *flags], ctl_env) as watch:
            watch.wait_for_line("stdout", last_line, timeout=30)
            if form == "text":
                watch.wait_for_line("stdout", r"^$")
            assert watch.lines("stdout") == expected
            watch.process.send_signal(signal.SIGINT)
            assert watch.wait(10) == 0
            assert watch.lines("stderr") == []


def test_ctl_reports_a_service_that_is_not_running(bus):
    env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address)
    for command in ("counts", "watch"):
        result = run([str(KESTRANDCTL), command], env)
        assert result.returncode == 1
        assert result.stderr == f"kestrandctl {command}: kestrand is not running on the session bus\n"
        assert result.stdout == ""


@pytest.mark.parametrize("program, says", [
    ("/nonexistent/kestrand", f"Failed to execute program {NAME}: No such file or directory"),
    ("/bin/false", f"Process {NAME} exited with status 1"),
])
def test_ctl_says_that_an_installed_service_could_not_be_started(tmp_path, program, says):
    # The activation file is there, what it runs fails: the bus's text comes after a sentence.
    services = tmp_path / "services"
    services.mkdir()
    (services / f"{NAME}.service").write_text(f"[D-BUS Service]\nName={NAME}\nExec={program}\n")
    with SessionBus(tmp_path / "bus", service_dirs=[services]) as bus:
        env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address)
        for command in ("counts", "watch"):
            result = run([str(KESTRANDCTL), command], env)
            assert (result.returncode, result.stdout) == (1, "")
            assert result.stderr == (f"kestrandctl {command}: kestrand is installed but could not be "
                                     f"started: {says}\n")
