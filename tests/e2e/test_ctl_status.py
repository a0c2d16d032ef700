# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl status where there is no systemd user manager and no journal (a private bus, the
journals hidden): who owns the name and since when, and one line for each thing that cannot be
known. Under a user manager with its journal: tests/session."""

import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from kestrand_test.bus_client import NAME
from kestrand_test.feeds import feed_body
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.processes import clean_env
from kestrand_test.session_bus import SessionBus
from served_table import ServedTable

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

JOURNALS = ["/run/log/journal", "/var/log/journal"]
NO_MANAGER = "cannot be known: no systemd user manager on the session bus"
# The journals hidden, no journal file is left on the machine: nothing to read, whoever asks.
NO_JOURNAL = "cannot be known: no journal on this machine"


def status(env: dict[str, str], hide_journals: bool = True) -> subprocess.CompletedProcess:
    """`kestrandctl status`, in a mount namespace where the journals are empty folders."""
    argv = [str(KESTRANDCTL), "status"]
    if hide_journals:
        if os.geteuid() != 0:
            pytest.skip("hiding the journals takes a mount namespace (root)")
        mounts = "".join(f"[ -d {folder} ] && mount -t tmpfs tmpfs {folder}; "
                         for folder in JOURNALS)
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'{mounts}exec "$@"', "sh", *argv]
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)


def fields(stdout: str) -> tuple[str, dict[str, str]]:
    first, *rest = stdout.splitlines()
    return first, dict(re.match(r"^ *([^:]+): (.*)$", line).groups() for line in rest)


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


def test_a_running_service_is_named_with_its_pid_and_start(table):
    table.serve(feed_body("A"))
    result = status(table.ctl_env())
    assert (result.returncode, result.stderr) == (0, "")
    first, said = fields(result.stdout)
    assert first == "kestrand is running."
    pid = table.service.process.pid
    match = re.match(rf"^{re.escape(NAME)} is owned by PID {pid}, running since "
                     r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$", said["Session bus"])
    assert match, said
    started = time.mktime(time.strptime(match[1], "%Y-%m-%d %H:%M:%S"))
    assert abs(started - time.time()) < 120
    assert said == {"Session bus": said["Session bus"], "systemd unit": NO_MANAGER,
                    "Last update": NO_JOURNAL, "Last failure": NO_JOURNAL}
    # The labels stand in one column.
    assert len({line.index(": ") for line in result.stdout.splitlines()[1:]}) == 1


def test_no_service_is_status_3_and_nothing_is_started(tmp_path):
    # A bus that can start kestrand (its activation file), and one that cannot.
    services = tmp_path / "services"
    services.mkdir()
    (services / f"{NAME}.service").write_text(f"[D-BUS Service]\nName={NAME}\nExec={KESTRAND}\n")
    for service_dirs, says in [([], f"{NAME} has no owner, and this bus cannot start kestrand"),
                               ([services], f"{NAME} has no owner; the first call starts "
                                            "kestrand (D-Bus activation)")]:
        with SessionBus(tmp_path / f"bus{len(service_dirs)}", service_dirs=service_dirs) as bus:
            env = clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address)
            result = status(env)
            assert (result.returncode, result.stderr) == (3, "")
            first, said = fields(result.stdout)
            assert first == "kestrand is not running."
            assert said == {"Session bus": says, "systemd unit": NO_MANAGER,
                            "Last update": NO_JOURNAL, "Last failure": NO_JOURNAL}
            # Looking started nothing.
            again = status(env)
            assert again.returncode == 3 and again.stdout == result.stdout


def activations(bus) -> list[str]:
    """What the bus started so far, from its log."""
    return [line for line in bus.log.read_text().splitlines() if "Activating" in line]


def test_a_user_manager_that_cannot_start_is_not_started(tmp_path):
    # The activation file of systemd's package without a user manager behind it (a container's
    # bus, a private one): nothing tries to start it, and the line says there is none.
    services = tmp_path / "services"
    services.mkdir()
    (services / "org.freedesktop.systemd1.service").write_text(
        "[D-BUS Service]\nName=org.freedesktop.systemd1\nExec=/bin/false\n")
    (services / f"{NAME}.service").write_text(f"[D-BUS Service]\nName={NAME}\nExec=/bin/false\n")
    with SessionBus(tmp_path / "bus", service_dirs=[services]) as bus:
        result = status(clean_env(DBUS_SESSION_BUS_ADDRESS=bus.address))
        assert (result.returncode, result.stderr) == (3, "")
        assert fields(result.stdout)[1]["systemd unit"] == NO_MANAGER
        assert activations(bus) == []


@pytest.mark.parametrize("variables, origin", [
    ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
     "unix:path=/nonexistent/bus (DBUS_SESSION_BUS_ADDRESS)"),
    ({"XDG_RUNTIME_DIR": "/nonexistent"},
     "unix:path=/nonexistent/bus (XDG_RUNTIME_DIR; DBUS_SESSION_BUS_ADDRESS is not set)"),
    ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/\x1b[2J"},
     "unix:path=/nonexistent/\\x1b[2J (DBUS_SESSION_BUS_ADDRESS)"),
])
def test_without_a_bus_it_fails_in_one_line_that_names_the_address(variables, origin):
    result = status(clean_env(**variables), hide_journals=False)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == \
        f"kestrandctl status: cannot use the session bus at {origin}: No such file or directory\n"
