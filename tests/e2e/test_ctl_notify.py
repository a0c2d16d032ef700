# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl watch --notify: desktop notifications sent to a stand-in of the notification server
on the test's private bus, while the real kestrand serves the real feeds of 2022."""

import json
import signal
from pathlib import Path

import pytest

from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.paths import KESTRAND, KESTRANDCTL, PYTHON
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service
from served_table import ServedTable

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

SERVER = Path(__file__).resolve().parent / "notification_server.py"
AWAY_AND_BACK = ["kestrandctl watch: kestrand left the session bus\n",
                 "kestrandctl watch: kestrand is back on the session bus\n"]


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


def notify_calls(stand_in: Service) -> list:
    calls = [json.loads(line) for line in stand_in.lines("stdout") if line.startswith("{")]
    return [call["args"] for call in calls if call["member"] == "Notify"]


def with_record(body: bytes, candidate: str) -> bytes:
    """`body` with one more sponsorship for `candidate`."""
    records = json.loads(body.decode("utf-8-sig"))
    records.append(dict(records[0], Candidat=candidate))
    return json.dumps(records, ensure_ascii=False).encode()


# The desktop lists the notifications under the window's desktop entry.
HINTS = {"desktop-entry": "org.brevink.Kestrand"}


def test_notifies_the_largest_gains_and_each_candidate_that_reaches_500(table, bus):
    march_3, march_7 = real_feed("2022-03-03"), real_feed("2022-03-07")
    table.serve(march_3)
    env = table.ctl_env()
    with Service([PYTHON, str(SERVER), bus.address, "body", "body-markup"], env) as stand_in:
        stand_in.wait_for_line("stdout", r"^ready$")
        with Service([str(KESTRANDCTL), "watch", "--notify"], env) as watch:
            watch.wait_for_line("stdout", r"^$")  # the first table: nothing to notify
            table.serve(march_7)
            watch.wait_for_line("stdout", r"^$", count=2, timeout=30)
            calls = poll_until(lambda: len(notify_calls(stand_in)) >= 2 and notify_calls(stand_in),
                               10, "two notifications")
            # Between the publications of 3 and 7 March 2022: 676 more sponsorships, and Philippe
            # Poutou passes 500 (439 then 596).
            gains = {name: count - counts_of(march_3).get(name, 0)
                     for name, count in counts_of(march_7).items()}
            assert sum(gains.values()) == 676
            assert calls == [
                ["Kestrand", 0, "kestrand", "Sponsorships: +676",
                 "POUTOU Philippe +157\nMACRON Emmanuel +124\nPÉCRESSE Valérie +80\n"
                 "HIDALGO Anne +53\nMÉLENCHON Jean-Luc +33\n"
                 f"and {sum(1 for g in gains.values() if g) - 5} more", [], HINTS, -1],
                ["Kestrand", 0, "kestrand", "Sponsorships: POUTOU Philippe reached 500",
                 "596 sponsorships (+157)", [], HINTS, -1],
            ]

            # The next summary of gains replaces the one the server showed; a name is markup-safe
            # for a server that reads bodies as markup.
            table.serve(with_record(with_record(march_7, "HIDALGO Anne"), "<b>Dupont & Fils</b>"))
            calls = poll_until(lambda: len(notify_calls(stand_in)) >= 3 and notify_calls(stand_in),
                               30, "a third notification")
            assert calls[2] == ["Kestrand", 1, "kestrand", "Sponsorships: +2",
                                "&lt;b&gt;Dupont &amp; Fils&lt;/b&gt; +1\nHIDALGO Anne +1",
                                [], HINTS, -1]
            watch.process.send_signal(signal.SIGINT)
            assert watch.wait(10) == 0
            # Each feed served restarts the service, and the watch follows it.
            assert watch.lines("stderr") == AWAY_AND_BACK * 2
    assert len(notify_calls(stand_in)) == 3


def test_without_a_notification_server_one_warning_then_the_watch_goes_on(table):
    table.serve(feed_body("A", "A", "B"))
    with Service([str(KESTRANDCTL), "watch", "--notify"], table.ctl_env()) as watch:
        watch.wait_for_line("stdout", r"^$")
        table.serve(feed_body("A", "A", "A", "B"))
        watch.wait_for_line("stdout", r"^$", count=2, timeout=30)
        table.serve(feed_body("A", "A", "A", "B", "B"))
        watch.wait_for_line("stdout", r"^$", count=3, timeout=30)
        watch.process.send_signal(signal.SIGINT)
        assert watch.wait(10) == 0
    assert watch.lines("stdout") == ["2\tA\n", "1\tB\n", "\n", "3\tA\n", "1\tB\n", "\n",
                                     "3\tA\n", "2\tB\n", "\n"]
    warning, *rest = watch.lines("stderr")
    assert rest == AWAY_AND_BACK * 2
    assert warning.startswith("kestrandctl watch: no desktop notifications: ")
    assert "org.freedesktop.Notifications" in warning
