"""The libraries stay in their layers: the service's code includes nothing of the front ends, the
clients' library nothing of any front end, and no front end anything of another."""

import re
from pathlib import Path

from kestrand_test.paths import SOURCE_DIR

SRC = SOURCE_DIR / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.MULTILINE)
FRONT_ENDS = {"ctl", "gtk"}

# What each folder of src/ may not include, by the folder of the included file.
FORBIDDEN = {"client": FRONT_ENDS | {"main"}, "ctl": {"gtk", "main"}, "gtk": {"ctl", "main"}}
CORE_FORBIDDEN = FRONT_ENDS | {"client"}


def test_no_layer_includes_one_above_it_or_beside_it():
    crossings = []
    for source in sorted(p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp")):
        folder = source.relative_to(SRC).parts[0]
        forbidden = FORBIDDEN.get(folder, CORE_FORBIDDEN)
        for included in set(INCLUDE.findall(source.read_text())) & forbidden:
            crossings.append(f"{source.relative_to(SRC)} includes {included}/")
    assert not crossings, "\n".join(crossings)
