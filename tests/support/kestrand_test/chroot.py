# SPDX-License-Identifier: GPL-3.0-or-later
"""A bare Debian 12, as a new user's machine starts: mmdebstrap's essential packages and apt
(`container.rootfs_tar`, built once into a cache folder), extracted into a folder of a test's own
and entered with chroot (root only). It reaches the apt mirror through this machine's resolver;
apt's downloads are kept in the cache folder, for the next run.

- `bare_system(cache, folder, archives)`: a context manager that extracts the bare system into
  `folder` and yields its `Chroot`, which keeps apt's downloads in `archives` (`cache`/archives by
  default; apt locks that folder, so tests that may run at once keep their own); the folder is
  removed at the end.
- `Chroot.run(argv)`: `argv` run in the chroot; `check` asserts that it succeeded.
"""

from __future__ import annotations

import contextlib
import shutil
import subprocess
from pathlib import Path
from typing import Iterator

from kestrand_test.container import HOST_PATH, rootfs_tar

APT = ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "--quiet", "--option",
       "Dpkg::Use-Pty=false", "--option", "Acquire::Languages=none"]


class Chroot:
    def __init__(self, root: Path, archives: Path):
        self.root, self.archives = root, archives

    def run(self, argv: list[str], network: bool = True, timeout: float = 900,
            env: dict[str, str] | None = None) -> subprocess.CompletedProcess:
        """`argv` chrooted into the root with `env` (PATH and LANG=C.UTF-8 by default), with
        /proc mounted and apt's downloads kept in the cache, in a mount namespace of its own (and
        without network unless `network`)."""
        script = ('set -e\n'
                  'mount -t proc proc "$0/proc"\n'
                  'mount --bind "$1" "$0/var/cache/apt/archives"\n'
                  'shift\n'
                  'exec chroot "$0" "$@"\n')
        namespaces = ["--mount", "--propagation", "private"] + ([] if network else ["--net"])
        return subprocess.run(["unshare", *namespaces, "sh", "-c", script, str(self.root),
                               str(self.archives), *argv],
                              env=env or {"PATH": HOST_PATH, "LANG": "C.UTF-8"},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)

    def check(self, argv: list[str], **options) -> str:
        done = self.run(argv, **options)
        assert done.returncode == 0, f"{argv} exited with {done.returncode}:\n" \
            f"{done.stdout[-3000:]}{done.stderr[-3000:]}"
        return done.stdout


@contextlib.contextmanager
def bare_system(cache: Path, folder: Path, archives: Path | None = None) -> Iterator[Chroot]:
    """The bare system extracted into `folder` (made here), with this machine's resolver to
    reach the mirror and apt's downloads kept in `archives`; removed at the end."""
    tar = rootfs_tar(cache, [])
    archives = archives or cache / "archives"
    folder.mkdir()
    try:
        subprocess.run(["tar", "-C", str(folder), "-xf", str(tar)], check=True,
                       env={"PATH": HOST_PATH})
        shutil.copyfile("/etc/resolv.conf", folder / "etc/resolv.conf")
        (archives / "partial").mkdir(parents=True, exist_ok=True)
        yield Chroot(folder, archives)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
