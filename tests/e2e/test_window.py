# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrand-gtk as a person sees it, on a headless desktop (Xvfb, one font, a private session bus
that activates kestrand and the accessibility bus), read from outside through AT-SPI: the live
table of the real final feed, its updates, kestrand leaving and coming back, the search, hostile
names, French, the errors a person can read, and saved feeds."""

import json
import re
import subprocess
import time
from pathlib import Path

import pytest

from kestrand_test.desktop import SKIP_REASON, Desktop
from kestrand_test.feeds import FEEDS_DIR, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.installed import french_locale, install_build
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.polling import poll_until
from kestrand_test.reaper import Subreaper
from served_table import ServedTable
from window import KESTRAND_GTK, Window

pytestmark = [
    pytest.mark.skipif(SKIP_REASON is not None, reason=SKIP_REASON or ""),
    pytest.mark.skipif(not KESTRAND_GTK.exists(), reason="kestrand-gtk is not built"),
]

FINAL = real_feed("2022-03-07")
HEAD = [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")]
NBSP, NNBSP = "\u00a0", "\u202f"


@pytest.fixture
def peers(ca, server, proxy):
    """What the bus gives the kestrand it activates: the test's feed server, through the proxy."""
    return {"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": str(ca.ca_file)}


@pytest.fixture
def reaper():
    # The accessibility bus that the desktop's bus starts outlives it by a moment: whatever is
    # left is ended here.
    with Subreaper() as reaper:
        yield reaper


@pytest.fixture
def desktop(tmp_path, peers, reaper):
    with Desktop(tmp_path / "desktop", kestrand=KESTRAND, service_env=peers) as desktop:
        yield desktop


@pytest.fixture
def table(ca, server, proxy, desktop):
    """kestrand started by the test itself on the desktop's bus (ServedTable), so that a test can
    change the feed, stop it and start it again."""
    with ServedTable(ca, server, proxy, desktop.bus) as served:
        yield served


def test_opening_starts_kestrand_waits_for_its_first_download_then_lists_every_candidate(
        desktop, server):
    # The feed's server answers after a while: until then the window says it is waiting, and
    # shows no list as if the table were empty.
    server.enqueue(Response(200, HEAD, FINAL, stall_before_head=3))
    with Window(desktop) as window:
        window.wait_node(r"^Waiting for the first download$", role="label")
        assert window.wait_node(r"its first download of the feed is on its way\.$")
        assert window.rows() == []
        window.wait_rows(r", 500 reached\.$", 12)
        rows = window.rows()
        tree = window.tree()
    assert len(rows) == 64
    assert sum(1 for row in rows if row.endswith(", 500 reached.")) == 12
    assert sum(1 for row in rows if row.endswith(", 500 not reached.")) == 52
    assert rows[:2] == ["1. PÉCRESSE Valérie: 2636 sponsorships, 500 reached.",
                        "2. MACRON Emmanuel: 2098 sponsorships, 500 reached."]
    assert rows[11] == "12. ARTHAUD Nathalie: 576 sponsorships, 500 reached."
    assert rows[12] == "13. ASSELINEAU François: 293 sponsorships, 500 not reached."
    names = [node["name"] for node in tree]
    assert "12 of 64 candidates have reached 500" in names
    assert any(re.fullmatch(r"Table read on \d{4}-\d\d-\d\d at \d\d:\d\d:\d\d", name)
               for name in names)
    # The chart's text alternative: the list says what the bars are, each bar what it shows.
    chart = next(node for node in tree if node["role"] == "list")
    assert chart["name"] == "Sponsorships per candidate"
    assert "with a line at 500" in chart["description"]
    bars = [node["name"] for node in tree if node["role"] == "image" and "500 line" in node["name"]]
    assert len(bars) == 64
    assert "293 sponsorships, 207 short of the 500 line" in bars


def selected_and_scrolled(window: Window) -> tuple[list[str], list[float]]:
    """The candidates of the selected rows, and the values of the scroll bars that are shown."""
    tree = window.tree()
    selected = [node["name"].split(":")[0].split(". ", 1)[1] for node in tree
                if node["role"] == "list item" and "selected" in node["states"]]
    return selected, [node["value"] for node in tree if "value" in node]


