# SPDX-License-Identifier: GPL-3.0-or-later
"""A booted Debian 12 container with systemd as PID 1, for the session tests (root only).

- `rootfs_tar(cache_dir, packages)`: a Debian 12 root file system as a tar, built by mmdebstrap
  with `packages` (for a session: `BASE_PACKAGES`, systemd, D-Bus, a user session, the CA store,
  and what the package to test depends on); kept in `cache_dir` under a name that changes with
  that package list, and built once.
- `Container`: extracts the tar into a fresh folder, lets a caller install files into it
  (`root`), adds a lingering user, and boots it with `systemd-nspawn -b` in a network namespace
  of its own (loopback only), in a mount namespace of its own (so that nspawn's state in
  /run/systemd/nspawn stays there) and in cgroups of its own. `run` runs a command in the
  container as root, `run_as_user` as the user in its session. `close` halts the container (by
  the PID of its nspawn) and removes the cgroups and the folder.
"""

from __future__ import annotations

import ctypes
import fcntl
import hashlib
import os
import shutil
import secrets
import shlex
import signal
import subprocess
from pathlib import Path
from typing import Optional

from kestrand_test.polling import poll_until

SUITE = "bookworm"
BASE_PACKAGES = ["systemd", "systemd-sysv", "dbus", "dbus-user-session", "libpam-systemd",
                 "ca-certificates"]
HOST_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# Where nspawn keeps its state; a tmpfs over it in the boot's own mount namespace keeps it there.
NSPAWN_STATE = Path("/run/systemd/nspawn")


def can_boot() -> Optional[str]:
    """None when this machine can boot a container, else why not (one line)."""
    if os.geteuid() != 0:
        return "booting a container needs root"
    if shutil.which("systemd-nspawn", path=HOST_PATH) is None:
        return "no systemd-nspawn (Debian package systemd-container)"
    # The unit's sandbox needs a user namespace (PrivateUsers=), which a chroot may not create.
    tried = subprocess.run(["unshare", "--user", "true"], capture_output=True, text=True,
                           env={"PATH": HOST_PATH, "LANG": "C.UTF-8"})
    if tried.returncode != 0:
        refusal = (tried.stderr.strip().splitlines() or [f"exit {tried.returncode}"])[-1]
        return f"no user namespace here, and the unit's sandbox needs one ({refusal})"
    return None


