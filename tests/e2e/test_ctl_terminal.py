# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl counts and watch as a person sees them on a terminal (tmux, a pty) and as a script
reads them on a pipe: the real binaries against the real kestrand on a private bus."""

import datetime
import json
import re
import signal
import subprocess
import unicodedata

import pytest

from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.https_server import Response
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.processes import Service
from served_table import RESTART_LINES, RESTART_TABLES, ServedTable, todays_lines, \
    watch_across_a_restart
from terminal import Tmux, run_on_pty

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

SGR = re.compile(rb"\x1b\[[0-9;]*m")
OUR_COLOURS = {b"\x1b[0m", b"\x1b[32m", b"\x1b[1;32m", b"\x1b[33m", b"\x1b[31m"}
# rank, candidate (padded), mark, count, [bar and line,] [change]
# (a loss with the typographic minus)
ROW = re.compile(r"^ *(\d+)  (.*?) ([✓ ]) +(\d+)(?: ([▏▎▍▌▋▊▉█ ┊]*[▏▎▍▌▋▊▉█┊]))?(?: +([+−]\d+))?$")
BLOCKS = "▏▎▍▌▋▊▉█"
FINAL = real_feed("2022-03-07")


def width(text: str) -> int:
    """Terminal columns of `text`: wide characters 2, combining marks 0."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF"
               else 1 for c in text)


def ranked(counts: dict) -> list:
    return sorted(counts.items(), key=lambda item: (-item[1], item[0].encode()))


def eighths(bar: str) -> int:
    return sum(BLOCKS.index(c) + 1 for c in bar if c in BLOCKS)


def shown_as(name: str, cell: str) -> bool:
    """Whether `cell` shows `name`, whole or cut with an ellipsis."""
    return cell == name or (cell.endswith("…") and name.startswith(cell[:-1]))


def check_chart(lines: list, expected: list, columns: int, changes: dict = None,
                names: bool = True) -> list:
    """The heading, one row per (candidate, count) of `expected` in order (the first rows of it
    when the chart says how many more), the summary; where there is room for bars, bars in
    proportion with the 500 line. With `names`, each candidate as it is (or cut); `changes`: each
    one's change, blank for 0. Returns the rows' matches."""
    heading, *rows = lines
    assert re.match(r"^ ?#  C", heading), heading
    has_line = "┊" in heading
    if has_line:
        line_column = width(heading[:heading.index("┊")])
        assert heading[heading.index("┊"):] in ("┊ 500", "┊"), heading
    summary = rows.pop()
    qualified = sum(1 for _, count in expected if count >= 500)
    assert summary in (f"✓ 500 or more: {qualified} of {len(expected)} candidates",
                       f"✓ 500+: {qualified} of {len(expected)}"), summary
    if rows and rows[-1].startswith("… "):
        more = len(expected) - len(rows) + 1
        # counts names its option; a watch, the keys that scroll.
        assert rows.pop() in (f"… {more} more: kestrandctl counts --top {len(expected)}",
                              f"… {more} more: ↓ scrolls", f"… {more} more")
    assert len(rows) <= len(expected)
    for line in lines:
        assert width(line) <= columns - 1, line
    matches = []
    for rank, (row, (name, count)) in enumerate(zip(rows, expected), 1):
        match = ROW.match(row)
        assert match, row
        matches.append(match)
        assert int(match[1]) == rank and int(match[4]) == count, row
        assert not names or shown_as(name, match[2].rstrip()), row
        assert (match[3] == "✓") == (count >= 500), row
        if changes is not None:
            change = changes.get(name, count)
            assert (match[6] or "") == (f"{change:+d}".replace("-", "−") if change else ""), row
        assert (match[5] is not None) == has_line, row
        if not has_line:
            continue
        bar = match[5]
        bar_start = width(row[:match.start(5)])
        line_eighths = (line_column - bar_start) * 8
        scaled = count * line_eighths / 500
        assert abs(eighths(bar) - max(scaled, 1)) <= 1, row
        if count < 500:
            assert eighths(bar) < line_eighths and bar.endswith("┊"), row
            assert width(row[:match.end(5)]) - 1 == line_column, row
        else:
            assert eighths(bar) >= line_eighths and "┊" not in bar, row
    return matches


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