def test_a_new_feed_changes_the_rows_within_a_second_and_the_changes_show(table, desktop):
    table.serve(real_feed("2022-03-03"))
    with Window(desktop) as window:
        window.wait_rows(r"^\d+\. POUTOU Philippe: 439 sponsorships, 500 not reached\.$", 1)
        # A row chosen with the keyboard, down the list: Enter leaves the search on it, in view.
        window.type("kazib")
        window.keys("Return")
        poll_until(lambda: selected_and_scrolled(window)[0] == ["KAZIB Anasse"] and
                   any(value > 0 for value in selected_and_scrolled(window)[1]), 60,
                   "KAZIB Anasse selected, the list scrolled", interval=0.2)
        before = selected_and_scrolled(window)
        # Serving another feed restarts kestrand, which broadcasts CountsUpdated once it has read
        # it; the window reads the new table at once.
        table.serve(FINAL)
        served = time.monotonic()
        window.wait_rows(r"^\d+\. POUTOU Philippe: 596 sponsorships, 500 reached, \+157 since the "
                         r"previous table\.$", 1)
        took = time.monotonic() - served
        print(f"the rows changed {took:.3f} s after kestrand read the new feed")
        assert took < 1.0
        rows = window.rows()
        # The redraw kept the selection and the scroll.
        assert selected_and_scrolled(window) == before
    assert "3. HIDALGO Anne: 1440 sponsorships, 500 reached, +53 since the previous table." in rows
    # Between the two publications, 676 more sponsorships.
    changes = [int(match[1]) for row in rows
               if (match := re.search(r", ([+−]\d+) since the previous table\.$", row))]
    assert sum(changes) == 676


def test_when_kestrand_leaves_the_table_is_marked_old_and_fills_again_when_it_is_back(
        table, desktop):
    table.serve(FINAL)
    with Window(desktop) as window:
        window.wait_rows(r", 500 reached\.$", 12)
        table.stop()
        old = window.wait_node(r"^Old table, read on .* at .*: kestrand left the bus at "
                               r"\d\d:\d\d:\d\d$")
        assert len(window.rows()) == 64  # the last table stays
        table.serve(feed_body("NEW Candidate", "NEW Candidate"))
        window.wait_rows(r"^1\. NEW Candidate: 2 sponsorships, 500 not reached, \+2 since the "
                         r"previous table\.$", 1)
        names = [node["name"] for node in window.tree()]
    assert old["name"] not in names
    assert any(name.startswith("Table read on ") for name in names)
    assert "0 of 1 candidate has reached 500" in names


def shown_rows(window: Window, count: int) -> list[str]:
    """The rows shown, once there are `count` of them in two readings in a row (a reading taken
    while the window changes its rows may see some of the change)."""
    readings = []

    def rows():
        readings.append([node["name"] for node in window.tree() if node["role"] == "list item"])
        return len(readings) > 1 and len(readings[-1]) == count and readings[-1] == readings[-2]
    poll_until(rows, 60, f"{count} rows shown", interval=0.2)
    return readings[-1]


def test_typing_or_ctrl_f_filters_the_rows_whatever_the_case_and_accents(table, desktop):
    table.serve(FINAL)
    with Window(desktop) as window:
        window.wait_rows(r", 500 reached\.$", 12)
        window.type("melenchon")  # type-to-search: no click first
        assert shown_rows(window, 1) == ["4. MÉLENCHON Jean-Luc: 906 sponsorships, 500 reached."]
        window.keys("Escape")
        assert len(shown_rows(window, 64)) == 64
        window.keys("ctrl+f")
        window.type("le pen")
        assert shown_rows(window, 1) == ["9. LE PEN Marine: 622 sponsorships, 500 reached."]
        window.type(" zz")
        window.wait_node(r"^No candidate matches “le pen zz”$", role="label")


HOSTILE = ["<b>Bold</b> &amp; <i>co</i>", "\x1b[31mRED\x1b[0m", "right\u202eto left",
           "tab\there", "L" * 300]


