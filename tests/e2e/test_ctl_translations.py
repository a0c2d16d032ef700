# SPDX-License-Identifier: GPL-3.0-or-later
"""The translations stay in step with the English texts: tools/update-po, run on a copy of the
sources, finds nothing to add to the templates and nothing untranslated or fuzzy in any catalogue
(kestrandctl's, po/LANG.po, the clients' library's, po/client/LANG.po, the window's,
po/gtk/LANG.po, and the man page's, po/man/LANG.po); and every translation keeps the values ({1}, {2}...) and the typography of its
language."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

from kestrand_test.paths import SOURCE_DIR
from kestrand_test.processes import clean_env

LANGUAGES = (SOURCE_DIR / "po/LINGUAS").read_text().split()
TOOLS = ["xgettext", "msgmerge", "msgfmt", "po4a"]

pytestmark = pytest.mark.skipif(any(shutil.which(tool) is None for tool in TOOLS),
                                reason="gettext or po4a is not installed")


def msgids(template: Path) -> set[str]:
    """The texts of a catalogue, as msgcat writes them one to a line."""
    listed = subprocess.run(["msgcat", "--no-wrap", "--no-location", str(template)],
                            capture_output=True, text=True, check=True, env=clean_env())
    return {line for line in listed.stdout.splitlines()
            if line.startswith(("msgid ", "msgid_plural "))}


@pytest.fixture(scope="module")
def updated(tmp_path_factory) -> Path:
    """A copy of what tools/update-po reads and writes, brought up to date by it."""
    copy = tmp_path_factory.mktemp("sources")
    for part in ["CMakeLists.txt", "po4a.cfg", "tools/update-po", "data/kestrandctl.1",
                 "data/kestrand.1", "src/client", "src/ctl", "src/gtk",
                 "po"]:
        source, target = SOURCE_DIR / part, copy / part
        target.parent.mkdir(parents=True, exist_ok=True)
        (shutil.copytree if source.is_dir() else shutil.copy2)(source, target)
    done = subprocess.run([str(copy / "tools/update-po")], cwd=copy, capture_output=True,
                          text=True, env=clean_env(), timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    print(done.stdout)
    return copy


@pytest.mark.parametrize("template", ["po/kestrandctl.pot", "po/client/kestrand-client.pot",
                                      "po/gtk/kestrand-gtk.pot", "po/man/man-pages.pot"])
def test_the_templates_hold_every_text_of_the_sources(updated, template):
    assert msgids(updated / template) == msgids(SOURCE_DIR / template), \
        "the template is stale: run tools/update-po"


@pytest.mark.parametrize("catalogue", [f"po/{folder}{language}.po" for language in LANGUAGES
                                       for folder in ("", "client/", "gtk/", "man/")])
def test_every_text_is_translated(updated, catalogue):
    checked = subprocess.run(["msgfmt", "--check", "--statistics", "--output-file=/dev/null",
                              str(updated / catalogue)], capture_output=True, text=True,
                             env=clean_env())
    assert checked.returncode == 0, checked.stderr
    # "N translated messages." and nothing fuzzy or untranslated.
    assert re.fullmatch(r"\d+ translated messages?\.\n", checked.stderr), \
        f"{catalogue}: {checked.stderr.strip()}: run tools/update-po and translate"


def entries(catalogue: Path) -> list[dict[str, str]]:
    """The entries of a catalogue: msgid, msgid_plural, msgstr, msgstr[N], unwrapped."""
    text = subprocess.run(["msgcat", "--no-wrap", str(catalogue)], capture_output=True,
                          text=True, check=True, env=clean_env()).stdout
    found = []
    for block in text.split("\n\n"):
        entry = {}
        for key, value in re.findall(r'^(msgid_plural|msgid|msgstr(?:\[\d\])?) "(.*)"$', block,
                                     re.MULTILINE):
            entry[key] = value
        if entry.get("msgid"):
            found.append(entry)
    return found


@pytest.mark.parametrize("folder", ["po", "po/client", "po/gtk"])
@pytest.mark.parametrize("language", LANGUAGES)
def test_translations_keep_the_values_and_the_typography(folder, language):
    for entry in entries(SOURCE_DIR / f"{folder}/{language}.po"):
        values = sorted(re.findall(r"\{\d\}", entry["msgid"]))
        for key, text in entry.items():
            if key.startswith("msgstr"):
                assert sorted(set(re.findall(r"\{\d\}", text))) == sorted(set(values)), entry
                if language == "fr":
                    # A no-break space before ":" and ";" and inside « », as French writes them.
                    assert not re.search(r" [:;]|« | »", text), entry
