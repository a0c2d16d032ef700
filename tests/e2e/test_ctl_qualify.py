# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrandctl qualify: the real binary reading saved feeds, crafted at each boundary of the rule
and the real ones of 2022, against the list of candidates the Constitutional Council published."""

import collections
import gzip
import json
import re
import subprocess

import pytest

from kestrand_test.feeds import real_feed
from kestrand_test.paths import FEEDS_DIR, KESTRANDCTL
from terminal import Tmux, run_on_pty

pytestmark = pytest.mark.skipif(not KESTRANDCTL.exists(), reason="kestrandctl is not built")

# Conseil constitutionnel, décision n° 2022-195 PDR du 7 mars 2022 arrêtant la liste des
# candidats (Journal officiel du 8 mars 2022), names as the feed writes them.
OFFICIAL_LIST = {"ARTHAUD Nathalie", "ROUSSEL Fabien", "MACRON Emmanuel", "LASSALLE Jean",
                 "LE PEN Marine", "ZEMMOUR Éric", "MÉLENCHON Jean-Luc", "HIDALGO Anne",
                 "JADOT Yannick", "PÉCRESSE Valérie", "POUTOU Philippe", "DUPONT-AIGNAN Nicolas"}
DATES = ["2022-02-01", "2022-02-03", "2022-02-08", "2022-02-10", "2022-02-15", "2022-02-17",
         "2022-02-22", "2022-02-24", "2022-03-01", "2022-03-03", "2022-03-07"]
# The publication in which each candidate of the list first met the rule.
FIRST_QUALIFIED = {"MACRON Emmanuel": "2022-02-03", "HIDALGO Anne": "2022-02-08",
                   "PÉCRESSE Valérie": "2022-02-08", "ARTHAUD Nathalie": "2022-02-15",
                   "LASSALLE Jean": "2022-02-17", "ROUSSEL Fabien": "2022-02-17",
                   "JADOT Yannick": "2022-02-22", "MÉLENCHON Jean-Luc": "2022-02-24",
                   "DUPONT-AIGNAN Nicolas": "2022-03-01", "LE PEN Marine": "2022-03-01",
                   "ZEMMOUR Éric": "2022-03-01", "POUTOU Philippe": "2022-03-07"}


def qualify(*args, stdin=b""):
    return subprocess.run([str(KESTRANDCTL), "qualify", *args], input=stdin, capture_output=True,
                          env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}, timeout=120)


def spread(first: int, departements: int, total: int) -> list:
    """`first` sponsorships from one departement, the rest of `total` evenly over the others."""
    rest, others = total - first, departements - 1
    return [first] + [rest // others + (1 if d < rest % others else 0) for d in range(others)]


def record(candidate: str, departement: str) -> dict:
    return {"Civilite": "Mme", "Nom": "N", "Prenom": "P", "Mandat": "Maire",
            "Circonscription": "C", "Departement": departement, "Candidat": candidate,
            "DatePublication": "2022-03-07T00:00:00"}


BOUNDARIES = {
    # candidate: (per departement, sponsorships, departements, most from one, counted, qualifies)
    "499 counted from 30": (spread(17, 30, 499), 499, 30, 17, 499, False),
    "500 counted from 30": (spread(17, 30, 500), 500, 30, 17, 500, True),
    "500 counted from 29": (spread(18, 29, 500), 500, 29, 18, 500, False),
    "50 from one": (spread(50, 30, 500), 500, 30, 50, 500, True),
    "51 from one": (spread(51, 30, 500), 500, 30, 51, 499, False),
}


def test_each_boundary_of_the_rule(tmp_path):
    records = [record(name, f"Département {d}")
               for name, (numbers, *_) in BOUNDARIES.items()
               for d, number in enumerate(numbers) for _ in range(number)]
    feed = tmp_path / "boundaries.json"
    feed.write_text(json.dumps(records, ensure_ascii=False, indent=2), encoding="utf-8")
    result = qualify("--json", str(feed))
    assert (result.returncode, result.stderr) == (0, b"")
    report = json.loads(result.stdout)
    assert report["feeds"] == [str(feed)]
    found = {c["candidate"]: (c["sponsorships"], c["departements"], c["most_from_one"],
                              c["counted"], c["qualifies"], c["first_qualified_in"])
             for c in report["candidates"]}
    assert found == {name: (*figures, str(feed) if figures[-1] else None)
                     for name, (_, *figures) in BOUNDARIES.items()}
    # Most sponsored first, then bytewise.
    assert [c["candidate"] for c in report["candidates"]] == [
        "50 from one", "500 counted from 29", "500 counted from 30", "51 from one",
        "499 counted from 30"]


@pytest.fixture(scope="module")
def feeds(tmp_path_factory):
    directory = tmp_path_factory.mktemp("feeds")
    for date in DATES:
        (directory / f"parrainagestotal.{date}.json").write_bytes(real_feed(date))
    return directory


def expected_standings(body: bytes) -> list:
    """The rule applied with Python's own JSON reader: an oracle for the binary."""
    per = collections.defaultdict(collections.Counter)
    for r in json.loads(body.decode("utf-8-sig")):
        per[r["Candidat"]][r["Departement"]] += 1
    rows = []
    for name, by_departement in per.items():
        counted = sum(min(n, 50) for n in by_departement.values())
        rows.append((name, sum(by_departement.values()), len(by_departement),
                     max(by_departement.values()), counted,
                     counted >= 500 and len(by_departement) >= 30))
    return sorted(rows, key=lambda row: (-row[1], row[0].encode()))


