"""The package that scripts/package built (CTest's fixture `package`), as Debian's tools judge it:
hardened, lintian-clean, no maintainer script, Depends from the libraries, free software under
GPL-3.0-or-later, and exactly what `cmake --install` installs, where Debian's tools look for
it."""

import gzip
import os
import re
import subprocess
from pathlib import Path

import pytest

from kestrand_test.debian_package import PACKAGE, built, depends, field
from kestrand_test.installed import install_build
from kestrand_test.paths import BINARY_DIR, SOURCE_DIR
from kestrand_test.processes import clean_env

BINARIES = ["usr/bin/kestrand", "usr/bin/kestrandctl"]


@pytest.fixture(scope="module")
def build():
    return built()


@pytest.fixture(scope="module")
def unpacked(build, tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("unpacked")
    subprocess.run(["dpkg-deb", "--extract", str(build.deb), str(root)], check=True,
                   env=clean_env())
    return root


def run(argv: list[str]) -> subprocess.CompletedProcess:
    completed = subprocess.run(argv, capture_output=True, text=True, env=clean_env(),
                               timeout=600)
    print(f"$ {' '.join(argv)}\n{completed.stdout}{completed.stderr}")
    return completed


def test_binaries_are_hardened_by_the_distribution_flags(unpacked):
    # Debian 12's start files carry no control-flow protection mark, so no binary can show one.
    checked = run(["hardening-check", "--nocfprotection",
                   *(str(unpacked / binary) for binary in BINARIES)])
    assert checked.returncode == 0, checked.stdout
    assert checked.stdout.count("Immediate binding: yes") == len(BINARIES)


def test_lintian_finds_no_error_and_no_warning(build):
    checked = run(["lintian", "--fail-on", "error,warning", "--display-info",
                   "--display-experimental", "--pedantic", "--show-overrides",
                   str(build.changes)])
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_package_has_no_maintainer_script(build):
    listed = run(["dpkg-deb", "--ctrl-tarfile", str(build.deb)])
    members = subprocess.run(["tar", "-t"], input=listed.stdout, capture_output=True, text=True,
                             check=True).stdout.split()
    assert sorted(members) == ["./", "./control", "./md5sums"]


def linked_packages(binary: Path) -> set[str]:
    """The packages of this machine that ship the libraries `binary` names (DT_NEEDED)."""
    dynamic = run(["readelf", "--dynamic", str(binary)]).stdout
    sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)
    assert sonames, dynamic
    multiarch = run(["dpkg-architecture", "--query", "DEB_HOST_MULTIARCH"]).stdout.strip()
    owners = run(["dpkg-query", "--search", *(f"*/{multiarch}/{soname}" for soname in sonames)])
    assert owners.returncode == 0, owners.stderr
    return {line.split(":")[0] for line in owners.stdout.splitlines()}


def test_depends_names_every_linked_library_and_a_session_bus(build, unpacked):
    groups = depends(build.deb)
    assert ["default-dbus-session-bus", "dbus-session-bus"] in groups
    linked = set().union(*(linked_packages(unpacked / binary) for binary in BINARIES))
    assert linked - {group[0] for group in groups} == set(), groups


def test_it_is_free_software_its_maintainers_named_as_the_project_is(build, unpacked):
    # GPL-3.0-or-later: the licence's whole text in the tree, and the package says so.
    common = Path("/usr/share/common-licenses/GPL-3")
    if common.exists():
        assert (SOURCE_DIR / "COPYING").read_bytes() == common.read_bytes()
    copyright = (unpacked / f"usr/share/doc/{PACKAGE}/copyright").read_text()
    assert re.search(r"^Files: \*\nCopyright: .*\nLicense: GPL-3\+$", copyright, re.MULTILINE)
    assert "/usr/share/common-licenses/GPL-3" in copyright
    assert "all-rights-reserved" not in copyright
    assert field(build.deb, "Maintainer") == \
        "kestrand maintainers <maintainers@users.noreply.c-seed-626357ed.example>"
    # Notifications want a server that shows them: a desktop's, or one of its own.
    assert field(build.deb, "Suggests") == "notification-daemon"


def test_version_is_the_one_cmake_builds(build):
    version = field(build.deb, "Version")
    cache = (BINARY_DIR / "CMakeCache.txt").read_text()
    assert f"CMAKE_PROJECT_VERSION:STATIC={version}\n" in cache


def installed_by_cmake(destdir: Path) -> dict[str, bytes]:
    install_build(destdir, "/usr")
    return {str(path.relative_to(destdir)): path.read_bytes()
            for path in destdir.rglob("*") if not path.is_dir()}


# The dates in a message catalogue's header, which dh_strip_nondeterminism clamps to the
# changelog's (they keep their length, and so the catalogue its layout).
CATALOGUE_DATES = re.compile(rb"((?:POT-Creation|PO-Revision)-Date: )\d{4}-\d\d-\d\d \d\d:\d\d")


def test_package_holds_what_cmake_installs_where_debian_looks(unpacked, tmp_path):
    """The binaries aside (stripped, other flags), every file is cmake --install's, byte for byte;
    man pages compressed, the dates of the message catalogues' headers clamped. Beside them only
    the package's own documentation."""
    expected = installed_by_cmake(tmp_path)
    for name in [name for name in expected if name.endswith(".mo")]:
        expected[name] = CATALOGUE_DATES.sub(rb"\1DATE", expected[name])
    packaged = {}
    for path in unpacked.rglob("*"):
        if path.is_dir():
            continue
        name = str(path.relative_to(unpacked))
        content = path.read_bytes()
        if name.startswith("usr/share/man/"):
            assert name.endswith(".gz"), name
            name, content = name.removesuffix(".gz"), gzip.decompress(content)
        if name.endswith(".mo"):
            content = CATALOGUE_DATES.sub(rb"\1DATE", content)
        packaged[name] = content
    documentation = {f"usr/share/doc/{PACKAGE}/copyright", f"usr/share/doc/{PACKAGE}/changelog.gz"}
    assert set(packaged) == set(expected) | documentation
    for binary in BINARIES:
        assert os.access(unpacked / binary, os.X_OK)
    assert {name: content for name, content in packaged.items()
            if name in expected and name not in BINARIES} == \
        {name: content for name, content in expected.items() if name not in BINARIES}
    for place in ["usr/share/man/man1/kestrand.1", "usr/share/man/man1/kestrandctl.1",
                  "usr/share/bash-completion/completions/kestrandctl",
                  "usr/share/zsh/vendor-completions/_kestrandctl",
                  "usr/share/fish/vendor_completions.d/kestrandctl.fish",
                  "usr/share/dbus-1/services/org.brevink.Quorvell.service",
                  "usr/lib/systemd/user/kestrand.service",
                  "usr/lib/systemd/user/kestrand-notify.service",
                  "usr/share/icons/hicolor/scalable/apps/kestrand.svg",
                  "usr/share/locale/fr/LC_MESSAGES/kestrand-client.mo",
                  "usr/share/locale/fr/LC_MESSAGES/kestrandctl.mo",
                  "usr/share/man/fr/man1/kestrandctl.1", "usr/share/man/fr/man1/kestrand.1",
                  "usr/share/dbus-1/interfaces/org.brevink.Quorvell.xml"]:
        assert place in packaged
