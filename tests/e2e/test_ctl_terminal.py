"""kestrandctl counts and watch as a person sees them on a terminal (tmux, a pty) and as a script
reads them on a pipe: the real binaries against the real kestrand on a private bus."""

import datetime
import json
import re
import subprocess
import unicodedata

import pytest

from kestrand_test.feeds import counts_of, feed_body, real_feed
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from served_table import ServedTable, todays_lines
from terminal import Tmux, run_on_pty

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

SGR = re.compile(rb"\x1b\[[0-9;]*m")
OUR_COLOURS = {b"\x1b[0m", b"\x1b[32m", b"\x1b[1;32m", b"\x1b[33m", b"\x1b[31m"}
# rank, candidate (padded), mark, count, [change,] bar and line
ROW = re.compile(r"^ *(\d+)  (.*) ([✓ ]) +(\d+) +(?:([+-]\d+) )?([^\d]*)$")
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
                names: bool = True) -> None:
    """The heading, one row per (candidate, count) of `expected` in order (the first rows of it
    when the chart says how many more), the summary; bars in proportion with the 500 line. With
    `names`, each candidate as it is (or cut); `changes`: each one's change, blank for 0."""
    heading, *rows = lines
    assert heading.startswith(" #  CANDIDATE") or heading.startswith("#  CANDIDATE"), heading
    line_column = width(heading[:heading.index("┊")])
    assert heading[heading.index("┊"):] in ("┊ 500", "┊"), heading
    summary = rows.pop()
    qualified = sum(1 for _, count in expected if count >= 500)
    assert summary == f"✓ 500 or more: {qualified} of {len(expected)} candidates"
    if rows[-1].startswith("… "):
        assert rows.pop() == f"… {len(expected) - len(rows)} more"
    assert len(rows) <= len(expected)
    for line in lines:
        assert width(line) <= columns - 1, line
    for rank, (row, (name, count)) in enumerate(zip(rows, expected), 1):
        match = ROW.match(row)
        assert match, row
        assert int(match[1]) == rank and int(match[4]) == count, row
        assert not names or shown_as(name, match[2].rstrip()), row
        assert (match[3] == "✓") == (count >= 500), row
        if changes is not None:
            change = changes.get(name, count)
            assert (match[5] or "") == (f"{change:+d}" if change else ""), row
        bar = match[6]
        bar_start = width(row) - width(bar)
        line_eighths = (line_column - bar_start) * 8
        scaled = count * line_eighths / 500
        assert abs(eighths(bar) - max(scaled, 1)) <= 1, row
        if count < 500:
            assert eighths(bar) <= line_eighths and bar.endswith("┊"), row
            assert width(row) - 1 == line_column, row
        else:
            assert eighths(bar) >= line_eighths, row


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


@pytest.mark.parametrize("columns", [40, 120])
def test_counts_on_a_terminal_is_a_chart_with_the_500_line(table, tmp_path, columns):
    table.serve(FINAL)
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "counts"], env, columns, 70) as tmux:
        assert tmux.exit_status() == 0
        screen = tmux.screen(history=True)
    expected = ranked(counts_of(FINAL))
    check_chart(screen[:66], expected, columns)
    assert not any(screen[66:])


def test_piped_or_redirected_the_output_is_todays_lines_byte_for_byte(table, tmp_path):
    table.serve(FINAL)
    counts = counts_of(FINAL)
    env = table.ctl_env(TERM="xterm-256color", COLUMNS="120")
    for flags in ([], ["--color=always"], ["--color=never"], ["--color"]):
        piped = subprocess.run([str(KESTRANDCTL), "counts", *flags], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        assert (piped.returncode, piped.stderr) == (0, b""), flags
        assert piped.stdout == todays_lines(counts), flags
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
    assert max(width(line) for line in lines) in (columns - 2, columns - 1), lines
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


def status_time(line: str) -> datetime.datetime:
    match = re.match(r"^(?:Read|Updated) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?: +Ctrl-C quits)?$", line)
    assert match, line
    return datetime.datetime.strptime(match[1], "%Y-%m-%d %H:%M:%S")


@pytest.mark.parametrize("columns", [40, 120])
def test_watch_redraws_the_chart_in_place_and_ctrl_c_restores_the_terminal(table, tmp_path,
                                                                           columns):
    before, after = real_feed("2022-03-03"), real_feed("2022-03-07")
    table.serve(before)
    # TZ without tzdata: local time is UTC + 9 hours.
    env = table.ctl_env(TERM="tmux-256color", TZ="XST-9")
    argv = ["/bin/sh", "-c", 'echo "before the watch"; exec "$0" watch', str(KESTRANDCTL)]
    rows = 20
    with Tmux(tmp_path, argv, env, columns, rows) as tmux:
        first = tmux.wait_for_screen(lambda s: s[0].startswith("Read "), "the first table")
        assert tmux.alternate_on() and not tmux.cursor_visible()
        # status, heading, 16 candidates, "… 44 more", summary: the whole screen, no more.
        assert len(first) == rows and first[-2] == "… 44 more", first
        check_chart(first[1:], ranked(counts_of(before)), columns)

        table.serve(after)
        second = tmux.wait_for_screen(lambda s: s[0].startswith("Updated "), "the redraw")
        utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        local = utc + datetime.timedelta(hours=9)
        assert abs((status_time(second[0]) - local).total_seconds()) < 120, second[0]
        assert len(second) == rows and second[-2] == "… 48 more", second
        assert tmux.alternate_on() and tmux.history_size() == 0
        changes = {name: count - counts_of(before).get(name, 0)
                   for name, count in counts_of(after).items()}
        check_chart(second[1:], ranked(counts_of(after)), columns, changes)
        assert any("POUTOU" in row and "✓" in row and "+157" in row for row in second), second

        # A resized terminal gets the chart drawn again at its new size.
        tmux.resize(60, rows - 4)
        resized = tmux.wait_for_screen(
            lambda s: not any(s[rows - 4:]) and s[-2] == "… 52 more", "the chart at the new size")
        assert resized[0].startswith("Updated ")
        check_chart(resized[1:rows - 4], ranked(counts_of(after)), 60, changes)

        tmux.keys("C-c")
        assert tmux.exit_status() == 0
        assert not tmux.alternate_on() and tmux.cursor_visible()
        screen = tmux.screen()
        assert screen[0] == "before the watch" and not any(screen[1:]), screen


def test_watch_view_keeps_the_notification_warning_in_sight(table, tmp_path):
    table.serve(feed_body("A", "A", "B"))
    env = table.ctl_env(TERM="tmux-256color")
    with Tmux(tmp_path, [str(KESTRANDCTL), "watch", "--notify"], env, 140, 12) as tmux:
        screen = tmux.wait_for_screen(lambda s: s[0].startswith("Read "), "the view")
        warning = screen[-1]
        assert warning.startswith("kestrandctl: no desktop notifications: "), screen
        tmux.keys("C-c")
        assert tmux.exit_status() == 0
        # Written before the view started, it stays on the screen the person goes back to.
        assert [line for line in tmux.screen() if line] == [warning]