@pytest.mark.parametrize("columns, rows", [(80, 24), (40, 10), (20, 5)])
def test_the_first_screen_shows_the_leaders_the_line_and_how_many_reached_it(table, tmp_path,
                                                                            columns, rows):
    table.serve(FINAL)
    env = table.ctl_env(TERM="tmux-256color")
    argv = ["/bin/sh", "-c", '"$0" counts; printf "$ "', str(KESTRANDCTL)]
    with Tmux(tmp_path, argv, env, columns, rows) as tmux:
        assert tmux.exit_status() == 0
        assert tmux.history_size() == 0  # nothing scrolled off: the first screen is the chart
        screen = tmux.screen()
    # The chart, then the prompt on the last line.
    assert screen[rows - 1] == "$", screen
    expected = ranked(counts_of(FINAL))
    chart = screen[:rows - 1]
    matches = check_chart(chart, expected, columns)
    assert len(matches) == rows - 4  # heading, "… N more", summary, prompt
    if (columns, rows) == (80, 24):
        # The twelve who reached 500 and the line, with room for the first ones under it.
        assert sum(1 for match in matches if match[3] == "✓") == 12
        assert "┊ 500" in chart[0] and "✓ 500 or more: 12 of 64 candidates" == chart[-1]
        assert chart[-2] == "… 44 more: kestrandctl counts --top 64"
    if columns == 40:
        # The bar goes before the name does: every name whole, no bar.
        assert all(not match[2].rstrip().endswith("…") for match in matches), chart
        assert "┊" not in "".join(chart)


def test_top_shows_the_number_asked_for_whatever_the_height(table, tmp_path):
    table.serve(FINAL)
    env = table.ctl_env(TERM="tmux-256color")
    expected = ranked(counts_of(FINAL))
    for top, rows in [(3, 24), (64, 70)]:
        with Tmux(tmp_path, [str(KESTRANDCTL), "counts", "--top", str(top)], env, 120,
                  rows) as tmux:
            assert tmux.exit_status() == 0
            screen = [line for line in tmux.screen(history=True) if line]
        assert len(check_chart(screen, expected, 120)) == top
        assert (screen[-2].startswith("… ")) == (top < 64)
    # Piped, --top cuts the lines and the JSON object alike.
    piped = subprocess.run([str(KESTRANDCTL), "counts", "--top", "2"], env=env,
                           capture_output=True, timeout=30)
    assert piped.stdout == todays_lines(counts_of(FINAL)).split(b"\n", 2)[0] + b"\n" + \
        todays_lines(counts_of(FINAL)).split(b"\n", 2)[1] + b"\n"
    as_json = subprocess.run([str(KESTRANDCTL), "counts", "--json", "--top=1"], env=env,
                             capture_output=True, timeout=30)
    assert as_json.stdout == b'{"P\xc3\x89CRESSE Val\xc3\xa9rie": 2636}\n'


