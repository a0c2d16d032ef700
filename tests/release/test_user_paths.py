# SPDX-License-Identifier: GPL-3.0-or-later
"""The README's commands as a new user runs them, on the release build in build-release/ that they
make: scripts/run on a machine without a session bus, reached through the address it prints, and
scripts/demo from start to end. scripts/test runs this after scripts/build-release."""

import os
import re
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

from kestrand_test.paths import SOURCE_DIR
from kestrand_test.reaper import Subreaper

GET_COUNTS = ["org.brevink.Quorvell", "/org/brevink/Quorvell", "org.brevink.Quorvell", "GetCounts"]


@pytest.fixture
def reaper():
    """Makes this process the subreaper of whatever the test starts; afterwards returns the
    processes left behind, and ends them."""
    with Subreaper() as subreaper:
        yield subreaper.left


def user_env(home: Path) -> dict[str, str]:
    """A login without a desktop: no session bus, no user manager."""
    runtime = home / "runtime"
    runtime.mkdir(mode=0o700)
    return {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8", "HOME": str(home), "TMPDIR": str(home),
            "XDG_RUNTIME_DIR": str(runtime)}


def read_until(process: subprocess.Popen, pattern: str, seconds: float) -> tuple[re.Match, str]:
    seen = ""
    deadline = time.monotonic() + seconds
    fd = process.stderr.fileno()
    while True:
        if match := re.search(pattern, seen, re.M):
            return match, seen
        left = deadline - time.monotonic()
        assert left > 0 and process.poll() is None, f"scripts/run said:\n{seen}"
        if select.select([fd], [], [], min(left, 1))[0]:
            chunk = os.read(fd, 65536).decode(errors="replace")
            assert chunk, f"scripts/run closed its stderr:\n{seen}"
            seen += chunk


def test_run_without_a_session_bus_serves_the_table_on_the_bus_it_prints(tmp_path, reaper):
    # A network namespace of its own: the service's download must not reach for a real host.
    # Ctrl-C reaches a terminal's foreground job with SIGINT's default action, even when the
    # tests run in the background of a shell, which starts them with SIGINT ignored.
    run = subprocess.Popen(["unshare", "--net", str(SOURCE_DIR / "scripts/run")],
                           env=user_env(tmp_path), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        match, said = read_until(run, r"^\s*export DBUS_SESSION_BUS_ADDRESS='([^']+)'$", 600)
        address = match.group(1)
        assert "no session bus here" in said
        # The bus may listen on an abstract socket, which belongs to the namespace.
        call = ["nsenter", f"--net=/proc/{run.pid}/ns/net", "busctl", f"--address={address}",
                "call", *GET_COUNTS]
        deadline = time.monotonic() + 30
        while True:
            answer = subprocess.run(call, capture_output=True, text=True, timeout=30)
            if answer.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        assert answer.returncode == 0, answer.stderr
        assert answer.stdout.startswith("a{su} "), answer.stdout
    finally:
        # Ctrl-C, as the README says: the terminal sends SIGINT to the whole foreground group.
        os.killpg(run.pid, signal.SIGINT)
        try:
            run.wait(timeout=30)
        finally:
            run.stdout.close()
            run.stderr.close()
    deadline = time.monotonic() + 10
    while reaper() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert reaper() == [], "scripts/run left processes behind after Ctrl-C"
    # Nor the private bus's socket, nor a folder of its own.
    socket = re.fullmatch(r"unix:path=([^,]+),.*", address)
    assert socket, address
    assert not os.path.lexists(socket.group(1)), "scripts/run left its bus's socket behind"
    assert list(tmp_path.glob("kestrand-run.*")) == []


def test_demo_builds_and_shows_the_final_table(tmp_path, reaper):
    completed = subprocess.run([str(SOURCE_DIR / "scripts/demo")], env=user_env(tmp_path),
                               capture_output=True, text=True, stdin=subprocess.DEVNULL,
                               timeout=900)
    out = completed.stdout
    assert completed.returncode == 0, f"stdout:\n{out}\nstderr:\n{completed.stderr}"
    assert reaper() == [], "the demo left processes behind"
    table = re.findall(r"^(\d+)\t(.+)$", out, re.M)
    assert len(table) == 64 and sum(int(count) for count, _ in table) == 13427
