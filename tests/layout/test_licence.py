# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrand is GPL-3.0-or-later, and every source file says so in its first line, as SPDX writes
it, in the comments of its language: after a shebang line (or zsh's #compdef, which must come
first), an XML declaration or a DOCTYPE. So do the data files whose format has comments: the
systemd units, the D-Bus and desktop files, the man pages, the interface and AppStream XML, the
completions and the tools' settings. The translations' catalogues, the fixtures, the pictures and
the formats without comments (JSON, the changelog, po/LINGUAS) carry no such line."""

import re
import subprocess
from pathlib import Path

import pytest

from kestrand_test.paths import SOURCE_DIR

LICENCE = "SPDX-License-Identifier: GPL-3.0-or-later"
HASH_COMMENTED = {"scripts/needs", "debian/rules", "debian/control", "po4a.cfg", ".clang-format",
                  ".gitignore", "tests/pytest.ini", "tests/lsan.supp"}
LEFT_OUT = ("po/", "fuzz/corpus/", "tests/data/", "tests/e2e/pictures/")


def comment_of(path: str, first_line: str) -> str | None:
    """The line that `path` (relative to the tree) must carry, or None for a file of a kind that
    carries none."""
    if path.startswith(LEFT_OUT) and not path.endswith("CMakeLists.txt"):
        return None
    name = Path(path).name
    if re.search(r"\.(cpp|h|mjs)$", path):
        return f"// {LICENCE}"
    if (path.endswith((".py", ".install")) or name == "CMakeLists.txt" or path in HASH_COMMENTED
            or (path.startswith("data/") and
                re.search(r"\.(service\.in|desktop\.in|ini|bash|zsh|fish)$", path))):
        return f"# {LICENCE}"
    if path.startswith("data/") and path.endswith(".1"):
        return f'.\\" {LICENCE}'
    if path.startswith("data/") and path.endswith(".xml"):
        return f"<!-- {LICENCE} -->"
    if first_line.startswith("#!"):
        return f"// {LICENCE}" if "node" in first_line else f"# {LICENCE}"
    return None


def licence_problem(path: str, text: str) -> str | None:
    """What is wrong with the licence line of `path` holding `text`, or None."""
    lines = text.split("\n")
    wanted = comment_of(path, lines[0])
    if wanted is None:
        return None
    at = 0
    if lines[0].startswith(("#!", "#compdef")) or lines[0].startswith("<?xml"):
        at = 1
    elif lines[0].startswith("<!DOCTYPE"):
        while at < len(lines) and not lines[at].rstrip().endswith(">"):
            at += 1
        at += 1
    if at < len(lines) and lines[at] == wanted:
        return None
    return f"{path}:{at + 1}: not {wanted!r}"


def tracked_files(root: Path) -> list[str]:
    """The files of the tree as a clone holds them: git's list, or, outside a checkout, every file
    but the build folders' and the tools' caches."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0:
        return [name for name in listed.stdout.decode().split("\0") if name]
    skipped = {".git", "dist", "node_modules", "__pycache__", ".pytest_cache"}
    return [p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file() and not any(
        part in skipped or (i == 0 and part.startswith("build"))
        for i, part in enumerate(p.relative_to(root).parts))]


def test_every_source_file_carries_the_licence_line():
    problems = []
    for path in tracked_files(SOURCE_DIR):
        file = SOURCE_DIR / path
        if file.is_symlink() or not file.is_file():
            continue
        try:
            text = file.read_text(encoding="utf-8")
        except UnicodeDecodeError:
            continue  # a picture, a compressed fixture: no comments
        if problem := licence_problem(path, text):
            problems.append(problem)
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("path, text, right", [
    ("src/a.cpp", f"// {LICENCE}\n// A.\n", True),
    ("src/a.cpp", f"// A.\n// {LICENCE}\n", False),
    ("src/a.h", "#pragma once\n", False),
    ("scripts/run", f"#!/usr/bin/env bash\n# {LICENCE}\nset -e\n", True),
    ("scripts/run", "#!/usr/bin/env bash\nset -e\n", False),
    ("tools/gen.mjs", f"#!/usr/bin/env node\n// {LICENCE}\n", True),
    ("data/kestrandctl.zsh", f"#compdef kestrandctl\n# {LICENCE}\n", True),
    ("data/a.1", f'.\\" {LICENCE}\n.TH A 1\n', True),
    ("data/a.xml", f'<?xml version="1.0"?>\n<!-- {LICENCE} -->\n<a/>\n', True),
    ("data/a.xml", f'<?xml version="1.0"?>\n<a/>\n<!-- {LICENCE} -->\n', False),
    ("data/b.xml", f'<!DOCTYPE node PUBLIC "x"\n "y">\n<!-- {LICENCE} -->\n<node/>\n', True),
    ("tests/e2e/test_a.py", f'"""A."""\n# {LICENCE}\n', False),
    ("po/fr.po", "# French.\n", True),
    ("tools/package.json", "{}\n", True),
])
def test_the_check_reads_each_kind_of_file(path, text, right):
    assert (licence_problem(path, text) is None) == right
