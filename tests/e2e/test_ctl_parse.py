# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl parse: the real binary reading feed files and standard input."""
import gzip
import json
import subprocess

import pytest

from kestrand_test.feeds import real_feed
from kestrand_test.paths import FEEDS_DIR, KESTRANDCTL

RECORD = ('{"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire","Circonscription":"C",'
          '"Departement":"D","Candidat":"%s","DatePublication":"2022-03-07T00:00:00"}')


def run(*args, stdin=b""):
    # A bare environment: nothing of this machine's locale or proxies reaches the tool.
    return subprocess.run([str(KESTRANDCTL), "parse", *args], input=stdin, capture_output=True,
                          env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"}, timeout=60)


@pytest.fixture(scope="module")
def final_feed(tmp_path_factory):
    path = tmp_path_factory.mktemp("feeds") / "parrainagestotal.json"
    path.write_bytes(real_feed())
    return path


def test_prints_the_table_of_a_real_feed(final_feed):
    result = run(str(final_feed))
    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    lines = result.stdout.decode("utf-8").splitlines()
    assert len(lines) == 64
    assert lines[:2] == ["2636\tPÉCRESSE Valérie", "2098\tMACRON Emmanuel"]
    assert sum(int(line.split("\t")[0]) for line in lines) == 13427


def test_json_keeps_the_order_and_escapes(tmp_path):
    feed = "[%s]" % ",".join([RECORD % "B"] * 2 + [RECORD % r'say \"hi\"'] * 2 + [RECORD % "A"])
    path = tmp_path / "feed.json"
    path.write_text(feed, encoding="utf-8")
    result = run("--json", str(path))
    assert result.returncode == 0, result.stderr
    assert result.stdout == b'{"B": 2, "say \\"hi\\"": 2, "A": 1}\n'
    assert json.loads(result.stdout, object_pairs_hook=list) == [("B", 2), ('say "hi"', 2), ("A", 1)]


def test_reads_standard_input_and_accepts_a_content_type():
    feed = ("\ufeff[%s]" % (RECORD % "ZEMMOUR Éric")).encode("utf-8")
    for args in (["-"], ["--content-type", "application/json; charset=utf-8", "-"],
                 ["--content-type=application/json", "--json", "-"]):
        result = run(*args, stdin=feed)
        assert result.returncode == 0, (args, result.stderr)
        expected = '{"ZEMMOUR Éric": 1}\n' if "--json" in args else "1\tZEMMOUR Éric\n"
        assert result.stdout.decode("utf-8") == expected


@pytest.mark.parametrize("feed, line", [
    ('[{"Candidat":"X"}]', "1:17: missing field `Civilite`"),
    ('[\n["é", 5]]', "2:8: invalid type: integer `5`, expected a string"),
    ('{"a": 1}', "1:1: invalid type: map, expected a sequence"),
    # (the message's backslash shown as \\, as every text from outside is escaped)
    ('["\\"q"]', r'1:6: invalid type: string "\\"q", expected struct Signature'),
    ("", "1:0: EOF while parsing a value"),
])
def test_read_error_is_one_line_that_names_the_feed_and_the_place_and_status_1(feed, line):
    # FILE:LINE:COLUMN: MESSAGE, where editors and tools that read compilers' messages find it.
    result = run("-", stdin=feed.encode("utf-8"))
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode("utf-8") == f"kestrandctl parse: standard input:{line}\n"


def test_help_names_the_charset_option():
    result = run("--help")
    assert result.returncode == 0
    assert b"--content-type" in result.stdout and b"charset" in result.stdout


def test_reads_the_projects_xz_feeds_and_gzip_by_their_content(tmp_path, final_feed):
    expected = run(str(final_feed)).stdout
    xz_feed = FEEDS_DIR / "parrainagestotal.2022-03-07.json.xz"
    named_wrong = tmp_path / "parrainagestotal.json"  # gzip, whatever its name says
    named_wrong.write_bytes(gzip.compress(real_feed()))
    for args, stdin in [([str(xz_feed)], b""), ([str(named_wrong)], b""),
                        (["-"], xz_feed.read_bytes())]:
        result = run(*args, stdin=stdin)
        assert (result.returncode, result.stderr, result.stdout) == (0, b"", expected), args