def test_the_final_feed_qualifies_exactly_the_official_list(feeds):
    final = feeds / "parrainagestotal.2022-03-07.json"
    result = qualify("--json", str(final))
    assert (result.returncode, result.stderr) == (0, b"")
    candidates = json.loads(result.stdout)["candidates"]
    assert [(c["candidate"], c["sponsorships"], c["departements"], c["most_from_one"],
             c["counted"], c["qualifies"]) for c in candidates] == \
        expected_standings(final.read_bytes())
    assert {c["candidate"] for c in candidates if c["qualifies"]} == OFFICIAL_LIST

    text = qualify(str(final))
    assert text.returncode == 0
    lines = text.stdout.decode().splitlines()
    assert lines[0].split() == ["#", "CANDIDATE", "SPONSORSHIPS", "DEPTS", "MAX", "COUNTED",
                                "QUALIFIED"]
    assert lines[1].split() == ["1", "PÉCRESSE", "Valérie", "2636", "107", "105", "2441", "yes"]
    assert lines[65].startswith("12 candidates of 64 qualify: ")


def test_over_the_eleven_publications_in_any_order_it_gives_the_date_each_first_qualified(
        feeds):
    paths = [str(feeds / f"parrainagestotal.{date}.json") for date in DATES]
    for given in (paths, list(reversed(paths)), paths[5:] + paths[:5]):
        result = qualify("--json", *given)
        assert (result.returncode, result.stderr) == (0, b"")
        report = json.loads(result.stdout)
        # Read in the order of their publication, whatever the order given.
        assert (report["feeds"], report["published"]) == (paths, DATES)
        first = {c["candidate"]: (c["first_qualified_on"], c["first_qualified_in"])
                 for c in report["candidates"] if c["first_qualified_on"]}
        assert first == {name: (date, str(feeds / f"parrainagestotal.{date}.json"))
                         for name, date in FIRST_QUALIFIED.items()}
        assert {c["candidate"] for c in report["candidates"] if c["qualifies"]} == OFFICIAL_LIST
        text = qualify(*given).stdout.decode().splitlines()
        assert text[0].split()[-1] == "QUALIFIED"
        assert text[11].endswith("  2022-03-07") and "POUTOU" in text[11]
        assert text[1].endswith("  2022-02-08") and "PÉCRESSE" in text[1]
        assert text[13].endswith("  no") and "ASSELINEAU" in text[13]


def test_saved_feeds_compressed_with_xz_or_gzip_are_read_by_their_content(feeds, tmp_path):
    def standings(stdout: bytes) -> list:
        return [{key: value for key, value in candidate.items() if key != "first_qualified_in"}
                for candidate in json.loads(stdout)["candidates"]]

    final = FEEDS_DIR / "parrainagestotal.2022-03-07.json.xz"
    plain = standings(qualify("--json", str(feeds / "parrainagestotal.2022-03-07.json")).stdout)
    (tmp_path / "saved").write_bytes(gzip.compress(real_feed()))  # a gzip file without its .gz
    for path in (final, tmp_path / "saved"):
        result = qualify("--json", str(path))
        assert (result.returncode, result.stderr) == (0, b"")
        assert standings(result.stdout) == plain
    from_stdin = qualify("--json", "-", stdin=final.read_bytes())
    assert standings(from_stdin.stdout) == plain
    broken = tmp_path / "broken.json.xz"
    broken.write_bytes(final.read_bytes()[:1000])
    result = qualify(str(broken))
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == \
        f"kestrandctl qualify: {broken}: xz: unexpected end of the compressed data\n"


