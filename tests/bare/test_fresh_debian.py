# SPDX-License-Identifier: GPL-3.0-or-later
"""The README's commands start on a bare Debian 12, as a new user's machine does (mmdebstrap's
essential packages and apt: no compiler, no Python, no desktop), in a chroot that reaches
Debian's mirror, from a copy of this tree:

- scripts/needs names every command and Python module that the scripts and tests call, beyond
  what the bare system has;
- after `scripts/install-deps --build`, `--demo` and the full mode, everything that scripts/needs
  lists for the mode is there, and the builds of scripts/test configure and link;
- after `scripts/install-deps --package` (on a copy of the system with --build's packages), the
  package's build dependencies are met and `scripts/package --install` builds the package there
  and installs it, as Debian's build daemons build a package in a clean chroot.

Root only. The bare system is built once into the build folder (shared with the install test);
apt's downloads are kept beside it for the next run."""

from __future__ import annotations

import os
import shlex
import shutil
import subprocess
from pathlib import Path

import pytest

from kestrand_test.chroot import Chroot, bare_system
from kestrand_test.container import HOST_PATH
from kestrand_test.needs import (ARGUMENTS, KINDS, brought_by, imported_modules, named_commands,
                                 read_needs, unlisted)
from kestrand_test.paths import BINARY_DIR
from kestrand_test.source_tree import copy_of_the_tree

CACHE = BINARY_DIR / "package-root"  # the bare system's tar, shared with the install test
ARCHIVES = BINARY_DIR / "bare-system" / "archives"  # apt's downloads, this test's own
SOURCE = "/src/kestrand"  # where the tree is copied in the chroot
ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
       "LANG": "C.UTF-8", "HOME": "/root"}
# An install of every mode downloads and unpacks about 600 packages; the package build takes
# about a minute on 2 cores.
INSTALL_SECONDS = 1800
NEEDS = read_needs()

if os.geteuid() != 0:
    pytest.skip("no bare-system check: a chroot needs root", allow_module_level=True)


def run(chroot: Chroot, script: str, *arguments: str, timeout: float = 600
        ) -> subprocess.CompletedProcess:
    """The shell `script` with `arguments` in the chroot, as root in the copied tree."""
    return chroot.run(["/bin/sh", "-c", f"cd {SOURCE} && {script}", "sh", *arguments],
                      env=ENV, timeout=timeout)


def check(chroot: Chroot, script: str, *arguments: str, timeout: float = 600) -> str:
    done = run(chroot, script, *arguments, timeout=timeout)
    assert done.returncode == 0, f"{script} exited with {done.returncode}:\n" \
        f"{done.stdout[-3000:]}{done.stderr[-3000:]}"
    return done.stdout + done.stderr


def present(chroot: Chroot, kind: str, names: set[str]) -> set[str]:
    """Those of `names` that the chroot has: commands on its PATH, files, or Python modules that
    its /usr/bin/python3 imports."""
    if kind == "module":
        probe = ("import importlib, sys\n"
                 "for name in sys.argv[1:]:\n"
                 "    try:\n"
                 "        importlib.import_module(name)\n"
                 "        print(name)\n"
                 "    except ImportError:\n"
                 "        pass\n")
        script = (f'[ -x /usr/bin/python3 ] || exit 0; '
                  f'exec /usr/bin/python3 -c {shlex.quote(probe)} "$@"')
    else:
        test = 'command -v "$name" >/dev/null' if kind == "command" else '[ -e "$name" ]'
        script = f'for name; do {test} && echo "$name"; done; true'
    found = run(chroot, script, *sorted(names))
    assert found.returncode == 0, found.stderr
    return set(found.stdout.split())


def missing(chroot: Chroot, mode: str) -> str:
    """What scripts/needs lists for `mode` and the chroot lacks, one a line, or ""."""
    lacking = []
    for kind in KINDS:
        needs = brought_by(NEEDS, mode, kind)
        found = present(chroot, kind, {need.name for need in needs})
        lacking += [need for need in needs if need.name not in found]
    command = " ".join(["scripts/install-deps", *ARGUMENTS[mode]])
    return "".join(f"after {command}, missing: {need}\n" for need in lacking)


