# SPDX-License-Identifier: GPL-3.0-or-later
"""The first commands after kestrand is installed: a private bus that starts the real kestrand by
D-Bus activation (its activation file, as installed), fed by the test's HTTPS server through its
CONNECT proxy. `counts` that has just started it waits for its first table instead of printing an
empty one, and says so on a terminal; a script can tell "no table yet" from "an empty table";
`watch` shows that it waits; `status` starts nothing."""

import os
import signal
import subprocess

import pytest

from kestrand_test.bus_client import NAME, owner_pid
from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.polling import poll_until
from kestrand_test.processes import clean_env, run
from kestrand_test.session_bus import SessionBus
from served_table import todays_lines
from terminal import Tmux

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

DATE = "Mon, 07 Mar 2022 10:00:00 GMT"
FINAL = real_feed("2022-03-07")


class Activating:
    """A private bus that starts kestrand on the first call to its name; `serve(body, stall)`
    queues the feed its first download gets (the head held back `stall` seconds). The started
    kestrand is ended (by its PID) with the bus."""

    def __init__(self, directory, ca, server, proxy):
        services = directory / "services"
        services.mkdir()
        (services / f"{NAME}.service").write_text(
            f"[D-BUS Service]\nName={NAME}\nExec={KESTRAND}\n")
        self.server = server
        # What the started kestrand gets: the bus's environment.
        env = clean_env(HTTPS_PROXY=proxy.url, SSL_CERT_FILE=str(ca.ca_file))
        self.bus = SessionBus(directory / "bus", service_dirs=[services], env=env)
        self.address = self.bus.address

    def serve(self, body: bytes, stall: float = 0) -> None:
        self.server.enqueue(Response(200, [("Last-Modified", DATE)], body,
                                     stall_before_head=stall))

    def env(self, **variables: str) -> dict[str, str]:
        return clean_env(DBUS_SESSION_BUS_ADDRESS=self.address, **variables)

    def activations(self) -> int:
        return sum("Activating service name='org.brevink.Quorvell'" in line
                   for line in self.bus.log.read_text().splitlines())

    def close(self) -> None:
        pid = owner_pid(self.address)
        if pid:
            os.kill(pid, signal.SIGTERM)
            poll_until(lambda: owner_pid(self.address) == 0, 10, "the started kestrand to end")
        self.bus.close()


@pytest.fixture
def activating(tmp_path, ca, server, proxy):
    bus = Activating(tmp_path, ca, server, proxy)
    try:
        yield bus
    finally:
        bus.close()


def test_counts_that_starts_kestrand_prints_its_first_table(activating):
    activating.serve(FINAL, stall=1)
    assert owner_pid(activating.address) == 0
    result = run([str(KESTRANDCTL), "counts"], activating.env())
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.encode() == todays_lines(counts_of(FINAL))
    assert owner_pid(activating.address) and activating.activations() == 1


@pytest.mark.parametrize("flags, printed", [([], ""), (["--json"], "{}\n")])
def test_an_empty_feed_is_an_empty_table(activating, flags, printed):
    # The feed of a campaign that has not begun: kestrand reads it and announces it, and the
    # table is empty, which is not "no table yet" (status 4).
    activating.serve(b"[]")
    result = run([str(KESTRANDCTL), "counts", *flags], activating.env())
    assert (result.returncode, result.stdout, result.stderr) == (0, printed, "")


def test_on_a_terminal_counts_says_it_waits_then_draws_the_chart_in_its_place(activating,
                                                                              tmp_path):
    activating.serve(FINAL, stall=3)
    argv = ["/bin/sh", "-c", '"$0" counts; printf "$ "', str(KESTRANDCTL)]
    with Tmux(tmp_path, argv, activating.env(TERM="tmux-256color"), 80, 24) as tmux:
        waiting = tmux.wait_for_screen(lambda s: s[0].startswith("kestrand has just started"),
                                       "the waiting line")
        print("\n".join(waiting))
        assert waiting[0] == ("kestrand has just started: its first download of the feed is on "
                              "its way…")
        chart = tmux.wait_for_screen(lambda s: s[-1] == "$", "the chart", timeout=30)
        assert tmux.exit_status() == 0
        assert tmux.history_size() == 0  # the waiting line gave its place to the chart
    print("\n".join(chart))
    assert chart[0].startswith(" #  CANDIDATE ") and chart[22].endswith("12 of 64 candidates")


def test_watch_that_starts_kestrand_says_it_waits_for_the_first_table(activating, tmp_path):
    activating.serve(feed_body("A", "A", "B"), stall=3)
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch"], activating.env(TERM="tmux-256color"), 80,
              12) as tmux:
        waiting = tmux.wait_for_screen(lambda s: s[0].startswith("No table yet"), "waiting")
        assert waiting[0].startswith("No table yet: kestrand has just started and is downloading "
                                     "the feed"), waiting[0]
        assert not any(waiting[1:])
        table = tmux.wait_for_screen(lambda s: s[0].startswith("Table read"), "the table",
                                     timeout=30)
        assert table[2].startswith(" 1  A ") or table[2].startswith("1  A "), table
        tmux.keys("q")
        assert tmux.exit_status() == 0


def test_status_starts_nothing(activating):
    result = subprocess.run([str(KESTRANDCTL), "status"], env=activating.env(),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert result.returncode == 3
    assert f"{NAME} has no owner; the first call starts kestrand" in result.stdout
    assert activating.activations() == 0 and owner_pid(activating.address) == 0