def test_hostile_names_are_shown_literally_and_do_not_widen_the_window(table, desktop):
    table.serve(feed_body(*HOSTILE, HOSTILE[0]))
    with Window(desktop) as window:
        width, height = window.geometry()
        window.wait_rows(r"500 not reached", 5)
        rows = window.rows()
        names = [node["name"] for node in window.tree()]
        assert window.geometry() == (width, height)
    assert width <= 1024
    # Plain text, never markup; what a window cannot show, escaped as everywhere else.
    assert rows[0] == "1. <b>Bold</b> &amp; <i>co</i>: 2 sponsorships, 500 not reached."
    assert sorted(row.split(". ", 1)[1] for row in rows[1:]) == sorted([
        f"{'L' * 300}: 1 sponsorship, 500 not reached.",
        "\\x1b[31mRED\\x1b[0m: 1 sponsorship, 500 not reached.",
        "right\\u{202e}to left: 1 sponsorship, 500 not reached.",
        "tab\\there: 1 sponsorship, 500 not reached.",
    ])
    assert "Sponsorships per candidate" in names


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The installed kestrand-gtk, which finds its catalogues beside itself."""
    return install_build(tmp_path_factory.mktemp("destdir")) / "usr/bin/kestrand-gtk"


def test_the_window_speaks_french_under_fr_FR(table, desktop, installed, tmp_path):
    french = french_locale(tmp_path / "locales")
    if french is None:
        pytest.skip("no locale sources for fr_FR (Debian package locales)")
    table.serve(FINAL)
    with Window(desktop, env=desktop.env(**french), binary=installed) as window:
        window.wait_rows(r", 500 atteints\.$", 12)
        rows = window.rows()
        names = [node["name"] for node in window.tree()]
    assert rows[0] == f"1. PÉCRESSE Valérie{NBSP}: 2{NNBSP}636 parrainages, 500 atteints."
    assert rows[12] == f"13. ASSELINEAU François{NBSP}: 293 parrainages, 500 non atteints."
    assert "12 candidats sur 64 ont atteint 500" in names
    assert any(re.fullmatch(r"Tableau lu le \d{4}-\d\d-\d\d à \d\d:\d\d:\d\d", name)
               for name in names)
    assert "Parrainages par candidat" in names
    assert "Rechercher un candidat" in names


@pytest.mark.parametrize("case, title, detail", [
    ("not installed", "kestrand is not running on the session bus", False),
    ("fails to start", "kestrand is installed but could not be started", True),
])
def test_each_error_is_one_sentence_a_person_can_read(tmp_path, reaper, case, title, detail):
    # (Without a session bus there is no accessibility bus either: test_window_pictures.py shows
    # that case as a person sees it.)
    # A kestrand that cannot start: the bus starts a program that fails at once.
    kestrand = Path("/bin/false") if case == "fails to start" else None
    with Desktop(tmp_path / "desktop", kestrand=kestrand) as desktop:
        with Window(desktop) as window:
            window.wait_node(f"^{re.escape(title)}$", role="label")
            names = [node["name"] for node in window.tree() if node["name"]]
    # What to do next, and a raw error text never alone: after its sentence, as the details.
    description = next(name for name in names if "Saved feeds can still be opened." in name)
    assert ("\n\nDetails: " in description) == detail, description
    assert not any(name.startswith("org.freedesktop.") for name in names)


def test_saved_feeds_show_who_qualifies_and_since_which_publication_as_qualify_does(
        tmp_path, reaper):
    feeds = [str(FEEDS_DIR / f"parrainagestotal.2022-{date}.json.xz")
             for date in ("03-07", "02-08", "03-03")]
    unreadable = tmp_path / "broken.json"
    unreadable.write_text("[{")
    broken = subprocess.run([str(KESTRANDCTL), "qualify", str(unreadable)], capture_output=True,
                            text=True, timeout=60)
    qualify = json.loads(subprocess.run([str(KESTRANDCTL), "qualify", "--json", *feeds],
                                        capture_output=True, check=True, timeout=60).stdout)
    # Without the service (not installed) nor the network, the campaign can still be read.
    with Desktop(tmp_path / "desktop", kestrand=None) as desktop:
        with Window(desktop, *feeds, str(unreadable)) as window:
            window.wait_rows(r"Qualifies since the publication of", 12)
            rows = window.rows()
            names = [node["name"] for node in window.tree()]
    assert "12 of 64 candidates qualify in the feed published on 2022-03-07" in names
    # kestrandctl qualify says FILE:LINE:COLUMN: MESSAGE; the window says the same in words.
    line, column, message = re.fullmatch(r"kestrandctl qualify: .*:(\d+):(\d+): (.*)\n",
                                         broken.stderr).groups()
    assert f"Could not read {unreadable} (line {line}, column {column}): {message}" in names
    expected = []
    for rank, candidate in enumerate(qualify["candidates"], 1):
        count = candidate["sponsorships"]
        noun = "sponsorship" if count == 1 else "sponsorships"
        if candidate["qualifies"]:
            line = f"Qualifies since the publication of {candidate['first_qualified_on']}"
        else:
            line = (f"Does not qualify: {candidate['counted']} counted of 500, "
                    f"{candidate['departements']} départements of 30")
        expected.append(f"{candidate['candidate']}: {count} {noun}, {line}.")
    assert [row.split(". ", 1)[1] for row in rows] == expected
    assert rows[0].startswith("1. PÉCRESSE Valérie: 2636 sponsorships, Qualifies since the "
                              "publication of 2022-02-08")
