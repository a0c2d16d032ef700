# SPDX-License-Identifier: GPL-3.0-or-later
"""Arguments as people expect them, for kestrand and every command of kestrandctl: --help and
--version, a usage error in one line and a hint, errors that name the command and the file, and a
reader that goes away ending every command the same quiet way."""

import os
import re
import signal
import subprocess
import unicodedata

import pytest

from kestrand_test.bus_client import NAME
from kestrand_test.feeds import feed_body
from kestrand_test.paths import KESTRAND, KESTRANDCTL
from kestrand_test.processes import Service, clean_env, run
from served_table import ServedTable

pytestmark = pytest.mark.skipif(not KESTRAND.exists() or not KESTRANDCTL.exists(),
                                reason="kestrand or kestrandctl is not built")

COMMANDS = ["counts", "watch", "status", "parse", "qualify"]
VERSION_LINE = "kestrand{} 0.1.0\n"


def width(line: str) -> int:
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


@pytest.fixture
def table(ca, server, proxy, bus):
    with ServedTable(ca, server, proxy, bus) as served:
        yield served


def test_kestrand_answers_help_and_version_without_starting(table):
    table.serve(feed_body("A"))  # a first instance owns the name
    env = table.ctl_env()
    for args, expected in [(["--version"], VERSION_LINE.format("")),
                           (["--help"], None),
                           (["ignored", "--version", "--help"], VERSION_LINE.format(""))]:
        result = run([str(KESTRAND), *args], env, timeout=10)
        assert (result.returncode, result.stderr) == (0, ""), args
        if expected is None:
            assert result.stdout.startswith("Usage: kestrand [--help | --version]\n")
            assert "org.brevink.Quorvell" in result.stdout
            assert max(map(width, result.stdout.splitlines())) <= 79
        else:
            assert result.stdout == expected, args
    # Another argument is ignored as ever: this is a second instance, and it stops on the name.
    second = run([str(KESTRAND), "--verbose"], env, timeout=30)
    assert (second.returncode, second.stderr) == (
        101, "Error occured on dbus, terminating: NameTaken\n")


def help_of(*args: str) -> str:
    result = run([str(KESTRANDCTL), *args], clean_env())
    assert (result.returncode, result.stderr) == (0, ""), args
    return result.stdout


def item_columns(text: str) -> list[set[int]]:
    """For each list of a help, the columns where the texts of its items start (an item's line
    starts with its term, indented 2 to 6 blanks; the lines that continue a text, more)."""
    lists = []
    for line in text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            lists.append(set())
        elif not line:
            continue
        elif lists and re.match(r"^ {2,6}\S", line):
            match = re.match(r"^ {2,6}\S.*?  +(?=\S)", line)
            assert match, f"an item alone on its line: {line!r}"
            lists[-1].add(len(match[0]))
    return [columns for columns in lists if columns]


def test_help_for_every_command_in_one_layout_within_79_columns():
    main = help_of("--help")
    assert main == help_of("-h") == help_of("help")
    assert main.startswith("Usage: kestrandctl COMMAND [OPTION]...\n"
                           "       kestrandctl --help | --version\n")
    for command in COMMANDS:
        assert f"\n  {command} " in main, command
    for text in [main] + [help_of(command, "--help") for command in COMMANDS]:
        lines = text.splitlines()
        assert max(map(width, lines)) <= 79, text
        # Usage, what it does; an empty line before each part; the options with -h, --help; the
        # exit statuses last.
        assert lines[0].startswith("Usage: kestrandctl "), text
        assert "\nOptions:\n" in text and "\n  -h, --help " in text, text
        assert "\n\nExit status: " in text, text
        assert "\n\n\n" not in text and not text.endswith("\n\n"), text
        # The items' texts stand in one column, whatever the length of an option's value.
        assert all(len(columns) == 1 for columns in item_columns(text)), text
    for command in COMMANDS:
        assert help_of(command, "--help") == help_of(command, "-h") == help_of("help", command)
        assert help_of(command, "--help").startswith(f"Usage: kestrandctl {command}")
    assert help_of("--version") == VERSION_LINE.format("ctl")
    # The help of help, however it is asked for.
    assert help_of("help", "--help") == help_of("help", "help") == help_of("help", "-h")
    assert help_of("help", "help").startswith("Usage: kestrandctl help [COMMAND]\n")


def test_long_options_may_be_shortened_as_getopt_long_reads_them(table):
    table.serve(feed_body("A", "B", "A"))
    env = table.ctl_env()
    assert run([str(KESTRANDCTL), "counts", "--j", "--to=1"], env).stdout == '{"A": 2}\n'
    assert run([str(KESTRANDCTL), "counts", "--top", "1"], env).stdout == "2\tA\n"