def test_on_an_80_column_terminal_the_eleven_xz_feeds_fit(tmp_path):
    paths = [str(FEEDS_DIR / f"parrainagestotal.{date}.json.xz") for date in DATES]
    status, written, stderr = run_on_pty([str(KESTRANDCTL), "qualify", "--no-pager", *paths],
                                         {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                                          "TERM": "xterm-256color"}, 80)
    assert (status, stderr) == (0, b"")
    lines = written.decode().splitlines()
    print("\n".join(lines))
    assert max(len(line) for line in lines) <= 79
    assert lines[0].split() == ["#", "CANDIDATE", "SPONSORSHIPS", "DEPTS", "MAX", "COUNTED",
                                "QUALIFIED"]
    assert sum(1 for line in lines[1:65] if re.search(r"  2022-0\d-\d\d$", line)) == 12


def test_reads_standard_input_as_parse_does():
    # A byte-order mark names the encoding, as in a downloaded body.
    feed = ("\ufeff[" + json.dumps(record("ZEMMOUR Éric", "Var")) + "]").encode("utf-16-le")
    result = qualify("--json", "-", stdin=feed)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["candidates"][0]["candidate"] == "ZEMMOUR Éric"


def test_a_feed_it_cannot_read_is_named_with_its_error_and_the_others_are_read(feeds,
                                                                             tmp_path):
    # As a person saves them: one whole, one cut short by a failed download, one empty.
    final = FEEDS_DIR / "parrainagestotal.2022-03-07.json.xz"
    truncated = tmp_path / "trunc.json"
    truncated.write_bytes(real_feed()[:150_000])
    empty = tmp_path / "empty.json"
    empty.write_bytes(b"")
    alone = qualify(str(final))
    result = qualify(str(final), str(truncated), str(empty))
    assert (result.returncode, result.stdout) == (1, alone.stdout)
    lines = result.stderr.decode().splitlines()
    assert re.fullmatch(rf"kestrandctl qualify: {re.escape(str(truncated))}:\d+:\d+: EOF while "
                        r"parsing a (string|value|list|object)", lines[0]), lines
    assert lines[1:] == [f"kestrandctl qualify: {empty}:1:0: EOF while parsing a value"]
    as_json = qualify("--json", str(truncated), str(final))
    assert as_json.returncode == 1
    assert json.loads(as_json.stdout)["feeds"] == [str(final)]
    bad = tmp_path / "bad.json"
    bad.write_text('[{"Candidat": "X"}]')
    result = qualify(str(bad))
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == \
        f"kestrandctl qualify: {bad}:1:18: missing field `Civilite`\n"


def test_on_a_terminal_the_report_goes_through_the_pager_as_git_does(tmp_path):
    paths = [str(FEEDS_DIR / f"parrainagestotal.{date}.json.xz") for date in DATES]
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TERM": "tmux-256color"}
    # less -FRX: the heading stays on top of the first screen, q quits.
    with Tmux(tmp_path, [str(KESTRANDCTL), "qualify", *paths], env, 80, 24) as tmux:
        screen = tmux.wait_for_screen(lambda s: s[-1] == ":", "less's prompt")
        assert screen[0].split() == ["#", "CANDIDATE", "SPONSORSHIPS", "DEPTS", "MAX", "COUNTED",
                                     "QUALIFIED"], screen
        assert "PÉCRESSE" in screen[1]
        tmux.keys("q")
        assert tmux.exit_status() == 0
    # PAGER chooses it; PAGER=cat and --no-pager, none.
    for variables, args, first in [({"PAGER": "sed 's/^/paged:/'"}, [], "paged: #  CANDIDATE"),
                                   ({"PAGER": "cat"}, [], " #  CANDIDATE"),
                                   ({}, ["--no-pager"], " #  CANDIDATE")]:
        with Tmux(tmp_path, [str(KESTRANDCTL), "qualify", *args, *paths], {**env, **variables},
                  80, 24) as tmux:
            assert tmux.exit_status() == 0
            assert tmux.screen(history=True)[0].startswith(first), (variables, args)


@pytest.mark.parametrize("columns", [40, 60])
def test_a_narrow_terminal_gets_lines_that_fit_without_wrapping(columns):
    paths = [str(FEEDS_DIR / f"parrainagestotal.{date}.json.xz") for date in DATES]
    status, written, stderr = run_on_pty([str(KESTRANDCTL), "qualify", "--no-pager", *paths],
                                         {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                                          "TERM": "xterm-256color"}, columns)
    assert (status, stderr) == (0, b"")
    lines = written.decode().splitlines()
    print("\n".join(lines))
    assert max(len(line) for line in lines) <= columns - 1
    assert sum(1 for line in lines[1:65] if re.search(r"  2022-0\d-\d\d$", line)) == 12
