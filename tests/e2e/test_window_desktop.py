# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrand-gtk as the desktop finds it: the search provider that GNOME Shell asks (called here
with gdbus, on a private bus that starts the window by D-Bus activation as the desktop does), and
the notifications of `kestrandctl watch --notify`, which a real notification server (dunst, on the
test's X server) files under the window's desktop entry, and scripts/demo, which opens the window
where there is a display."""

import json
import re
import subprocess

import pytest

from kestrand_test.desktop import SKIP_REASON, Desktop, window_id
from kestrand_test.feeds import real_feed
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND, KESTRANDCTL, SOURCE_DIR
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service
from kestrand_test.reaper import Subreaper
from served_table import ServedTable
from window import DEADLINE, KESTRAND_GTK, accessible_tree

pytestmark = [
    pytest.mark.skipif(SKIP_REASON is not None, reason=SKIP_REASON or ""),
    pytest.mark.skipif(not KESTRAND_GTK.exists(), reason="kestrand-gtk is not built"),
]

PROVIDER = ["--dest", "org.brevink.Kestrand", "--object-path",
            "/org/brevink/Kestrand/SearchProvider"]
INTERFACE = "org.gnome.Shell.SearchProvider2"


@pytest.fixture
def desktop(tmp_path, ca, server, proxy):
    server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                            real_feed("2022-03-07")))
    peers = {"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": str(ca.ca_file)}
    with Subreaper(), Desktop(tmp_path / "desktop", kestrand=KESTRAND, service_env=peers,
                              window=KESTRAND_GTK) as desktop:
        yield desktop


def gdbus(desktop: Desktop, method: str, *args: str) -> str:
    """What `gdbus call` prints for `method` of the search provider."""
    done = subprocess.run(["gdbus", "call", "--session", *PROVIDER, "--timeout", str(DEADLINE),
                           "--method", f"{INTERFACE}.{method}", *args], env=desktop.env(),
                          capture_output=True, text=True, timeout=DEADLINE * 2)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_the_desktop_search_finds_a_candidate_and_opens_the_window_on_its_row(desktop):
    # The first call starts the window's service (activation), which starts kestrand, and waits
    # for its first table.
    assert gdbus(desktop, "GetInitialResultSet", "['melenchon']") == "(['MÉLENCHON Jean-Luc'],)"
    assert gdbus(desktop, "GetInitialResultSet", "['emmanuel']") == \
        "(['MACRON Emmanuel', 'MÉNARD Emmanuelle'],)"
    assert gdbus(desktop, "GetSubsearchResultSet", "['MACRON Emmanuel', 'MÉNARD Emmanuelle']",
                 "['emmanuel', 'men']") == "(['MÉNARD Emmanuelle'],)"
    assert gdbus(desktop, "GetInitialResultSet", "['nobody']") == "(@as [],)"
    metas = gdbus(desktop, "GetResultMetas", "['MÉLENCHON Jean-Luc', 'ASSELINEAU François']")
    assert metas == (
        "([{'id': <'MÉLENCHON Jean-Luc'>, 'name': <'MÉLENCHON Jean-Luc'>, "
        "'description': <'906 sponsorships · 500 reached'>}, "
        "{'id': <'ASSELINEAU François'>, 'name': <'ASSELINEAU François'>, "
        "'description': <'293 sponsorships · 500 not reached'>}],)")
    # No window yet: the service answers the search alone.
    assert not any(node["role"] == "frame" for node in accessible_tree(desktop))

    assert gdbus(desktop, "ActivateResult", "ASSELINEAU François", "['asselineau']",
                 "0") == "()"

    def selected():
        return [node["name"] for node in accessible_tree(desktop)
                if node["role"] == "list item" and "selected" in node["states"]]
    assert poll_until(selected, DEADLINE, "the candidate's row selected", interval=0.2) == \
        ["13. ASSELINEAU François: 293 sponsorships, 500 not reached."]

    # LaunchSearch opens the window on the search.
    assert gdbus(desktop, "LaunchSearch", "['le pen']", "0") == "()"

    def listed():
        rows = [node["name"] for node in accessible_tree(desktop) if node["role"] == "list item"]
        return rows == ["9. LE PEN Marine: 622 sponsorships, 500 reached."]
    poll_until(listed, DEADLINE, "the one row that matches", interval=0.2)


DUNSTRC = """[global]
    font = DejaVu Sans 10
# The notifications filed under the window's desktop entry say so in their text.
[kestrand]
    desktop_entry = "org.brevink.Kestrand"
    format = "desktop-entry=org.brevink.Kestrand %s"
"""


def test_a_notification_reaches_the_desktop_under_the_window_entry(tmp_path, ca, server, proxy):
    with Subreaper(), Desktop(tmp_path / "desktop") as desktop, \
            ServedTable(ca, server, proxy, desktop.bus) as table:
        config = tmp_path / "dunstrc"
        config.write_text(DUNSTRC)
        with Service(["dunst", "-config", str(config)], desktop.env()) as dunst:
            poll_until(lambda: subprocess.run(
                ["dunstctl", "is-paused"], env=desktop.env(), capture_output=True,
                timeout=30).returncode == 0, DEADLINE, "dunst on the bus")
            table.serve(real_feed("2022-03-03"))
            with Service([str(KESTRANDCTL), "watch", "--notify"], table.ctl_env()) as watch:
                watch.wait_for_line("stdout", r"^$")
                table.serve(real_feed("2022-03-07"))
                watch.wait_for_line("stdout", r"^$", count=2, timeout=DEADLINE)

                def history():
                    subprocess.run(["dunstctl", "close-all"], env=desktop.env(), check=True,
                                   timeout=30)
                    shown = subprocess.run(["dunstctl", "history"], env=desktop.env(),
                                           capture_output=True, text=True, check=True,
                                           timeout=30).stdout
                    found = [{key: value["data"] for key, value in entry.items()}
                             for entry in json.loads(shown)["data"][0]]
                    return found if len(found) >= 2 else None
                shown = poll_until(history, DEADLINE, "two notifications in dunst's history",
                                   interval=0.2)
            assert dunst.process.poll() is None
    summaries = {entry["summary"]: entry for entry in shown}
    assert set(summaries) == {"Sponsorships: +676", "Sponsorships: POUTOU Philippe reached 500"}
    for entry in shown:
        assert entry["appname"] == "Kestrand"
        assert re.match(r"desktop-entry=org\.brevink\.Kestrand Sponsorships: ", entry["message"])
        assert entry["icon_path"].endswith("kestrand.svg") or entry["icon_path"] == ""


def test_the_demo_opens_the_window_where_there_is_a_display(tmp_path):
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": str(tmp_path),
           "TMPDIR": str(tmp_path), "KESTRAND_BINARY_DIR": str(KESTRAND.parent)}
    with Subreaper() as reaper, Desktop(tmp_path / "desktop") as desktop:
        env["DISPLAY"] = desktop.xvfb.display
        with Service([str(SOURCE_DIR / "scripts/demo")], env) as demo:
            demo.wait_for_line("stdout", r"^demo: the window shows the live table; close it",
                               timeout=DEADLINE)
            window = window_id(desktop, "Kestrand", timeout=DEADLINE)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=desktop.env(),
                           check=True, timeout=30)
            subprocess.run(["xdotool", "key", "ctrl+q"], env=desktop.env(), check=True,
                           timeout=30)
            assert demo.wait(DEADLINE) == 0, demo.text("stderr")
        assert "demo: done;" in demo.text("stdout")
        left = [pid for pid in reaper.left() if pid != desktop.xvfb.process.pid and
                (desktop.bus is None or pid != desktop.bus.process.pid)]
    assert left == [], "the demo left processes behind"
