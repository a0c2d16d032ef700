# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package that scripts/package built for the tests (CTest's fixture `package` builds it
into KESTRAND_PACKAGE_DIR), and what apt installs with it.

- `built(folder)`: the products of one build: the .deb of each binary package (kestrand, and
  kestrand-gtk, the window), the .changes.
- `apt_choices(deb)`: the packages that `apt install ./x.deb` installs for its Depends on a bare
  system: the first alternative of each group, as apt chooses (a virtual name with one provider
  is fine: apt takes that provider).
"""

from __future__ import annotations

import os
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

from kestrand_test.paths import BINARY_DIR, SOURCE_DIR
from kestrand_test.processes import clean_env

PACKAGE = "kestrand"
WINDOW_PACKAGE = "kestrand-gtk"  # the window, from the same source
PACKAGE_DIR = Path(os.environ.get("KESTRAND_PACKAGE_DIR", BINARY_DIR / "package"))
SCRIPT = SOURCE_DIR / "scripts/package"


@dataclass
class Build:
    debs: dict[str, Path]  # binary package name -> .deb
    changes: Path

    @property
    def deb(self) -> Path:
        return self.debs[PACKAGE]

    @property
    def window_deb(self) -> Path:
        return self.debs[WINDOW_PACKAGE]


def built(folder: Path = PACKAGE_DIR) -> Build:
    debs = {}
    for deb in sorted(folder.glob("*.deb")):
        debs[deb.name.split("_")[0]] = deb
    changes = sorted(folder.glob(f"{PACKAGE}_*.changes"))
    if PACKAGE not in debs or len(changes) != 1:
        raise FileNotFoundError(f"no build of {PACKAGE} in {folder} (run scripts/package "
                                f"{folder}, or CTest's package.build): {sorted(folder.glob('*'))}")
    return Build(debs, changes[0])


def field(deb: Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "--field", str(deb), name], capture_output=True, text=True,
                          check=True, env=clean_env()).stdout.strip()


def depends(deb: Path) -> list[list[str]]:
    """The Depends of `deb`: one list of package names (versions and architectures dropped) for
    each group of alternatives."""
    groups = [group for group in field(deb, "Depends").split(",") if group.strip()]
    return [[re.split(r"[\s(:]", alternative.strip())[0] for alternative in group.split("|")]
            for group in groups]


def apt_choices(deb: Path) -> list[str]:
    return sorted({group[0] for group in depends(deb)})
