# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/package never fails silently: it builds nothing while the version of CMake's project(),
of debian/changelog and of the man pages' title lines differ, and says which; a build that fails
shows its errors and the end of its log. (Each case stops early, on a part of the tree: no
complete build.)"""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from kestrand_test.paths import SOURCE_DIR
from kestrand_test.processes import clean_env

VERSION = re.search(r"^project\(kestrand VERSION ([0-9.]+)[ )]",
                    (SOURCE_DIR / "CMakeLists.txt").read_text(), re.MULTILINE)[1]
OTHER = VERSION + ".1"


def test_tree_agrees_on_one_version():
    changelog = (SOURCE_DIR / "debian/changelog").read_text()
    assert changelog.startswith(f"kestrand ({VERSION}) ")
    for page in (SOURCE_DIR / "data").glob("*.1"):
        title = [line for line in page.read_text().splitlines() if line.startswith(".TH ")]
        assert len(title) == 1 and f'"kestrand {VERSION}"' in title[0], page


def package_changed(tmp_path: Path, path: str, old: str, new: str
                    ) -> tuple[subprocess.CompletedProcess, Path]:
    """scripts/package run on a copy of what it reads before building, `old` replaced with `new`
    in `path`; its run and its output folder."""
    tree = tmp_path / "tree"
    tree.mkdir()
    for part in ["scripts", "debian", "data"]:
        shutil.copytree(SOURCE_DIR / part, tree / part)
    shutil.copyfile(SOURCE_DIR / "CMakeLists.txt", tree / "CMakeLists.txt")
    changed = tree / path
    text = changed.read_text()
    assert old in text
    changed.write_text(text.replace(old, new, 1))
    output = tmp_path / "dist"
    return subprocess.run([str(tree / "scripts/package"), str(output)], capture_output=True,
                          text=True, env=clean_env(), timeout=600), output


@pytest.mark.parametrize("path, old, new, said", [
    ("debian/changelog", f"kestrand ({VERSION})", f"kestrand ({OTHER})",
     f"debian/changelog says {OTHER} but CMakeLists.txt says {VERSION}"),
    ("CMakeLists.txt", f"project(kestrand VERSION {VERSION}", f"project(kestrand VERSION {OTHER}",
     f"debian/changelog says {VERSION} but CMakeLists.txt says {OTHER}"),
    ("data/kestrandctl.1", f'"kestrand {VERSION}"', f'"kestrand {OTHER}"',
     f'do not say "kestrand {VERSION}" on their .TH line: data/kestrandctl.1'),
])
def test_package_refuses_versions_that_differ(tmp_path, path, old, new, said):
    refused, output = package_changed(tmp_path, path, old, new)
    assert refused.returncode == 1, refused.stderr
    assert said in refused.stderr
    assert not output.exists()


def test_failed_build_shows_its_errors(tmp_path):
    failed, output = package_changed(tmp_path, "CMakeLists.txt", "\noption(",
                                     '\nmessage(FATAL_ERROR "the tree is broken")\noption(')
    assert failed.returncode == 1
    # CMake's error, dh's, and where the whole log is.
    for said in ["the tree is broken", "dh_auto_configure: error:",
                 "scripts/package: dpkg-buildpackage failed (above: its errors; all of its log: "
                 f"{output}/kestrand_{VERSION}_"]:
        assert said in failed.stderr
    assert [path.suffix for path in output.iterdir()] == [".build"]


@pytest.mark.parametrize("arguments", [["one", "two"], ["--install", "--install"],
                                       ["dist", "--install"]])
def test_package_refuses_other_arguments(tmp_path, arguments):
    refused = subprocess.run([str(SOURCE_DIR / "scripts/package"), *arguments], cwd=tmp_path,
                             capture_output=True, text=True, env=clean_env(), timeout=60)
    assert (refused.returncode, refused.stderr) == (
        2, "usage: scripts/package [--install] [-j N] [OUTPUT]\n")
    assert list(tmp_path.iterdir()) == []


def stubbed(tmp_path: Path, name: str, also: str = "") -> tuple[dict[str, str], Path]:
    """An environment whose PATH runs a stand-in `name` first, which writes its arguments as one
    line into the file returned (and runs `also`)."""
    stubs = tmp_path / "stubs"
    stubs.mkdir(exist_ok=True)
    record = tmp_path / f"{name}.args"
    stub = stubs / name
    stub.write_text(f'#!/bin/sh\necho "$*" >>{record}\n{also}\n')
    stub.chmod(0o755)
    env = clean_env()
    env["PATH"] = f"{stubs}:{env['PATH']}"
    return env, record


PROCESSORS = str(len(os.sched_getaffinity(0)))
JOBS = [
    # arguments, CMAKE_BUILD_PARALLEL_LEVEL, the jobs of the build
    ([], None, PROCESSORS),
    ([], "3", "3"),
    (["-j", "2"], "3", "2"),
    (["-j5"], None, "5"),
]


@pytest.mark.parametrize("args, level, jobs", JOBS)
def test_build_release_runs_the_jobs_it_is_given(tmp_path, args, level, jobs):
    tree = tmp_path / "tree"
    shutil.copytree(SOURCE_DIR / "scripts", tree / "scripts")
    env, record = stubbed(tmp_path, "cmake")
    if level is not None:
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = level
    done = subprocess.run([str(tree / "scripts/build-release"), *args], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    build = [line for line in record.read_text().splitlines() if line.startswith("--build")]
    assert build == [
        f"--build build-release -j {jobs} --target kestrand kestrandctl kestrand-gtk"]


@pytest.mark.parametrize("args, level, jobs", JOBS)
def test_package_runs_the_jobs_it_is_given(tmp_path, args, level, jobs):
    # The stand-in of dpkg-buildpackage leaves the products of a build where it would.
    env, record = stubbed(tmp_path, "dpkg-buildpackage",
                          f"touch ../kestrand_{VERSION}_all.deb ../kestrand_{VERSION}_all.buildinfo "
                          f"../kestrand_{VERSION}_all.changes")
    if level is not None:
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = level
    tree = tmp_path / "tree"
    tree.mkdir()
    for part in ["scripts", "debian", "data"]:
        shutil.copytree(SOURCE_DIR / part, tree / part)
    shutil.copyfile(SOURCE_DIR / "CMakeLists.txt", tree / "CMakeLists.txt")
    done = subprocess.run([str(tree / "scripts/package"), *args, str(tmp_path / "dist")],
                          env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert record.read_text() == f"--build=binary --no-sign -j{jobs}\n"
