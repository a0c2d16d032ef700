"""`apt install ./kestrand_….deb` on a bare Debian 12 (mmdebstrap's essential packages and apt,
cached in the build folder), in a chroot that reaches the apt mirror: apt installs it with what it
depends on, every library resolves, both binaries start, and `apt purge` leaves none of its files.
(Root only. That the user manager finds the unit and the bus the activation file is the session
test's part, in a booted system.)"""

import os
import shutil

import pytest

from kestrand_test.chroot import APT, bare_system
from kestrand_test.debian_package import PACKAGE, built
from kestrand_test.paths import BINARY_DIR

CACHE = BINARY_DIR / "package-root"  # the bare system's tar, and apt's downloads
IN_ROOT = "/srv"  # where the .deb is put

if os.geteuid() != 0:
    pytest.skip("no install test: a chroot needs root", allow_module_level=True)


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """The bare system with the package installed by apt from the .deb; yields the chroot."""
    deb = built().deb
    with bare_system(CACHE, tmp_path_factory.mktemp("bare") / "root") as chroot:
        shutil.copyfile(deb, chroot.root / IN_ROOT.lstrip("/") / deb.name)
        chroot.check([*APT, "update"])
        print(chroot.check([*APT, "install", "--yes", f"{IN_ROOT}/{deb.name}"]))
        yield chroot


def test_every_library_resolves_and_both_binaries_start(system):
    for binary in ["/usr/bin/kestrand", "/usr/bin/kestrandctl"]:
        assert "not found" not in system.check(["ldd", binary])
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
    listed = [path for path in system.check(["dpkg-query", "--listfiles", PACKAGE]).splitlines()
              if path != "/."]
    assert "/usr/bin/kestrand" in listed
    system.check([*APT, "purge", "--yes", PACKAGE])
    assert system.run(["dpkg-query", "--status", PACKAGE]).returncode != 0
    left = [path for path in listed if os.path.lexists(system.root / path.lstrip("/"))]
    # Folders that other packages still use stay; nothing else may.
    shared = [path for path in left if (system.root / path.lstrip("/")).is_dir() and
              system.run(["dpkg-query", "--search", path]).returncode == 0]
    assert sorted(set(left) - set(shared)) == []
    assert list((system.root / "var/lib/dpkg/info").glob(f"{PACKAGE}.*")) == []
