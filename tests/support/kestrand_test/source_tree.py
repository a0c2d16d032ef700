# SPDX-License-Identifier: GPL-3.0-or-later
"""A copy of the source tree as a clone holds it, for a build elsewhere: everything but the build
folders, dist/ and git's folder at the top, and the tools' caches anywhere."""

import shutil
from pathlib import Path

from kestrand_test.paths import SOURCE_DIR

TOP_LEFT_OUT = {".git", "dist"}
LEFT_OUT = {"node_modules", "__pycache__", ".pytest_cache"}


def copy_of_the_tree(target: Path) -> Path:
    """Copies the source tree to `target` (which must not exist); returns `target`."""
    def ignored(folder: str, names: list[str]) -> list[str]:
        top = Path(folder) == SOURCE_DIR
        return [name for name in names if name in LEFT_OUT or
                (top and (name in TOP_LEFT_OUT or name.startswith("build")))]

    shutil.copytree(SOURCE_DIR, target, ignore=ignored, symlinks=True)
    return target