def test_piped_or_redirected_the_output_is_todays_lines_byte_for_byte(table, tmp_path):
    table.serve(FINAL)
    counts = counts_of(FINAL)
    env = table.ctl_env(TERM="xterm-256color", COLUMNS="120")
    for flags in ([], ["--color=never"], ["--color=auto"]):
        piped = subprocess.run([str(KESTRANDCTL), "counts", *flags], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        assert (piped.returncode, piped.stderr) == (0, b""), flags
        assert piped.stdout == todays_lines(counts), flags
    # Colour asked for comes through a pipe too (as ls, grep and git give it), around the counts
    # that reached 500 and nowhere else.
    for flags in (["--color=always"], ["--color"]):
        piped = subprocess.run([str(KESTRANDCTL), "counts", *flags], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        assert (piped.returncode, piped.stderr) == (0, b""), flags
        assert SGR.sub(b"", piped.stdout) == todays_lines(counts), flags
        marked = [line for line in piped.stdout.split(b"\n") if line.startswith(b"\x1b[1;32m")]
        assert len(marked) == 12 and all(b"m\t" in line for line in marked), flags
    with open(tmp_path / "table.txt", "wb") as file:
        subprocess.run([str(KESTRANDCTL), "counts"], env=env, stdout=file, check=True, timeout=30)
    assert (tmp_path / "table.txt").read_bytes() == todays_lines(counts)
    # --json is for scripts, on a terminal too.
    as_json = ("{" + ", ".join(f"{json.dumps(name, ensure_ascii=False)}: {count}"
                               for name, count in ranked(counts)) + "}\n").encode()
    status, written, _ = run_on_pty([str(KESTRANDCTL), "counts", "--json"], env, 80)
    assert (status, written) == (0, as_json)


COLOUR_CASES = {
    # name: (variables, arguments, coloured)
    "a terminal": ({}, [], True),
    "NO_COLOR": ({"NO_COLOR": "1"}, [], False),
    "NO_COLOR empty (no-color.org: as if unset)": ({"NO_COLOR": ""}, [], True),
    "--color=never": ({}, ["--color=never"], False),
    "NO_COLOR over --color=always": ({"NO_COLOR": "1"}, ["--color=always"], False),
    "--color=always over TERM=dumb": ({"TERM": "dumb"}, ["--color=always"], True),
    "TERM=dumb": ({"TERM": "dumb"}, [], False),
}


def test_colour_only_on_a_terminal_and_never_with_no_color(table):
    table.serve(feed_body(*(["A"] * 600 + ["B"] * 12)))
    plain = None
    for name, (variables, flags, coloured) in COLOUR_CASES.items():
        env = table.ctl_env(**{"TERM": "xterm-256color", **variables})
        status, written, stderr = run_on_pty([str(KESTRANDCTL), "counts", *flags], env, 60)
        assert (status, stderr) == (0, b""), name
        assert bool(SGR.search(written)) == coloured, (name, written)
        assert set(SGR.findall(written)) <= OUR_COLOURS, name
        text = SGR.sub(b"", written)
        assert b"\x1b" not in text, name
        plain = plain or text
        assert text == plain, name  # colours change nothing else
    assert plain.decode().splitlines()[-1] == "✓ 500 or more: 1 of 2 candidates"


@pytest.mark.parametrize("pty_columns, variables, columns", [
    (50, {"COLUMNS": "100"}, 50),   # the terminal's own size first
    (None, {"COLUMNS": "100"}, 100),
    (None, {}, 80),
    (None, {"COLUMNS": "wide"}, 80),
])
def test_the_width_comes_from_the_terminal_then_columns_then_80(table, pty_columns, variables,
                                                               columns):
    # 1000 fills the bar area, 500 ends halfway: the widest line ends at the last column but one.
    table.serve(feed_body(*(["A"] * 1000 + ["B"] * 499 + ["C"] * 3)))
    status, written, _ = run_on_pty([str(KESTRANDCTL), "counts"],
                                    table.ctl_env(TERM="xterm-256color", **variables), pty_columns)
    assert status == 0
    lines = SGR.sub(b"", written).decode().splitlines()
    # The bar area ends before the column of changes (a blank and 5 columns).
    assert max(width(line) for line in lines) in (columns - 8, columns - 7), lines
    check_chart(lines, [("A", 1000), ("B", 499), ("C", 3)], columns)


HOSTILE = {
    "\x1b[2J\x1b[H\x1b[31mEVIL": 700,  # would clear the screen and paint it red
    "abc\u202edef": 300,               # right-to-left override
    "N" * 2048: 200,
    "": 100,
    "bell\x07": 50,
    "csi\u009b31m": 40,                # the C1 form of ESC [
    "tab\there": 30,
}
HOSTILE_SHOWN = ["\\x1b[2J\\x1b[H\\x1b[31mEVIL", "abc\\u{202e}def", None, "", "bell\\x07",
                 "csi\\u{009b}31m", "tab\\there"]


def test_hostile_names_are_shown_escaped_and_cannot_act_on_the_terminal(table, tmp_path):
    table.serve(feed_body(*[name for name, count in HOSTILE.items() for _ in range(count)]))
    env = table.ctl_env(TERM="xterm-256color")
    status, written, _ = run_on_pty([str(KESTRANDCTL), "counts"], env, 80)
    assert status == 0
    assert set(SGR.findall(written)) <= OUR_COLOURS
    text = SGR.sub(b"", written)
    for forbidden in (b"\x1b", b"\x07", "\u202e".encode(), "\u009b".encode()):
        assert forbidden not in text
    lines = text.decode().splitlines()
    check_chart(lines, ranked(HOSTILE), 80, names=False)
    for row, shown in zip(lines[1:], HOSTILE_SHOWN):
        cell = ROW.match(row)[2].rstrip()
        assert cell == shown if shown is not None else cell == "N" * (len(cell) - 1) + "…", row

    # On the screen: nothing cleared or recoloured; the heading is still the first line.
    with Tmux(tmp_path, [str(KESTRANDCTL), "counts"], env, 80, 20) as tmux:
        assert tmux.exit_status() == 0
        assert tmux.screen(history=True)[:2] == lines[:2]
        assert "\x1b[31m" not in "\n".join(tmux.screen(escapes=True, history=True))
    piped = subprocess.run([str(KESTRANDCTL), "counts"], env=env, capture_output=True, timeout=30)
    assert piped.stdout == todays_lines(HOSTILE)


# The date is said only when it is not today's.
STATUS = re.compile(r"^Table read (?:on (\d{4}-\d\d-\d\d) )?at (\d\d:\d\d:\d\d)(?: +q quits)?$")
DAY = r"(?:on \d{4}-\d\d-\d\d )?"
MOMENT = DAY + r"at \d\d:\d\d:\d\d"


def status_time(line: str, now: datetime.datetime) -> datetime.datetime:
    match = STATUS.match(line)
    assert match, line
    day = match[1] or now.strftime("%Y-%m-%d")
    return datetime.datetime.strptime(f"{day} {match[2]}", "%Y-%m-%d %H:%M:%S")


def local_now(hours: int) -> datetime.datetime:
    """Now, in the local time of a TZ `hours` ahead of UTC."""
    utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return utc + datetime.timedelta(hours=hours)


@pytest.mark.parametrize("columns, rows", [(80, 24), (40, 10), (20, 5)])
def test_watch_redraws_the_chart_in_place_and_ctrl_c_restores_the_terminal(table, tmp_path,
                                                                           columns, rows):
    before, after = real_feed("2022-03-03"), real_feed("2022-03-07")
    table.serve(before)
    # TZ without tzdata: local time is UTC + 9 hours.
    env = table.ctl_env(TERM="tmux-256color", TZ="XST-9")
    argv = ["/bin/sh", "-c", 'echo "before the watch"; exec "$0" watch', str(KESTRANDCTL)]
    with Tmux(tmp_path, argv, env, columns, rows) as tmux:
        first = tmux.wait_for_screen(lambda s: drawn(s, ""), "the first table")
        assert tmux.alternate_on() and not tmux.cursor_visible()
        # status, heading, the candidates that fit, "… N more", summary: the whole screen.
        shown = rows - 4
        assert len(first) == rows and first[-2].startswith(f"… {60 - shown} more"), first
        check_chart(first[1:], ranked(counts_of(before)), columns)
        if columns >= 40:
            read = status_time(first[0], local_now(9))

        table.serve(after)
        second = tmux.wait_for_screen(lambda s: s[-1].endswith("12 of 64 candidates") or
                                      s[-1].endswith("12 of 64"), "the redraw")
        assert len(second) == rows and second[-2].startswith(f"… {64 - shown} more"), second
        assert tmux.alternate_on() and tmux.history_size() == 0
        changes = {name: count - counts_of(before).get(name, 0)
                   for name, count in counts_of(after).items()}
        check_chart(second[1:], ranked(counts_of(after)), columns, changes)
        if columns >= 40:
            # The time kestrandctl read the table, in local time.
            local = local_now(9)
            assert abs((status_time(second[0], local) - local).total_seconds()) < 120, second[0]
            assert status_time(second[0], local) >= read
        if rows >= 24:
            assert any("POUTOU" in row and "✓" in row and row.endswith(" +157")
                       for row in second), second

        # A resized terminal gets the chart drawn again at its new size.
        tmux.resize(60, 16)
        resized = tmux.wait_for_screen(
            lambda s: len(s) == 16 and s[-2].startswith("… 52 more"), "the chart at the new size")
        check_chart(resized[1:], ranked(counts_of(after)), 60, changes)

        tmux.keys("C-c")
        assert tmux.exit_status() == 0
        assert not tmux.alternate_on() and tmux.cursor_visible()
        screen = tmux.screen()
        assert screen[0] == "before the watch" and not any(screen[1:]), screen


def drawn(screen: list, status: str) -> bool:
    """Whether `screen` shows a whole frame of the watch under a status line starting `status`."""
    return screen[0].startswith(status) and any(line.startswith("✓") for line in screen)


def line_column(screen: list) -> int:
    return width(screen[1][:screen[1].index("┊")])


def test_watch_keeps_the_500_line_in_place_when_changes_appear_and_q_quits(table, tmp_path):
    table.serve(feed_body(*(["A"] * 1000 + ["B"] * 300)))
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch"], env, 80, 12) as tmux:
        first = tmux.wait_for_screen(lambda s: drawn(s, "Table read"), "the first table")
        table.serve(feed_body(*(["A"] * 1000 + ["B"] * 310)))
        second = tmux.wait_for_screen(lambda s: "+10" in s[3] and s[4].startswith("✓"),
                                      "the redraw")
        # The same heading and line; A's row as it was (no change shows nothing), B's change at
        # the right end.
        assert second[1] == first[1] and second[2] == first[2]
        assert second[3].endswith(" +10"), second
        assert width(second[3][:second[3].index("┊")]) == line_column(first)
        tmux.keys("x")  # other keys do nothing
        tmux.keys("q")
        assert tmux.exit_status() == 0
        assert not tmux.alternate_on() and tmux.cursor_visible()

    # And counts at the same width draws the same chart as the watch's first table.
    status, written, _ = run_on_pty([str(KESTRANDCTL), "counts"], table.ctl_env(TERM="dumb"), 80)
    assert status == 0
    assert written.decode().splitlines()[:4] == [second[1], second[2], second[3][:-4].rstrip(),
                                                  second[4]]


def test_watch_marks_the_table_old_while_the_service_is_away(table, server, tmp_path):
    table.serve(feed_body("A", "A", "B"))
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch"], env, 100, 10) as tmux:
        first = tmux.wait_for_screen(lambda s: drawn(s, "Table read"), "the first table")
        read_at = STATUS.match(first[0])[2]
        table.stop()
        away = tmux.wait_for_screen(lambda s: s[0].startswith("OLD"), "the table marked old")
        # The key fact first, and in reverse video.
        assert re.match(rf"^OLD table: kestrand left the bus {MOMENT}; read {DAY}at "
                        rf"{read_at}( +q quits)?$", away[0]), away[0]
        # (tmux writes what it shows in its own SGR codes)
        assert tmux.screen(escapes=True)[0].startswith("\x1b[7mOLD table\x1b[0m"), \
            tmux.screen(escapes=True)[0]
        assert away[1:] == first[1:]  # the last table stays

        # Back, but its feed is slow to come: the old table stays until the first update.
        server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                                feed_body("A", "B", "B", "C"), stall_before_head=3))
        with Service([str(KESTRAND)], table.env) as service:
            back = tmux.wait_for_screen(lambda s: "is back" in s[0], "the service back")
            assert re.match(rf"^OLD table: kestrand is back {MOMENT}, without a table yet; read "
                            rf"{DAY}at {read_at}( +q quits)?$", back[0]), back[0]
            assert back[1:] == first[1:]
            service.wait_for_line("stdout", r"^Updated !$", timeout=30)
            new = tmux.wait_for_screen(lambda s: drawn(s, "Table read") and "C" in s[4],
                                       "the new table")
            check_chart(new[1:6], [("B", 2), ("A", 1), ("C", 1)], 100, {"B": 1, "A": -1, "C": 1})
            tmux.keys("q")
            assert tmux.exit_status() == 0