def rootfs_tar(cache_dir: Path, packages: list[str]) -> Path:
    """The cached root file system of Debian 12 with `packages` (none: a bare system, its
    essential packages and apt); built with mmdebstrap when missing. Older tars of other package
    lists are removed. Tests that share `cache_dir` may ask at once: one builds, the others wait
    for it (a lock on the folder)."""
    packages = sorted(set(packages))
    key = hashlib.sha256(" ".join([SUITE, *packages]).encode()).hexdigest()[:16]
    cache_dir.mkdir(parents=True, exist_ok=True)
    tar = cache_dir / f"rootfs-{SUITE}-{key}.tar"
    with open(cache_dir / "rootfs.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if tar.exists():
            return tar
        for stale in cache_dir.glob(f"rootfs-{SUITE}-*.tar*"):
            stale.unlink()
        partial = tar.with_suffix(".tar.partial")
        log = cache_dir / "mmdebstrap.log"
        include = ["--include=" + ",".join(packages)] if packages else []
        with open(log, "w") as out:
            built = subprocess.run(["mmdebstrap", "--variant=apt", "--format=tar", *include,
                                    SUITE, str(partial)],
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                   env={"PATH": HOST_PATH, "LANG": "C.UTF-8"}, timeout=1200)
        if built.returncode != 0:
            partial.unlink(missing_ok=True)
            raise RuntimeError(f"mmdebstrap failed ({built.returncode}): "
                               f"{log.read_text()[-3000:]}")
        partial.rename(tar)
        return tar


def _children(pid: int) -> list[tuple[int, str]]:
    """(PID, command name) of the children of `pid`."""
    found = []
    for child in Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
        try:
            found.append((int(child), Path(f"/proc/{child}/comm").read_text().strip()))
        except OSError:
            pass  # gone meanwhile
    return found


def _cgroup_roots() -> list[Path]:
    base = Path("/sys/fs/cgroup")
    if (base / "unified").is_dir():  # hybrid: the unified tree and systemd's named tree
        return [base / "unified", base / "systemd"]
    return [base]


def _remove_cgroup(cgroup: Path) -> bool:
    """Removes `cgroup` and the cgroups below it; False while a process is still in one."""
    if not cgroup.exists():
        return True
    for directory in sorted((p for p in cgroup.rglob("*") if p.is_dir()),
                            key=lambda p: len(p.parts), reverse=True) + [cgroup]:
        try:
            directory.rmdir()
        except FileNotFoundError:
            pass
        except OSError:
            return False
    return True


def die_with_parent() -> None:
    """In a child before exec: SIGTERM when the test process dies, so that a killed test run
    still halts its container and stops its peers."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Container:
    """A Debian 12 container booted from `tar`, with one lingering user `user` (UID `uid`).

    Use: `container = Container(tar, work)`, install into `container.root`, `container.boot()`,
    then `run`/`run_as_user`; `close()` (or the `with` block) tears everything down.
    """

    def __init__(self, tar: Path, work: Path, user: str = "ada", uid: int = 1000):
        self.user, self.uid = user, uid
        self.home = f"/home/{user}"
        self.runtime_dir = f"/run/user/{uid}"
        # The folder's name is the machine's name too: lower-case letters, digits, dashes.
        while True:
            self.name = f"kestrand-session-{secrets.token_hex(4)}"
            self.work = work.resolve() / self.name
            try:
                self.work.mkdir(mode=0o700)
                break
            except FileExistsError:
                continue
        self.root = self.work / "root"
        self.log_path = self.work / "console.log"
        self.nspawn: Optional[subprocess.Popen] = None
        self.pid = 0  # the container's PID 1, as the host sees it
        self._cgroups: list[Path] = []
        self.root.mkdir(mode=0o755)
        subprocess.run(["tar", "-C", str(self.root), "-xf", str(tar)], check=True,
                       env={"PATH": HOST_PATH})
        self.root.chmod(0o755)
        subprocess.run(["useradd", "--prefix", str(self.root), "--create-home", "--user-group",
                        "--uid", str(uid), "--shell", "/bin/sh", user], check=True,
                       env={"PATH": HOST_PATH}, capture_output=True)
        # A lingering user has a user manager from boot on, as after a graphical login.
        linger = self.root / "var/lib/systemd/linger"
        linger.mkdir(parents=True, exist_ok=True)
        (linger / user).touch()
        (self.root / "etc/hosts").write_text("127.0.0.1 localhost\n::1 localhost\n")

    def write_user_file(self, path: str, text: str, mode: int = 0o600) -> Path:
        """Writes `text` to `path` under the user's home (parents made 0700), owned by the user."""
        target = self.root / self.home.lstrip("/") / path
        directory = target.parent
        home = self.root / self.home.lstrip("/")
        missing = []
        while directory != home and not directory.exists():
            missing.append(directory)
            directory = directory.parent
        for made in reversed(missing):
            made.mkdir(mode=0o700)
            os.chown(made, self.uid, self.uid)
        target.write_text(text)
        target.chmod(mode)
        os.chown(target, self.uid, self.uid)
        return target

    # ---------------------------------------------------------------------------------------
    # Boot and teardown

    @staticmethod
    def remove_leftovers(work: Path) -> None:
        """Removes the folders and cgroups that a killed run left in `work` (its container
        halted with it)."""
        for folder in work.glob("kestrand-session-*"):
            if all(_remove_cgroup(root / folder.name) for root in _cgroup_roots()):
                shutil.rmtree(folder, ignore_errors=True)

    def boot(self, timeout: float = 60.0) -> None:
        NSPAWN_STATE.mkdir(parents=True, exist_ok=True)
        for root in _cgroup_roots():
            (root / self.name).mkdir()
            self._cgroups.append(root / self.name)
        # The shell joins the cgroups, then becomes nspawn: the container is born inside them.
        join = "".join(f"echo $$ > {cgroup}/cgroup.procs\n" for cgroup in self._cgroups)
        script = ("set -e\n"
                  f"mount -t tmpfs tmpfs {NSPAWN_STATE}\n"
                  f"{join}"
                  'exec "$@"\n')
        # The container may use the kernel keyring, as a desktop's user manager does
        # (KeyringMode=); nspawn denies it to containers by default.
        argv = ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                "systemd-nspawn", "--quiet", "--boot", f"--directory={self.root}",
                f"--machine={self.name}", "--keep-unit", "--register=no", "--private-network",
                "--link-journal=no", "--resolv-conf=off", "--timezone=off",
                "--console=read-only", "--system-call-filter=@keyring"]
        env = {"PATH": HOST_PATH, "LANG": "C.UTF-8", "SYSTEMD_NSPAWN_UNIFIED_HIERARCHY": "1"}
        with open(self.log_path, "wb") as log:
            self.nspawn = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                           stderr=subprocess.STDOUT,
                                           preexec_fn=die_with_parent)

        def init_pid() -> int:
            if self.nspawn.poll() is not None:
                raise RuntimeError(f"systemd-nspawn exited with {self.nspawn.returncode}: "
                                   f"{self.console()}")
            return next((pid for pid, comm in _children(self.nspawn.pid) if comm == "systemd"), 0)

        self.pid = poll_until(init_pid, timeout, "the container's systemd")

        def booted() -> bool:  # systemctl cannot connect until PID 1 has set itself up
            state = self.run(["systemctl", "is-system-running", "--wait"], timeout=timeout)
            if state.stdout.strip() in ("running", "degraded"):
                return True
            if state.stdout.strip() in ("maintenance", "stopping"):
                raise RuntimeError(f"container state {state.stdout.strip()!r}: {self.console()}")
            return False

        try:
            poll_until(booted, timeout, "the container to boot", interval=0.1)
        except TimeoutError as error:
            raise RuntimeError(f"{error}: {self.console()}") from None
        # nspawn leaves a FIFO over /proc/kmsg, which ProtectKernelLogs= cannot cover.
        self.run(["umount", "/proc/kmsg"], check=True)
        poll_until(lambda: self.run(["test", "-S", f"{self.runtime_dir}/bus"]).returncode == 0,
              timeout, "the user's session bus")

    def console(self) -> str:
        return self.log_path.read_text(errors="replace")[-4000:] if self.log_path.exists() else ""

    def close(self) -> None:
        if self.nspawn is not None and self.nspawn.poll() is None:
            self.nspawn.send_signal(signal.SIGTERM)  # nspawn halts the container
            try:
                self.nspawn.wait(30)
            except subprocess.TimeoutExpired:
                self.nspawn.kill()
                self.nspawn.wait(10)
        for cgroup in self._cgroups:  # its last processes may still be on their way out
            poll_until(lambda: _remove_cgroup(cgroup), 10, f"cgroup {cgroup} to empty", 0.1)
        try:
            NSPAWN_STATE.rmdir()  # unless another nspawn uses it (busy) or keeps state there
        except OSError:
            pass
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self) -> "Container":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # ---------------------------------------------------------------------------------------
    # Commands in the container

    def enter(self, argv: list[str]) -> list[str]:
        """`argv` run as root in every namespace of the container, in its root directory: the
        root of its mount namespace is the outer one where nspawn could only chroot."""
        return ["nsenter", "--target", str(self.pid), "--all", "--root", "--wd", *argv]

    def user_env(self, **variables: str) -> list[str]:
        """`env -i` with the user's session and exactly the given variables."""
        return ["env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", f"HOME={self.home}",
                f"USER={self.user}", f"XDG_RUNTIME_DIR={self.runtime_dir}",
                f"DBUS_SESSION_BUS_ADDRESS=unix:path={self.runtime_dir}/bus",
                *(f"{name}={value}" for name, value in variables.items())]

    def as_user(self, argv: list[str], **variables: str) -> list[str]:
        """`argv` run in the container as the user in their session."""
        return self.enter(["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}",
                           "--init-groups", *self.user_env(**variables), *argv])

    def run(self, argv: list[str], timeout: float = 60.0, check: bool = False
            ) -> subprocess.CompletedProcess:
        return self._run(self.enter(argv), timeout, check)

    def run_as_user(self, argv: list[str], timeout: float = 60.0, check: bool = False,
                    **variables: str) -> subprocess.CompletedProcess:
        return self._run(self.as_user(argv, **variables), timeout, check)

    @staticmethod
    def _run(argv: list[str], timeout: float, check: bool) -> subprocess.CompletedProcess:
        completed = subprocess.run(argv, env={"PATH": HOST_PATH, "LANG": "C.UTF-8"},
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=timeout)
        if check and completed.returncode != 0:
            raise AssertionError(f"{shlex.join(argv)} exited with {completed.returncode}: "
                                 f"{completed.stdout}{completed.stderr}")
        return completed