def install_deps(chroot: Chroot, mode: str) -> str:
    return check(chroot, 'exec scripts/install-deps "$@"', *ARGUMENTS[mode],
                 timeout=INSTALL_SECONDS)


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """The bare system with a copy of this tree in it; yields the chroot and the commands that
    the scripts and tests name which the bare system has of itself."""
    work = tmp_path_factory.mktemp("bare")
    with bare_system(CACHE, work / "root", ARCHIVES) as chroot:
        copy_of_the_tree(chroot.root / SOURCE.lstrip("/"))
        bare = present(chroot, "command", {item.name for item in named_commands()})
        yield chroot, bare


def test_needs_lists_every_command_and_module_that_the_scripts_and_tests_call(system):
    _, bare = system
    said = []
    for kind, named, present in [("command", named_commands(), bare),
                                 ("module", imported_modules(), set())]:
        said += [f"{kind} {item.name}, named in {item.where}, by {item.mode}"
                 for item in unlisted(NEEDS, kind, named, present)]
    assert not said, "not listed in scripts/needs (under the mode that the file's users " \
        "install) and not on a bare Debian 12:\n" + "\n".join(said)


def test_build_mode_brings_what_scripts_run_needs(system):
    chroot, _ = system
    install_deps(chroot, "build")
    lacking = missing(chroot, "build")
    assert not lacking, lacking


def test_package_mode_builds_and_installs_the_package_in_a_clean_system(system, tmp_path):
    chroot, _ = system
    # A copy of the system as --build left it, without what later modes bring.
    packaging = Chroot(tmp_path / "root", chroot.archives)
    subprocess.run(["cp", "-a", str(chroot.root), str(packaging.root)], check=True,
                   env={"PATH": HOST_PATH})
    try:
        install_deps(packaging, "package")
        build_dependencies = run(packaging, "exec dpkg-checkbuilddeps")
        lacking = missing(packaging, "package") + build_dependencies.stderr
        assert not lacking and build_dependencies.returncode == 0, lacking
        said = check(packaging, "exec scripts/package --install /srv/dist",
                     timeout=INSTALL_SECONDS)
        assert "scripts/package: installing /srv/dist/kestrand_" in said
        status = run(packaging, "exec dpkg-query --show --showformat='${Status}' kestrand")
        assert status.stdout == "install ok installed", said[-3000:]
    finally:
        shutil.rmtree(packaging.root, ignore_errors=True)


def test_demo_mode_brings_what_scripts_demo_needs(system):
    chroot, _ = system
    install_deps(chroot, "demo")
    lacking = missing(chroot, "demo")
    assert not lacking, lacking


# What scripts/test builds, reduced to a program that links with each sanitizer runtime.
SANITIZED_LINKS = [
    ("g++", "-fsanitize=address,undefined"),
    ("g++", "-fsanitize=thread"),
    ("clang++-19", "-fsanitize=fuzzer,address,undefined"),
]


def test_full_mode_brings_what_the_tests_need_and_says_nothing_the_second_time(system):
    chroot, _ = system
    install_deps(chroot, "all")
    lacking = missing(chroot, "all")
    assert not lacking, lacking
    # The libraries: the test builds configure, and every sanitizer links.
    check(chroot, "exec cmake -S . -B /tmp/build -G Ninja -DKESTRAND_BUILD_TESTS=ON "
                  "-DKESTRAND_BUILD_BENCH=ON")
    check(chroot, "CC=clang-19 CXX=clang++-19 exec cmake -S . -B /tmp/build-fuzz -G Ninja "
                  "-DKESTRAND_BUILD_TESTS=OFF -DKESTRAND_BUILD_FUZZ=ON")
    for compiler, flags in SANITIZED_LINKS:
        main = "extern \"C\" int LLVMFuzzerTestOneInput(const char*, unsigned long) " \
            "{ return 0; }" if "fuzzer" in flags else "int main() {}"
        check(chroot, f"echo {shlex.quote(main)} | {compiler} {flags} -x c++ - -o /tmp/linked")
    again = run(chroot, "exec scripts/install-deps")
    assert (again.returncode, again.stdout, again.stderr) == (0, "", "")
