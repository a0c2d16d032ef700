# SPDX-License-Identifier: GPL-3.0-or-later
"""Two builds give the same .deb bytes: the package of CTest's fixture, and a second one built by
scripts/package from a copy of the tree (without git, every file dated 2001, long before the
changelog's date: dpkg clamps later dates to it, not earlier ones), in another folder, under
another time zone, umask and locale. When they differ, diffoscope says where."""

import os
import shutil
import subprocess
from pathlib import Path

from kestrand_test.debian_package import built
from kestrand_test.paths import BINARY_DIR
from kestrand_test.processes import clean_env
from kestrand_test.source_tree import copy_of_the_tree

SECOND = BINARY_DIR / "package-again"
OLD_DATE = 978307200  # 2001-01-01


def old_copy_of_the_tree(target: Path) -> Path:
    copy_of_the_tree(target)
    for path in [target, *target.rglob("*")]:
        os.utime(path, (OLD_DATE, OLD_DATE), follow_symlinks=False)
    return target


def diffoscope(first: Path, second: Path) -> str:
    report = BINARY_DIR / f"diffoscope-{first.name}.txt"
    subprocess.run(["diffoscope", "--no-progress", "--text", str(report), str(first),
                    str(second)], env=clean_env(), capture_output=True, timeout=900)
    text = report.read_text(errors="replace") if report.exists() else "(no report)"
    return f"diffoscope {first} {second} (all of it: {report}):\n{text[:20000]}"


def test_second_build_from_another_folder_gives_the_same_debs(tmp_path):
    first = built()
    tree = old_copy_of_the_tree(tmp_path / "kestrand")
    shutil.rmtree(SECOND, ignore_errors=True)
    made = subprocess.run([str(tree / "scripts/package"), str(SECOND)],
                          env=clean_env(TZ="Pacific/Kiritimati", LANG="C"),
                          preexec_fn=lambda: os.umask(0o002), capture_output=True, text=True,
                          timeout=1800)
    assert made.returncode == 0, made.stderr[-5000:]
    second = built(SECOND)
    assert sorted(second.debs) == sorted(first.debs)
    differ = [name for name in first.debs
              if first.debs[name].read_bytes() != second.debs[name].read_bytes()]
    assert differ == [], "\n".join(diffoscope(first.debs[name], second.debs[name])
                                   for name in differ)
