# SPDX-License-Identifier: GPL-3.0-or-later
"""The code stays in the layers that HACKING.md's map draws. The map gives each folder of src/ (and
each test folder that links a narrower library) its arrows, the folders it may include; an arrow
reaches on through the folders it points to. An include of "folder/..." that no arrow leads to,
an arrow that no include of the folder uses, a link line of CMakeLists.txt that states other
arrows, and a folder of src/ that the map leaves out each fail a test."""

import re
from pathlib import Path

from kestrand_test.paths import SOURCE_DIR

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.MULTILINE)
ENTRY = re.compile(r"^(\S+)\s")
ARROW = re.compile(r"->\s*([a-z_]+(?:\s*,\s*[a-z_]+)*)\s*$", re.MULTILINE)
LINK = re.compile(r"target_link_libraries\(\s*kestrand_(\w+)\s+PUBLIC\s+([^)]*)\)")
SOURCES = (".h", ".cpp")


def read_map(hacking: str) -> dict[str, set[str]]:
    """The entries of the map (the code block under "## The map") that have an arrow: each path
    ("src/feed/", "tests/unit/client/", "tests/fetch_probe.cpp") and the folders of src/ that its
    arrow names ("nothing": none)."""
    section = re.split(r"^## The map\n", hacking, maxsplit=1, flags=re.MULTILINE)[1]
    block = section.split("```\n", 2)[1]
    entries: dict[str, list[str]] = {}
    current = None
    for line in block.splitlines():
        start = ENTRY.match(line)
        if start:
            current = start.group(1)
            entries[current] = []
        if current is not None:
            entries[current].append(line)
    arrows = {}
    for path, lines in entries.items():
        found = ARROW.findall("\n".join(lines))
        assert len(found) <= 1, f"the map gives {path} {len(found)} arrows"
        if found:
            names = {name.strip() for name in found[0].split(",")}
            arrows[path] = set() if names == {"nothing"} else names
    return arrows


def reach(arrows: dict[str, set[str]], path: str) -> set[str]:
    """The folders of src/ that the entry `path` may include: its arrows and theirs, on and on."""
    reached, todo = set(), list(arrows[path])
    while todo:
        folder = todo.pop()
        if folder not in reached:
            reached.add(folder)
            todo.extend(arrows.get(f"src/{folder}/", ()))
    return reached


def entry_of(arrows: dict[str, set[str]], relative: str) -> str | None:
    """The entry of the map that a file (a path relative to the tree) falls under: the longest
    path of an entry that is the file or one of its folders."""
    matches = [path for path in arrows if relative == path or
               (path.endswith("/") and relative.startswith(path))]
    return max(matches, key=len, default=None)


def included_folders(source: Path) -> set[str]:
    return set(INCLUDE.findall(source.read_text(encoding="utf-8")))


def crossings(root: Path, arrows: dict[str, set[str]]) -> list[str]:
    """Every include under `root` of a folder of src/ that the map's arrows do not lead to."""
    folders = {folder.name for folder in (root / "src").iterdir() if folder.is_dir()}
    sources = set()
    for path in arrows:
        place = root / path
        sources |= set(place.rglob("*")) if path.endswith("/") else {place}
    found = []
    for source in sorted(p for p in sources if p.suffix in SOURCES and p.is_file()):
        relative = source.relative_to(root).as_posix()
        entry = entry_of(arrows, relative)
        own = entry.split("/")[1] if entry.startswith("src/") else None
        allowed = reach(arrows, entry) | {own}
        for folder in sorted((included_folders(source) & folders) - allowed):
            found.append(f"{relative} includes {folder}/, where {entry} has no arrow")
    return found


def unused_arrows(root: Path, arrows: dict[str, set[str]]) -> list[str]:
    """The arrows of src/'s folders that no include of the folder follows."""
    found = []
    for path, targets in arrows.items():
        if not path.startswith("src/"):
            continue
        used = set()
        for source in (root / path).glob("*"):
            if source.suffix in SOURCES:
                used |= included_folders(source)
        found += [f"{path} -> {target}: no include of {path} uses it"
                  for target in sorted(targets - used)]
    return found


def test_the_map_names_every_folder_of_src():
    arrows = read_map((SOURCE_DIR / "HACKING.md").read_text(encoding="utf-8"))
    mapped = {path for path in arrows if path.startswith("src/")}
    folders = {f"src/{folder.name}/" for folder in (SOURCE_DIR / "src").iterdir() if folder.is_dir()}
    assert mapped == folders


def test_every_include_follows_an_arrow_of_the_map():
    arrows = read_map((SOURCE_DIR / "HACKING.md").read_text(encoding="utf-8"))
    found = crossings(SOURCE_DIR, arrows)
    assert not found, "\n".join(found)


def test_every_arrow_of_the_map_is_an_include():
    arrows = read_map((SOURCE_DIR / "HACKING.md").read_text(encoding="utf-8"))
    found = unused_arrows(SOURCE_DIR, arrows)
    assert not found, "\n".join(found)


def test_each_library_links_the_folders_of_its_arrows():
    arrows = read_map((SOURCE_DIR / "HACKING.md").read_text(encoding="utf-8"))
    cmake = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    linked = {path: set() for path in arrows if path.startswith("src/")}
    for library, items in LINK.findall(cmake):
        if f"src/{library}/" in linked:
            linked[f"src/{library}/"] |= set(re.findall(r"\bkestrand_(\w+)", items))
    assert linked == {path: targets for path, targets in arrows.items() if path in linked}


MAP = """\
## The map

```
src/text/     the decoder                                                   -> nothing
src/feed/     the reader, which decodes with text/
              (a second line)                                               -> text
src/bus/      the connection                                                -> feed
src/ctl/      a front end                                                   -> bus
tests/unit/   its tests                                                     -> ctl
data/         files
```
"""


def test_a_wrong_include_is_found_and_one_along_the_arrows_is_not(tmp_path):
    arrows = read_map(MAP)
    assert arrows == {"src/text/": set(), "src/feed/": {"text"}, "src/bus/": {"feed"},
                      "src/ctl/": {"bus"}, "tests/unit/": {"ctl"}}
    sources = {
        "src/text/decoder.cpp": '#include "text/decoder.h"\n',
        "src/feed/reader.cpp": '#include "text/decoder.h"\n',
        "src/bus/connection.cpp": '#include "feed/reader.h"\n#include "text/decoder.h"\n',
        "src/ctl/main.cpp": '#include "bus/connection.h"\n',
        "tests/unit/reader_test.cpp": '#include "feed/reader.h"\n#include "support/peers.h"\n',
    }
    for path, text in sources.items():
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(text)
    assert crossings(tmp_path, arrows) == []
    assert unused_arrows(tmp_path, arrows) == []

    # Against the arrows: the reader reaching up to the bus, the decoder to anything.
    (tmp_path / "src/feed/reader.h").write_text('#include "bus/connection.h"\n')
    (tmp_path / "src/text/decoder.h").write_text('  #  include "feed/reader.h"\n')
    assert crossings(tmp_path, arrows) == [
        "src/feed/reader.h includes bus/, where src/feed/ has no arrow",
        "src/text/decoder.h includes feed/, where src/text/ has no arrow",
    ]
    # An arrow that nothing follows is no longer true.
    (tmp_path / "src/ctl/main.cpp").write_text("#include <string>\n")
    assert unused_arrows(tmp_path, arrows) == ["src/ctl/ -> bus: no include of src/ctl/ uses it"]