def test_watch_on_a_pipe_says_when_the_service_leaves_and_comes_back(table):
    watch = watch_across_a_restart(table)
    assert watch.lines("stderr") == RESTART_LINES
    # The script's lines are the tables alone.
    assert watch.lines("stdout") == RESTART_TABLES


def test_watch_view_keeps_the_notification_warning_in_sight(table, tmp_path):
    table.serve(feed_body("A", "A", "B"))
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch", "--notify"], env, 140, 12) as tmux:
        screen = tmux.wait_for_screen(lambda s: drawn(s, "Table read ") and
                                      s[-1].startswith("no desktop"), "the view")
        warning = screen[-1]
        assert warning.startswith("no desktop notifications: "), screen
        tmux.keys("C-c")
        assert tmux.exit_status() == 0
        # Written before the view started, it stays on the screen the person goes back to.
        assert [line for line in tmux.screen() if line] == [f"kestrandctl watch: {warning}"]


def first_rank(screen: list) -> int:
    return int(ROW.match(screen[2])[1])


def test_watch_scrolls_the_rows_that_do_not_fit_with_the_keys_it_names(table, tmp_path):
    table.serve(FINAL)
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch"], env, 80, 24) as tmux:
        screen = tmux.wait_for_screen(lambda s: drawn(s, "Table read"), "the first table")
        assert screen[-2] == "… 44 more: ↓ scrolls" and first_rank(screen) == 1
        heading, expected = screen[1], ranked(counts_of(FINAL))
        for keys, rank, more in [(["Down"], 2, "… 43 more, 1 above: ↑ ↓ scroll"),
                                 (["j", "j"], 4, "… 41 more, 3 above: ↑ ↓ scroll"),
                                 (["k"], 3, "… 42 more, 2 above: ↑ ↓ scroll"),
                                 (["NPage"], 23, "… 22 more, 22 above: ↑ ↓ scroll"),
                                 (["End"], 45, "… 44 above: ↑ scrolls"),
                                 (["Down"], 45, "… 44 above: ↑ scrolls"),  # no further
                                 (["Up"], 44, "… 1 more, 43 above: ↑ ↓ scroll"),
                                 (["PPage"], 24, "… 21 more, 23 above: ↑ ↓ scroll"),
                                 (["Home"], 1, "… 44 more: ↓ scrolls")]:
            tmux.keys(*keys)
            screen = tmux.wait_for_screen(lambda s: s[-2] == more, f"{keys}: {more}")
            assert first_rank(screen) == rank, (keys, screen)
            # The rows from there on, under the same heading, the line where it was.
            assert screen[1] == heading
            for offset, row in enumerate(screen[2:-2]):
                name, count = expected[rank - 1 + offset]
                match = ROW.match(row)
                assert int(match[1]) == rank + offset and int(match[4]) == count, row
                assert shown_as(name, match[2].rstrip()), row
        tmux.keys("q")
        assert tmux.exit_status() == 0


def test_watch_for_notifications_alone_on_a_terminal_says_so_and_q_quits(table, tmp_path):
    table.serve(feed_body("A"))
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch", "--notify", "--quiet"], env, 80, 10) as tmux:
        screen = tmux.wait_for_screen(lambda s: any("Watching" in line for line in s), "the line")
        assert "Watching kestrand: a desktop notification for every update. q quits." in screen
        tmux.keys("x")
        tmux.keys("q")
        assert tmux.exit_status() == 0
        # Nothing typed shows, and the terminal is given back as it was.
        assert not any(line.strip() in ("x", "q", "xq") for line in tmux.screen())
        assert tmux.cursor_visible() and not tmux.alternate_on()
