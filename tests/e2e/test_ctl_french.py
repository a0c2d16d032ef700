# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl in French, as installed (`cmake --install` into a folder of the test's own), with
fr_FR.UTF-8 made by the test itself (localedef, LOCPATH): what a person reads is French, equal
counts follow the French collation on a terminal, and what a script reads is byte for byte what it
is in the C locale."""

import json
import re
import subprocess
import unicodedata
from pathlib import Path

import pytest

from kestrand_test.bus_client import BusMonitor
from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.installed import french_locale, install_build
from kestrand_test.paths import FEEDS_DIR, KESTRAND, KESTRANDCTL, PYTHON
from kestrand_test.polling import poll_until
from kestrand_test.processes import Service, clean_env
from served_table import ServedTable
from terminal import Tmux, run_on_pty
from test_ctl_arguments import item_columns

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

NBSP = "\u00a0"
FINAL = real_feed("2022-03-07")
COMMANDS = ["counts", "watch", "status", "parse", "qualify"]
SERVER = Path(__file__).resolve().parent / "notification_server.py"


def width(text: str) -> int:
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF"
               else 1 for c in text)


@pytest.fixture(scope="module")
def installed(tmp_path_factory) -> Path:
    """The installed kestrandctl, which finds its catalogues beside itself."""
    root = install_build(tmp_path_factory.mktemp("destdir"))
    return root / "usr/bin/kestrandctl"


@pytest.fixture(scope="module")
def french(tmp_path_factory) -> dict[str, str]:
    variables = french_locale(tmp_path_factory.mktemp("locales"))
    if variables is None:
        pytest.skip("no locale sources for fr_FR (Debian package locales)")
    return variables


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


def ctl(installed, env, *args, stdin=b"") -> subprocess.CompletedProcess:
    return subprocess.run([str(installed), *args], env=env, input=stdin, capture_output=True,
                          timeout=60)


def test_every_build_speaks_french_the_build_tree_and_an_install_under_any_prefix(french,
                                                                                 tmp_path):
    # The build tree (as scripts/run leaves build-release/kestrandctl), and cmake --install to a
    # prefix of its own; the package's: tests/package/test_install.py.
    root = install_build(tmp_path / "destdir", "/opt/elsewhere")
    for binary in (KESTRANDCTL, root / "opt/elsewhere/bin/kestrandctl"):
        shown = ctl(binary, clean_env(**french), "--help")
        assert shown.stdout.decode().startswith(f"Utilisation{NBSP}: kestrandctl COMMANDE"), binary
        counted = ctl(binary, clean_env(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                                        **french), "counts")
        assert counted.stderr.decode().startswith("kestrandctl counts: impossible "), binary


def test_the_first_screen_in_french_shows_the_twelve(table, installed, french, tmp_path):
    table.serve(FINAL)
    env = table.ctl_env(TERM="tmux-256color", **french)
    argv = ["/bin/sh", "-c", '"$0" counts; printf "$ "', str(installed)]
    with Tmux(tmp_path, argv, env, 80, 24) as tmux:
        assert tmux.exit_status() == 0
        assert tmux.history_size() == 0
        screen = tmux.screen()
    print("\n".join(screen))
    assert screen[0].startswith(" #  CANDIDAT ") and screen[0].endswith("┊ 500")
    assert sum(1 for line in screen if re.match(r"^ ?\d+  .* ✓ +[\d\u202f]+ ", line)) == 12
    # Counts as French writes them: digits grouped by a narrow no-break space.
    assert re.match(r"^ 1  PÉCRESSE Valérie +✓ 2\u202f636 █", screen[1]), screen[1]
    assert screen[21] == f"… 44 de plus{NBSP}: kestrandctl counts --top 64"
    assert screen[22] == f"✓ 500 ou plus{NBSP}: 12 sur 64 candidats"
    assert screen[23] == "$"
    assert max(width(line) for line in screen) <= 79


def test_equal_counts_follow_the_french_collation_on_a_terminal_only(table, installed, french,
                                                                    tmp_path):
    table.serve(FINAL)
    order = {}
    for name, variables in [("C", {"LANG": "C.UTF-8"}), ("fr", french)]:
        env = table.ctl_env(TERM="tmux-256color", **variables)
        with Tmux(tmp_path, [str(installed), "counts", "--top", "64"], env, 100, 70) as tmux:
            assert tmux.exit_status() == 0
            rows = [line for line in tmux.screen(history=True) if "  1 " in line]
        order[name] = [row.split()[1] for row in rows if row.split()[1] in ("MONTSERRAT",
                                                                             "MÉNARD")]
    # Bytewise, M + O comes before M + É; in French, É sorts as E.
    assert order == {"C": ["MONTSERRAT", "MÉNARD"], "fr": ["MÉNARD", "MONTSERRAT"]}


def test_what_scripts_read_is_the_same_in_french_and_in_c(table, installed, french, tmp_path):
    table.serve(FINAL)
    feeds = [str(FEEDS_DIR / f"parrainagestotal.2022-0{date}.json.xz")
             for date in ("3-03", "2-08", "3-07")]
    commands = [["counts"], ["counts", "--json"], ["counts", "--top", "3"],
                ["parse", feeds[2]], ["parse", "--json", feeds[2]], ["qualify", "--json", *feeds]]
    for args in commands:
        outputs = {}
        for name, variables in [("C", {"LANG": "C"}), ("fr", french)]:
            result = ctl(installed, table.ctl_env(**variables), *args)
            assert (result.returncode, result.stderr) == (0, b""), (args, name)
            outputs[name] = result.stdout
        assert outputs["fr"] == outputs["C"], args
    # And the lines watch writes on a pipe.
    tables = {}
    for name, variables in [("C", {"LANG": "C"}), ("fr", french)]:
        with Service([str(installed), "watch"], table.ctl_env(**variables)) as watch:
            watch.wait_for_line("stdout", r"^$")
            tables[name] = watch.lines("stdout")
    assert tables["fr"] == tables["C"]
    assert "".join(tables["C"]).encode() == ctl(installed, table.ctl_env(), "counts").stdout + b"\n"


def test_help_and_errors_in_french(installed, french):
    env = clean_env(**french)
    main = ctl(installed, env, "--help")
    assert main.returncode == 0
    text = main.stdout.decode()
    assert text.startswith(f"Utilisation{NBSP}: kestrandctl COMMANDE [OPTION]...\n")
    assert f"\nCommandes{NBSP}:\n" in text and f"\nOptions{NBSP}:\n" in text
    for command in COMMANDS:
        shown = ctl(installed, env, command, "--help").stdout.decode()
        assert shown.startswith(f"Utilisation{NBSP}: kestrandctl {command}"), shown
        assert f"\nCode de sortie{NBSP}: " in shown, shown
        assert max(width(line) for line in shown.splitlines()) <= 79, shown
        # The options' texts in one column, as in English: no long option pushes them.
        assert all(len(columns) == 1 for columns in item_columns(shown)), shown
    usage = ctl(installed, env, "parse", "--bogus")
    assert (usage.returncode, usage.stdout) == (2, b"")
    assert usage.stderr.decode() == (f"kestrandctl parse: option non reconnue «{NBSP}--bogus{NBSP}»\n"
                                     f"Essayez «{NBSP}kestrandctl parse --help{NBSP}».\n")
    missing = ctl(installed, env, "parse", "/nonexistent/feed.json")
    assert (missing.returncode, missing.stderr.decode()) == (
        2, "kestrandctl parse: /nonexistent/feed.json: Aucun fichier ou dossier de ce type\n")
    # The feed's own error stays the service's, in every language.
    unread = ctl(installed, env, "parse", "-", stdin=b"")
    assert unread.stderr.decode() == ("kestrandctl parse: entrée standard:1:0: "
                                      "EOF while parsing a value\n")


def test_qualify_in_french_fits_80_columns(installed, french):
    paths = [str(path) for path in sorted(FEEDS_DIR.glob("parrainagestotal.*.json.xz"))]
    status, written, stderr = run_on_pty([str(installed), "qualify", *paths],
                                         clean_env(**french), 80)
    assert (status, stderr) == (0, b"")
    lines = written.decode().splitlines()
    print("\n".join(lines))
    assert lines[0].split() == ["#", "CANDIDAT", "PARRAINAGES", "DÉPTS", "MAX", "RETENUS",
                                "QUALIFIÉ"]
    assert "PÉCRESSE" in lines[1] and lines[1].endswith("  2022-02-08")
    assert "ASSELINEAU" in lines[13] and lines[13].endswith("  non")
    assert lines[65].startswith(f"12 candidats sur 64 sont qualifiés{NBSP}: ")
    assert max(width(line) for line in lines) <= 79


def test_status_and_watch_speak_french(table, installed, french, tmp_path):
    table.serve(FINAL)
    env = table.ctl_env(**french)
    shown = ctl(installed, env, "status")
    assert shown.returncode == 0
    first, *rest = shown.stdout.decode().splitlines()
    assert first == "kestrand tourne."
    labels = [line.split(f"{NBSP}:")[0].strip() for line in rest if f"{NBSP}: " in line]
    assert labels == ["Bus de session", "Unité systemd", "Dernière mise à jour", "Dernier échec"]
    with Tmux(tmp_path, [str(installed), "watch"], table.ctl_env(TERM="tmux-256color", **french),
              80, 12) as tmux:
        screen = tmux.wait_for_screen(lambda s: s[0].startswith("Tableau lu "), "the view")
        # Today's time alone, as French writes it.
        assert re.match(r"^Tableau lu (le \d+ \S+ \d{4} )?à \d\d:\d\d ", screen[0]), screen[0]
        assert screen[0].endswith("q pour quitter"), screen
        tmux.keys("q")
        assert tmux.exit_status() == 0


def test_notifications_in_french_say_what_they_are_about(table, bus, installed, french):
    march_3, march_7 = real_feed("2022-03-03"), real_feed("2022-03-07")
    table.serve(march_3)
    env = table.ctl_env(**french)
    with Service([PYTHON, str(SERVER), bus.address, "body"], env) as stand_in, \
            BusMonitor(bus.address) as monitor:
        stand_in.wait_for_line("stdout", r"^ready$")
        with Service([str(installed), "watch", "--notify", "--quiet"], env) as watch:
            # Quiet, it shows nothing when it has read its first table, and a service restarted
            # before that would give it March 7th's as its first: nothing to notify.
            poll_until(lambda: monitor.answered("GetCounts"), 10, "watch's first table")
            table.serve(march_7)

            def notified():
                calls = [json.loads(line) for line in stand_in.lines("stdout")
                         if '"Notify"' in line]
                return calls if len(calls) >= 2 else None

            calls = poll_until(notified, 30, "two notifications")
            assert watch.lines("stdout") == []  # --quiet: no table
    gains, reached = calls[0]["args"], calls[1]["args"]
    assert gains[2:4] == ["kestrand", f"Parrainages{NBSP}: +676"]
    assert gains[4].startswith("POUTOU Philippe +157\n") and gains[4].endswith(" autres")
    assert reached[2:5] == ["kestrand", f"Parrainages{NBSP}: POUTOU Philippe franchit le seuil des 500",
                            "596 parrainages (+157)"]


@pytest.mark.parametrize("page, facts", [
    ("kestrandctl.1", ["NOM", "SYNOPSIS", "LA RÈGLE", "seuil de 500 parrainages",
                       "systemctl --user enable --now kestrand-notify.service",
                       "presidentielle2022.conseil-constitutionnel.fr",
                       "pas encore de tableau (4)"]),
    ("kestrand.1", ["NOM", "SYNOPSIS", "INTERFACE D-BUS", "BAC À SABLE", "LIMITES",
                    "org.brevink.Quorvell", "systemctl --user set-environment",
                    "sert ce tableau sur le bus de session"]),
])
def test_the_french_man_pages(installed, french, page, facts):
    path = installed.parents[1] / "share/man/fr/man1" / page
    rendered = subprocess.run(["man", "--warnings", "-l", str(path)], capture_output=True,
                              text=True, env=clean_env(MANWIDTH="80", **french), timeout=60)
    assert (rendered.returncode, rendered.stderr) == (0, "")
    text = " ".join(rendered.stdout.split())
    for fact in facts:
        assert fact in text, fact


def test_the_status_line_of_an_old_table_fits_80_columns_in_french(table, server, installed,
                                                                  french, tmp_path):
    table.serve(feed_body("A", "A", "B"))
    env = table.ctl_env(TERM="tmux-256color", **french)
    moment = r"(le \d+ \S+ \d{4} )?à \d\d:\d\d"
    with Tmux(tmp_path, [str(installed), "watch"], env, 80, 10) as tmux:
        tmux.wait_for_screen(lambda s: s[0].startswith("Tableau lu "), "the first table")
        table.stop()
        away = tmux.wait_for_screen(lambda s: s[0].startswith("Tableau ANCIEN"), "old")
        print(away[0])
        assert re.match(rf"^Tableau ANCIEN{NBSP}: kestrand a quitté le bus {moment}\u202f; lu "
                        rf"{moment}( +q pour quitter)?$", away[0]), away[0]
        server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                                feed_body("A", "B", "B"), stall_before_head=3))
        with Service([str(KESTRAND)], table.env) as service:
            back = tmux.wait_for_screen(lambda s: "revenu" in s[0], "back")
            print(back[0])
            # The whole of it, key fact first, within 80 columns.
            assert re.match(rf"^Tableau ANCIEN{NBSP}: kestrand est revenu {moment}, encore sans "
                            rf"tableau\u202f; lu {moment}( +q pour quitter)?$", back[0]), back[0]
            assert width(back[0]) <= 79
            service.wait_for_line("stdout", r"^Updated !$", timeout=30)
            tmux.wait_for_screen(lambda s: s[0].startswith("Tableau lu "), "the new table")
        tmux.keys("q")
        assert tmux.exit_status() == 0
