# SPDX-License-Identifier: GPL-3.0-or-later
"""The tested build as `cmake --install` lays it out, in a folder of a test's own (DESTDIR), and
the French locale made by the test itself: what the translated kestrandctl needs to speak French
without touching this machine's own locales.

- `install_build(destdir, prefix)`: installs the build under test into `destdir` + `prefix`.
- `french_locale(folder)`: fr_FR.UTF-8 compiled by localedef into `folder`; the variables that
  select it (LOCPATH, LANG), or None when the locale sources are missing (package `locales`);
  `compiled_locale(folder, name)` the same for another locale (en_US).
"""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Optional

from kestrand_test.paths import BINARY_DIR
from kestrand_test.processes import clean_env

LOCALE_SOURCES = Path("/usr/share/i18n/locales/fr_FR")


def install_build(destdir: Path, prefix: str = "/usr") -> Path:
    """Runs `cmake --install` of the tested build into `destdir` under `prefix`; returns
    `destdir`."""
    completed = subprocess.run(["cmake", "--install", str(BINARY_DIR), "--prefix", prefix],
                               env=clean_env(DESTDIR=str(destdir)), capture_output=True,
                               text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    return destdir


def compiled_locale(folder: Path, name: str) -> Optional[dict[str, str]]:
    """The locale `name` (fr_FR, en_US...) in UTF-8, compiled into `folder` (once); the variables
    that select it, or None without its sources."""
    if not (LOCALE_SOURCES.parent / name).exists():
        return None
    folder.mkdir(parents=True, exist_ok=True)
    compiled = folder / f"{name}.UTF-8"
    if not compiled.exists():
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(compiled)], check=True,
                       env=clean_env(), capture_output=True, timeout=120)
    return {"LOCPATH": str(folder), "LANG": f"{name}.UTF-8"}


def french_locale(folder: Path) -> Optional[dict[str, str]]:
    """fr_FR.UTF-8 compiled into `folder` (once); the variables that select it."""
    return compiled_locale(folder, "fr_FR")