USAGE_ERRORS = [
    # arguments, the command named, the message
    ([], "", "missing command"),
    (["tally"], "", "unknown command 'tally'"),
    (["count"], "", "unknown command 'count'; did you mean 'counts'?"),
    (["stat"], "", "unknown command 'stat'; did you mean 'status'?"),
    (["help", "wacth"], " help", "unknown command 'wacth'; did you mean 'watch'?"),
    (["help", "help", "counts"], " help", "unexpected argument 'counts'"),
    (["--verbose"], "", "unrecognized option '--verbose'"),
    (["help", "tally"], " help", "unknown command 'tally'"),
    (["counts", "--yaml"], " counts", "unrecognized option '--yaml'"),
    (["counts", "--notify"], " counts", "unrecognized option '--notify'"),
    (["counts", "--top"], " counts", "option '--top' needs a value"),
    (["counts", "--top", "0"], " counts", "--top takes a positive number, not '0'"),
    (["counts", "--top", "99999999999999999999"], " counts",
     "'99999999999999999999' is too large for --top"),
    (["counts", "--json=yes"], " counts", "option '--json' does not take a value"),
    (["counts", "--color=blue"], " counts", "--color takes auto, always or never, not 'blue'"),
    (["watch", "now"], " watch", "unexpected argument 'now'"),
    (["watch", "--quiet"], " watch", "--quiet is for --notify: without it there is nothing to do"),
    (["status", "--json"], " status", "unrecognized option '--json'"),
    (["parse"], " parse", "missing FILE (- for standard input)"),
    (["parse", "a.json", "b.json"], " parse", "one FILE only, not 2"),
    (["parse", "--content-type"], " parse", "option '--content-type' needs a value"),
    (["parse", "--bogus", "x.json"], " parse", "unrecognized option '--bogus'"),
    (["qualify"], " qualify", "missing FEED (- for standard input)"),
    (["qualify", "-", "-"], " qualify", "standard input (-) can be read only once"),
]


@pytest.mark.parametrize("args, command, message", USAGE_ERRORS)
def test_a_usage_error_is_one_line_a_hint_and_status_2(args, command, message):
    result = run([str(KESTRANDCTL), *args], clean_env())
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == (f"kestrandctl{command}: {message}\n"
                             f"Try 'kestrandctl{command} --help'.\n")


@pytest.fixture(scope="module")
def feeds(tmp_path_factory):
    folder = tmp_path_factory.mktemp("feeds")
    (folder / "empty.json").write_bytes(b"")
    (folder / "good.json").write_bytes(feed_body("A", "B", "A"))
    return folder


FILE_ERRORS = [
    # arguments (in the feeds' folder), status, the line on standard error
    (["parse", "empty.json"], 1, "kestrandctl parse: empty.json:1:0: EOF while parsing a value"),
    (["parse", "missing.json"], 2, "kestrandctl parse: missing.json: No such file or directory"),
    (["parse", "."], 2, "kestrandctl parse: .: Is a directory"),
    (["qualify", "empty.json"], 1,
     "kestrandctl qualify: empty.json:1:0: EOF while parsing a value"),
    (["qualify", "missing.json"], 2,
     "kestrandctl qualify: missing.json: No such file or directory"),
]


@pytest.mark.parametrize("args, status, line", FILE_ERRORS)
def test_an_error_names_the_command_and_the_file(feeds, args, status, line):
    result = subprocess.run([str(KESTRANDCTL), *args], cwd=feeds, env=clean_env(),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    assert (result.returncode, result.stdout, result.stderr) == (status, "", line + "\n")


def test_qualify_reports_every_bad_feed_and_reads_the_others_as_cat_does(feeds):
    alone = subprocess.run([str(KESTRANDCTL), "qualify", "good.json"], cwd=feeds,
                           env=clean_env(), capture_output=True, text=True, timeout=30)
    result = subprocess.run([str(KESTRANDCTL), "qualify", "missing.json", "good.json",
                             "empty.json"], cwd=feeds, env=clean_env(), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=30)
    # The worst status: a file that could not be read is 2, a feed that could not be read 1.
    assert (result.returncode, result.stdout) == (2, alone.stdout)
    assert result.stderr == ("kestrandctl qualify: missing.json: No such file or directory\n"
                             "kestrandctl qualify: empty.json:1:0: EOF while parsing a value\n")


def closed_pipe_run(argv: list[str], env: dict[str, str], cwd=None) -> subprocess.CompletedProcess:
    """Runs `argv` with its standard output on a pipe whose reader has gone away."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        return subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=writer,
                               stderr=subprocess.PIPE, timeout=30)
    finally:
        os.close(writer)


def test_a_reader_that_went_away_ends_every_command_quietly_by_sigpipe(table, feeds):
    table.serve(feed_body("A", "B", "A"))
    env = table.ctl_env()
    for args in (["counts"], ["counts", "--json"], ["watch"], ["status"],
                 ["parse", "good.json"], ["qualify", "good.json"], ["--help"], ["counts", "-h"],
                 ["--version"]):
        result = closed_pipe_run([str(KESTRANDCTL), *args], env, cwd=feeds)
        assert (result.returncode, result.stderr) == (-signal.SIGPIPE, b""), args


def test_watch_ends_as_soon_as_its_reader_goes_away(table):
    table.serve(feed_body("A", "B", "A"))
    watch = subprocess.Popen([str(KESTRANDCTL), "watch"], env=table.ctl_env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        assert watch.stdout.readline() == b"2\tA\n"
        watch.stdout.close()  # like `kestrandctl watch | head -1`: no update comes meanwhile
        assert watch.wait(10) == -signal.SIGPIPE
        assert watch.stderr.read() == b""
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait(10)
        watch.stderr.close()
