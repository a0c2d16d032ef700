# SPDX-License-Identifier: GPL-3.0-or-later
"""`apt install ./kestrand_….deb ./kestrand-gtk_….deb` on a bare Debian 12 (mmdebstrap's essential
packages and apt, cached in the build folder), in a chroot that reaches the apt mirror: apt
installs them with what they depend on, every library resolves, every binary starts, and
`apt purge` leaves none of their files.
(Root only. That the user manager finds the unit and the bus the activation file is the session
test's part, in a booted system.)"""

import os
import shutil

import pytest

from kestrand_test.chroot import APT, bare_system
from kestrand_test.debian_package import PACKAGE, WINDOW_PACKAGE, built
from kestrand_test.paths import BINARY_DIR

CACHE = BINARY_DIR / "package-root"  # the bare system's tar, and apt's downloads
IN_ROOT = "/srv"  # where the .deb is put

if os.geteuid() != 0:
    pytest.skip("no install test: a chroot needs root", allow_module_level=True)


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """The bare system with both packages installed by apt from their .debs; yields the chroot."""
    debs = [built().deb, built().window_deb]
    with bare_system(CACHE, tmp_path_factory.mktemp("bare") / "root") as chroot:
        for deb in debs:
            shutil.copyfile(deb, chroot.root / IN_ROOT.lstrip("/") / deb.name)
        chroot.check([*APT, "update"])
        print(chroot.check([*APT, "install", "--yes", *(f"{IN_ROOT}/{deb.name}" for deb in debs)]))
        yield chroot


def test_every_library_resolves_and_every_binary_starts(system):
    for binary in ["/usr/bin/kestrand", "/usr/bin/kestrandctl", "/usr/bin/kestrand-gtk"]:
        assert "not found" not in system.check(["ldd", binary])
    # Without a display the window stops at once, as GTK does; it has loaded and started.
    window = system.run(["env", "-i", "kestrand-gtk"], network=False, timeout=30)
    assert window.returncode == 1 and "cannot open display" in window.stderr, window.stderr
    assert system.check(["kestrandctl", "--help"], network=False).startswith(
        "Usage: kestrandctl")
    # It speaks French as packaged, its catalogues where it finds them.
    assert system.check(["env", "LANGUAGE=fr", "kestrandctl", "--help"], network=False
                        ).startswith("Utilisation\u00a0: kestrandctl")
    # Without a bus it stops at once, as documented; it has loaded and started.
    started = system.run(["env", "-i", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                          "kestrand"], network=False, timeout=30)
    assert (started.returncode, started.stderr) == (
        101, "Error occured on dbus, terminating: No such file or directory\n")


def test_purge_leaves_none_of_its_files(system):
    listed = [path for name in (PACKAGE, WINDOW_PACKAGE)
              for path in system.check(["dpkg-query", "--listfiles", name]).splitlines()
              if path != "/."]
    assert "/usr/bin/kestrand" in listed and "/usr/bin/kestrand-gtk" in listed
    # Purging the service takes the window that depends on it too.
    system.check([*APT, "purge", "--yes", PACKAGE])
    for name in (PACKAGE, WINDOW_PACKAGE):
        assert system.run(["dpkg-query", "--status", name]).returncode != 0
    left = [path for path in listed if os.path.lexists(system.root / path.lstrip("/"))]
    # Folders that other packages still use stay; nothing else may.
    shared = [path for path in left if (system.root / path.lstrip("/")).is_dir() and
              system.run(["dpkg-query", "--search", path]).returncode == 0]
    assert sorted(set(left) - set(shared)) == []
    for name in (PACKAGE, WINDOW_PACKAGE):
        assert list((system.root / "var/lib/dpkg/info").glob(f"{name}.*")) == []
