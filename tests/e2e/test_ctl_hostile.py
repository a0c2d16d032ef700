# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl against hostile input: endless files and streams, and a stranger on the bus (any
process may own a name that nobody owns, or send a signal that looks like the service's). Memory
stays bounded, nothing a peer says reaches the terminal raw, and a stranger's signal changes
nothing."""

import os
import signal
import subprocess
from pathlib import Path

import pytest

from kestrand_test.feeds import feed_body
from kestrand_test.paths import KESTRAND, KESTRANDCTL, PYTHON
from kestrand_test.processes import Service, clean_env
from served_table import (RESTART_LINES, RESTART_TABLES, ServedTable,
                          watch_across_a_restart)
from terminal import run_on_pty

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

STRANGER = Path(__file__).resolve().parent / "stranger.py"
# What a stranger would have a terminal do: set its title, ring, clear the screen.
HOSTILE = "\x1b]0;PWNED\x07\x1b[2J\x9b31mgone"
HOSTILE_SHOWN = "\\x1b]0;PWNED\\x07\\x1b[2J\\u{009b}31mgone"
TOO_LARGE = "larger than 64 MiB, more than kestrand would read"
SANITIZED = os.environ.get("KESTRAND_SANITIZED") == "1"


def bounded(argv: list[str]) -> list[str]:
    """`argv` under a 1 GiB address space, which a build that reads without end exhausts fast (a
    sanitized build reserves more than that for itself)."""
    return argv if SANITIZED else ["prlimit", "--as=1073741824", "--", *argv]


@pytest.mark.parametrize("command", ["parse", "qualify"])
def test_an_endless_file_is_refused_at_64_mib_in_one_line(command):
    result = subprocess.run(bounded([str(KESTRANDCTL), command, "/dev/zero"]), env=clean_env(),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"kestrandctl {command}: /dev/zero: {TOO_LARGE}\n"


def test_an_endless_stream_on_standard_input_is_refused_at_64_mib():
    source = subprocess.Popen(["yes", "[" * 64], stdout=subprocess.PIPE)
    try:
        result = subprocess.run(bounded([str(KESTRANDCTL), "parse", "-"]), env=clean_env(),
                                stdin=source.stdout, capture_output=True, timeout=120)
    finally:
        source.stdout.close()
        source.kill()
        source.wait(10)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"kestrandctl parse: standard input: {TOO_LARGE}\n"


def test_a_file_over_64_mib_is_refused_before_it_is_read(tmp_path):
    huge = tmp_path / "huge.json"
    with open(huge, "wb") as file:
        file.truncate((64 << 20) + 1)  # sparse: nothing to write, nothing to read
    result = subprocess.run(bounded([str(KESTRANDCTL), "parse", str(huge)]), env=clean_env(),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert (result.returncode, result.stderr.decode()) == (
        1, f"kestrandctl parse: {huge}: {TOO_LARGE}\n")


def stranger(bus, part: str, *args: str) -> Service:
    peer = Service([PYTHON, str(STRANGER), bus.address, part, *args], clean_env(),
                   stdin=subprocess.PIPE)
    peer.wait_for_line("stdout", r"^ready$")
    return peer


def tell(peer: Service, line: str, count: int) -> None:
    """Has the stranger handle `line`, its `count`th, and waits until the bus has what it sent."""
    peer.process.stdin.write(line.encode() + b"\n")
    peer.process.stdin.flush()
    peer.wait_for_line("stdout", r"^done$", count=count)


def assert_escaped(stderr: bytes, line: str) -> None:
    for raw in (b"\x1b", b"\x07", "\x9b".encode()):
        assert raw not in stderr, stderr
    assert stderr.decode() == line


def test_an_option_is_echoed_escaped_in_a_usage_error():
    result = subprocess.run([str(KESTRANDCTL), "counts", "--\x1b]0;X\x07"], env=clean_env(),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    assert (result.returncode, result.stdout) == (2, b"")
    assert_escaped(result.stderr, "kestrandctl counts: unrecognized option '--\\x1b]0;X\\x07'\n"
                                  "Try 'kestrandctl counts --help'.\n")


def test_a_strangers_user_manager_is_shown_escaped(bus):
    with stranger(bus, "systemd", HOSTILE):
        result = subprocess.run([str(KESTRANDCTL), "status"],
                                env=clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert result.returncode == 3
    for raw in (b"\x1b", b"\x07", "\x9b".encode()):
        assert raw not in result.stdout
    unit = [line for line in result.stdout.decode().splitlines() if "systemd unit:" in line]
    assert unit == [f"systemd unit: kestrand.service is {HOSTILE_SHOWN} ({HOSTILE_SHOWN})"]


def test_a_strangers_error_text_is_shown_escaped(bus):
    with stranger(bus, "counts-error", HOSTILE):
        env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address, TERM="xterm-256color")
        status, written, stderr = run_on_pty([str(KESTRANDCTL), "counts"], env, 80)
    assert (status, written) == (1, b"")
    assert_escaped(stderr, f"kestrandctl counts: kestrand refused to give its table: "
                           f"{HOSTILE_SHOWN}\n")


def test_a_strangers_notification_server_is_shown_escaped(table, bus):
    table.serve(feed_body("A"))
    with stranger(bus, "notifications-error", HOSTILE):
        with Service([str(KESTRANDCTL), "watch", "--notify"], table.ctl_env()) as watch:
            watch.wait_for_line("stdout", r"^$")
            watch.wait_for_line("stderr", "notification")
            watch.process.send_signal(signal.SIGINT)
            assert watch.wait(10) == 0
    assert_escaped(watch.text("stderr").encode(),
                   "kestrandctl watch: no desktop notifications: the notification server refused: "
                   f"{HOSTILE_SHOWN}\n")


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


def test_a_strangers_counts_updated_changes_nothing(table, bus):
    with stranger(bus, "signal") as peer:
        # While kestrand runs: not an update; while it is away: the old table stays, and so does
        # the watch.
        watch = watch_across_a_restart(table, while_running=lambda: tell(peer, "emit", 1),
                                       while_away=lambda: tell(peer, "emit", 2))
    assert watch.lines("stderr") == RESTART_LINES
    assert watch.lines("stdout") == RESTART_TABLES


def test_a_read_that_fails_as_the_owner_leaves_keeps_the_old_table(table, bus):
    with stranger(bus, "fickle") as peer:
        with Service([str(KESTRANDCTL), "watch"], table.ctl_env()) as watch:
            watch.wait_for_line("stdout", r"^$")
            # CountsUpdated from the owner, which leaves before the watch can read the table.
            tell(peer, "leave", 1)
            watch.wait_for_line("stderr", "left")
            table.serve(feed_body("B"))
            watch.wait_for_line("stdout", r"^$", count=2, timeout=30)
            watch.process.send_signal(signal.SIGINT)
            assert watch.wait(10) == 0
    # A read that reached the owner before the bus had its name given up fails, and says so;
    # one that came after finds nobody, which the departure tells.
    refused = "kestrandctl watch: kestrand refused to give its table: gone\n"
    assert [line for line in watch.lines("stderr") if line != refused] == [
        "kestrandctl watch: kestrand left the session bus\n",
        "kestrandctl watch: kestrand is back on the session bus\n"]
    assert watch.lines("stdout") == ["2\tA\n", "\n", "1\tB\n", "\n"]
