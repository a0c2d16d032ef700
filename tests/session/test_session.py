# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed service as a desktop runs it, in a booted Debian 12 container (systemd as PID 1)
with a lingering user: the package that scripts/package built, installed with apt, started by
D-Bus activation through its systemd user unit, given the proxy and the CA through the user
manager's environment as the README says, sandboxed, stopped and started again by
`systemctl --user`.

The feed's HTTPS server and the CONNECT proxy (scripts/demo-peers, serving the real final feed)
run on the host inside the container's network namespace, which has only loopback. The cases
follow one session in order: activation, the feed, the sandbox, stop and start, environment.d,
a drop-in.
"""

import json
import os
import re
import shutil
import signal
import subprocess
from dataclasses import dataclass

import pytest

from kestrand_test.container import BASE_PACKAGES, Container, can_boot, die_with_parent, rootfs_tar
from kestrand_test.debian_package import apt_choices, built
from kestrand_test.feeds import counts_of, real_feed
from kestrand_test.paths import BINARY_DIR, PYTHON, SOURCE_DIR
from kestrand_test.polling import poll_until
from kestrand_test.processes import clean_env

UNIT = "kestrand.service"
NAME = "org.brevink.Quorvell"
FEED = SOURCE_DIR / "tests/data/feeds/parrainagestotal.2022-03-07.json.xz"
# CA files must live outside the home folders, which the sandbox hides (kestrand(1), SANDBOX).
CA_FILE = "/usr/local/share/kestrand-session/ca.pem"
# Where the package waits to be installed: outside /tmp, which the booted system may mount over.
DEB_FOLDER = "/var/cache/kestrand-session"
# The service resolves the proxy's name from the container's /etc/hosts, as on a desktop.
PROXY_HOST = "proxy.session.test"
SECRET = ".ssh/id_ed25519"
SECRET_TEXT = "-----BEGIN OPENSSH PRIVATE KEY----- not for kestrand\n"
EXPOSURE_LIMIT = 2.0

why_not = can_boot()
if why_not is not None:
    pytest.skip(f"no session test: {why_not}", allow_module_level=True)


@pytest.fixture(scope="module")
def container():
    """The booted container with a secret in ~/.ssh and the package installed by apt. Its root
    file system holds what the package depends on, for it has no network to fetch it."""
    deb = built().deb
    cache = BINARY_DIR / "session"
    tar = rootfs_tar(cache, BASE_PACKAGES + apt_choices(deb))
    Container.remove_leftovers(cache)
    with Container(tar, cache) as container:
        container.write_user_file(SECRET, SECRET_TEXT)
        with open(container.root / "etc/hosts", "a") as hosts:
            hosts.write(f"127.0.0.1 {PROXY_HOST}\n")
        folder = container.root / DEB_FOLDER.lstrip("/")
        folder.mkdir(parents=True)
        shutil.copyfile(deb, folder / deb.name)
        (folder / deb.name).chmod(0o644)
        container.boot()
        installed = container.run(["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install",
                                   "--yes", f"{DEB_FOLDER}/{deb.name}"], timeout=300)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        # Nothing but the package: the root file system held all it depends on.
        assert "0 upgraded, 1 newly installed" in installed.stdout, installed.stdout
        yield container


@pytest.fixture(scope="module")
def feed_settings(container, tmp_path_factory):
    """The HTTPS server and proxy in the container's network namespace; yields the variables
    that point the service at them (HTTPS_PROXY, SSL_CERT_FILE, as paths inside the container)."""
    work = tmp_path_factory.mktemp("peers")
    log = open(work / "peers.log", "w")
    peers = subprocess.Popen(["nsenter", f"--target={container.pid}", "--net", PYTHON,
                              str(SOURCE_DIR / "scripts/demo-peers"), "--feed", str(FEED),
                              "--work", str(work)],
                             env=clean_env(), stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
    try:
        ready = work / "peers.env"
        poll_until(lambda: ready.exists() or peers.poll() is not None, 30, "the feed's peers")
        assert peers.poll() is None, (work / "peers.log").read_text()
        written = dict(line.split("=", 1) for line in ready.read_text().splitlines())
        ca = container.root / CA_FILE.lstrip("/")
        ca.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(written["SSL_CERT_FILE"], ca)
        ca.chmod(0o644)
        port = written["HTTPS_PROXY"].rsplit(":", 1)[1]
        yield {"HTTPS_PROXY": f"http://{PROXY_HOST}:{port}", "SSL_CERT_FILE": CA_FILE}
    finally:
        peers.terminate()
        peers.wait(10)
        log.close()


# ------------------------------------------------------------------------------------------------
# What the session shows


def unit(container: Container) -> dict[str, str]:
    shown = container.run_as_user(["systemctl", "--user", "show", UNIT, "--property",
                                   "ActiveState,MainPID,Result"],
                                  check=True).stdout
    return dict(line.split("=", 1) for line in shown.splitlines() if "=" in line)


def name_owner_pid(container: Container) -> int:
    """The PID of the bus name's owner, 0 when nobody owns it."""
    def bus_call(method: str) -> str:
        return container.run_as_user(["busctl", "--user", "call", "org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                      "s", NAME], check=True).stdout.split()[1]

    return int(bus_call("GetConnectionUnixProcessID")) if bus_call("NameHasOwner") == "true" \
        else 0


def service_lines(container: Container, pid: int) -> list[str]:
    """What process `pid` of the unit wrote to the user journal, one entry a line. (As root,
    `journalctl --user-unit=` would add _UID=0 and find nothing.)"""
    return container.run(["journalctl", "--no-pager", "--output=cat",
                          f"_SYSTEMD_USER_UNIT={UNIT}", f"_PID={pid}"], check=True
                         ).stdout.splitlines()


def diagnosis(container: Container) -> str:
    status = container.run_as_user(["systemctl", "--user", "status", "--no-pager", "--lines=20",
                                    UNIT])
    return f"{status.stdout}{status.stderr}"


def kestrandctl_counts(container: Container, *options: str, timeout: float = 20.0,
                       no_table: bool = False) -> str:
    """`kestrandctl counts OPTIONS` as the user, which waits for the first table of a service it
    starts; with `no_table`, for a service whose first download fails, it says that none came
    after its 30 seconds (status 4). A unit that fails to start shows the caller only its own
    25-second timeout, so the unit is watched meanwhile and its failure reported at once."""
    if no_table:
        timeout = max(timeout, 60.0)
    # A group of its own: nsenter forks into the container's PID namespace, and the kill must
    # reach kestrandctl too.
    call = subprocess.Popen(container.as_user(["kestrandctl", "counts", *options]),
                            env=clean_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)

    def answered() -> bool:
        if call.poll() is not None:
            return True
        if unit(container)["ActiveState"] == "failed":
            raise AssertionError(f"{UNIT} failed to start:\n{diagnosis(container)}")
        return False

    try:
        poll_until(answered, timeout, "kestrandctl counts", interval=0.2)
    finally:
        if call.poll() is None:
            os.killpg(call.pid, signal.SIGKILL)
    out, err = call.communicate()
    assert call.returncode == (4 if no_table else 0), f"{err}\n{diagnosis(container)}"
    return out


def wait_until_active(container: Container) -> dict[str, str]:
    def active():
        shown = unit(container)
        return shown if shown["ActiveState"] == "active" else None

    return poll_until(active, 10, f"{UNIT} to be active")


def wait_for_output(container: Container, pid: int) -> list[str]:
    """The first lines that process `pid` of the unit wrote, once there are any."""
    try:
        return poll_until(lambda: service_lines(container, pid), 30,
                          f"output of {UNIT} in the journal", interval=0.2)
    except TimeoutError as error:
        raise AssertionError(f"{error}\n{diagnosis(container)}") from None


def expected_counts() -> dict[str, int]:
    return counts_of(real_feed())


def user_keys(container: Container) -> set[tuple[str, str, str]]:
    """(serial, type, description) of the kernel keys the user can see."""
    keys = set()
    for line in container.run_as_user(["cat", "/proc/keys"], check=True).stdout.splitlines():
        fields = line.split()
        keys.add((fields[0], fields[7], fields[8].rstrip(":")))
    return keys


@dataclass
class Activation:
    before: dict[str, str]
    owner_before: int
    keys_before: set[tuple[str, str, str]]
    after: dict[str, str]
    owner_after: int
    keys_after: set[tuple[str, str, str]]


@pytest.fixture(scope="module")
def activation(container, feed_settings) -> Activation:
    """The README's way of giving an activated service its proxy and CA, then the first call."""
    settings = [f"{name}={value}" for name, value in feed_settings.items()]
    container.run_as_user(["systemctl", "--user", "set-environment", *settings], check=True)
    container.run_as_user(["dbus-update-activation-environment", "--systemd", *feed_settings],
                          check=True, **feed_settings)
    before, owner_before, keys_before = unit(container), name_owner_pid(container), \
        user_keys(container)
    kestrandctl_counts(container)
    after = wait_until_active(container)
    return Activation(before, owner_before, keys_before, after, name_owner_pid(container),
                      user_keys(container))


# ------------------------------------------------------------------------------------------------
# The cases, in the order of a session


def test_user_manager_finds_the_unit_and_the_bus_the_activation_file(container):
    shown = container.run_as_user(["systemctl", "--user", "show", UNIT, "--property",
                                   "LoadState,FragmentPath,UnitFileState"], check=True).stdout
    # Static: nothing enabled it; activation starts it.
    assert dict(line.split("=", 1) for line in shown.splitlines()) == {
        "LoadState": "loaded", "FragmentPath": f"/usr/lib/systemd/user/{UNIT}",
        "UnitFileState": "static"}

    def activatable() -> bool:
        names = container.run_as_user(["busctl", "--user", "--json=short", "call",
                                       "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListActivatableNames"],
                                      check=True).stdout
        return NAME in json.loads(names)["data"][0]

    poll_until(activatable, 10, f"the session bus to list {NAME} as activatable")


def test_first_call_activates_the_unit_named_by_the_activation_file(activation):
    assert activation.before["ActiveState"] == "inactive"
    assert activation.owner_before == 0
    assert activation.after["ActiveState"] == "active"
    assert activation.owner_after == int(activation.after["MainPID"]) != 0


def test_service_reads_the_feed_through_the_proxy_set_in_the_user_manager(container, activation):
    pid = int(activation.after["MainPID"])
    assert wait_for_output(container, pid) == ["Updated !"]
    counts = json.loads(kestrandctl_counts(container, "--json"))
    assert len(counts) == 64
    assert counts == expected_counts()


def proc_status(container: Container, pid: int) -> dict[str, str]:
    text = container.run(["cat", f"/proc/{pid}/status"], check=True).stdout
    return {key: value.strip() for key, value in
            (line.split(":", 1) for line in text.splitlines() if ":" in line)}


def namespaces(container: Container, pid: int) -> dict[str, str]:
    kinds = ["user", "mnt", "uts", "ipc", "net"]
    links = container.run(["readlink", *(f"/proc/{pid}/ns/{kind}" for kind in kinds)],
                          check=True).stdout.split()
    return dict(zip(kinds, links))


def user_manager_pid(container: Container) -> int:
    return int(container.run(["systemctl", "show", "--property=MainPID", "--value",
                              f"user@{container.uid}.service"], check=True).stdout)


def test_process_runs_without_privileges_under_its_own_filters_and_namespaces(container,
                                                                              activation):
    pid, manager = int(activation.after["MainPID"]), user_manager_pid(container)
    status, manager_status = proc_status(container, pid), proc_status(container, manager)
    assert (status["NoNewPrivs"], status["Seccomp"]) == ("1", "2")
    # nspawn filters every process of the container: count the service's own filters.
    assert int(status["Seccomp_filters"]) > int(manager_status["Seccomp_filters"])
    assert (status["CapEff"], status["CapBnd"], status["Umask"]) == ("0" * 16, "0" * 16, "0077")
    own, managers = namespaces(container, pid), namespaces(container, manager)
    assert {kind for kind in own if own[kind] != managers[kind]} == {"user", "mnt", "uts", "ipc"}
    # A session keyring of its own, which systemd gives the unit's invocation ID.
    added = {(kind, description) for _, kind, description in
             activation.keys_after - activation.keys_before}
    assert added == {("keyring", "_ses"), ("user", "invocation_id")}


def mounts(container: Container, pid: int) -> dict[str, tuple[str, str, set[str]]]:
    """The service's mount table as its processes see it: mount point -> (root within the file
    system, file system type, mount options), the topmost mount of each point."""
    table = {}
    for line in container.run(["cat", f"/proc/{pid}/mountinfo"], check=True).stdout.splitlines():
        fields = line.split()
        tail = fields[fields.index("-") + 1:]
        table[fields[4]] = (fields[3], tail[0], set(fields[5].split(",")))
    return table


def test_file_system_is_read_only_and_private_where_it_is_not(container, activation):
    pid = int(activation.after["MainPID"])
    table = mounts(container, pid)
    read_only = ["/", "/run", "/dev/shm", "/proc/sys", "/sys", "/sys/fs/cgroup"]
    assert [point for point in read_only if "ro" not in table[point][2]] == []
    assert {point: table[point][1] for point in ["/home", "/root", "/run/user", "/dev"]} == \
        dict.fromkeys(["/home", "/root", "/run/user", "/dev"], "tmpfs")
    assert "systemd-private" in table["/tmp"][0] and "systemd-private" in table["/var/tmp"][0]
    assert f"{container.runtime_dir}/bus" in table


def test_secret_in_the_home_cannot_be_read_from_the_service_namespaces(container, activation):
    pid = int(activation.after["MainPID"])
    secret = f"{container.home}/{SECRET}"
    assert container.run_as_user(["cat", secret]).stdout == SECRET_TEXT
    inside = container.run_as_user([
        "nsenter", f"--target={pid}", "--user", "--mount", "--preserve-credentials",
        "sh", "-c", 'readlink /proc/self/ns/mnt; test -S "$XDG_RUNTIME_DIR/bus" && echo bus; '
                    'cat "$1"', "sh", secret])
    assert inside.stdout.split() == [namespaces(container, pid)["mnt"], "bus"], inside.stderr
    assert inside.returncode != 0 and "No such file or directory" in inside.stderr


def exposure(container: Container, unit_name: str) -> float:
    """What `systemd-analyze --user security` rates the user unit `unit_name`, as the README
    gives it (printed, so that a run with -s shows it)."""
    analysis = container.run_as_user(["systemd-analyze", "--user", "security", unit_name],
                                     check=True)
    figure = re.search(rf"Overall exposure level for {re.escape(unit_name)}: (\d+\.\d+)",
                       analysis.stdout)
    assert figure, analysis.stdout
    print(f"systemd-analyze --user security {unit_name}: {figure[1]}")
    return float(figure[1])


def test_exposure_of_the_unit_is_at_most_two(container, activation):
    assert exposure(container, UNIT) <= EXPOSURE_LIMIT
    # The same service without its sandbox, for the README's comparison.
    bare = "kestrand-unsandboxed.service"
    container.write_user_file(f".config/systemd/user/{bare}",
                              "[Service]\nType=dbus\nBusName=org.example.Unsandboxed\n"
                              "ExecStart=/usr/bin/kestrand\n", mode=0o644)
    container.run_as_user(["systemctl", "--user", "daemon-reload"], check=True)
    try:
        assert exposure(container, bare) > 9
    finally:
        (container.root / container.home.lstrip("/") / f".config/systemd/user/{bare}").unlink()
        container.run_as_user(["systemctl", "--user", "daemon-reload"], check=True)


def test_stop_ends_it_silently_and_the_next_call_activates_it_again(container, activation):
    first = int(activation.after["MainPID"])
    container.run_as_user(["systemctl", "--user", "stop", UNIT], check=True)
    stopped = unit(container)
    assert (stopped["ActiveState"], stopped["Result"]) == ("inactive", "success")
    poll_until(lambda: name_owner_pid(container) == 0, 5, "the bus to release the name")
    assert service_lines(container, first) == ["Updated !"]

    kestrandctl_counts(container)
    again = wait_until_active(container)
    second = int(again["MainPID"])
    assert second not in (0, first) and name_owner_pid(container) == second
    assert wait_for_output(container, second) == ["Updated !"]


def test_environment_d_reaches_the_service_after_a_daemon_reload(container, feed_settings,
                                                                  activation):
    container.run_as_user(["systemctl", "--user", "stop", UNIT], check=True)
    container.run_as_user(["systemctl", "--user", "unset-environment", *feed_settings],
                          check=True)
    container.write_user_file(".config/environment.d/60-kestrand.conf",
                              "".join(f"{name}={value}\n" for name, value in
                                      feed_settings.items()), mode=0o644)
    container.run_as_user(["systemctl", "--user", "daemon-reload"], check=True)

    kestrandctl_counts(container)
    pid = int(wait_until_active(container)["MainPID"])
    assert wait_for_output(container, pid) == ["Updated !"]
    assert len(json.loads(kestrandctl_counts(container, "--json"))) == 64


def test_ca_in_the_home_is_hidden_until_a_drop_in_binds_it(container, activation):
    home_ca = ".local/share/kestrand/ca.pem"
    container.write_user_file(home_ca, (container.root / CA_FILE.lstrip("/")).read_text(),
                              mode=0o644)
    drop_in = ".config/systemd/user/kestrand.service.d/override.conf"  # systemctl --user edit
    settings = f"[Service]\nEnvironment=SSL_CERT_FILE=%h/{home_ca}\n"
    for extra, expected in [("", "Failed to reach the page, retrying in 60 seconds"),
                            (f"BindReadOnlyPaths=%h/{home_ca}\n", "Updated !")]:
        container.run_as_user(["systemctl", "--user", "stop", UNIT], check=True)
        container.write_user_file(drop_in, settings + extra, mode=0o644)
        container.run_as_user(["systemctl", "--user", "daemon-reload"], check=True)
        kestrandctl_counts(container, no_table=expected != "Updated !")
        pid = int(wait_until_active(container)["MainPID"])
        assert wait_for_output(container, pid) == [expected]


# ------------------------------------------------------------------------------------------------
# kestrandctl status, from the user manager and the user's journal


def kestrandctl_status(container: Container) -> tuple[int, str, dict[str, str]]:
    """`kestrandctl status` as the user: its status, its first line, its labelled lines."""
    shown = container.run_as_user(["kestrandctl", "status"], TZ="UTC")
    assert shown.stderr == "", shown.stderr
    first, *rest = shown.stdout.splitlines()
    print(shown.stdout)
    return shown.returncode, first, dict(re.match(r"^ *([^:]+): (.*)$", line).groups()
                                         for line in rest)


STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"


def test_status_tells_the_unit_its_last_update_and_its_last_failure(container, activation):
    """After the drop-in case: the service runs again, its last failure the CA it could not
    read."""
    pid = int(wait_until_active(container)["MainPID"])
    poll_until(lambda: "Updated !" in service_lines(container, pid), 30, "an update")
    status, first, said = kestrandctl_status(container)
    assert (status, first) == (0, "kestrand is running.")
    assert re.match(rf"^{re.escape(NAME)} is owned by PID {pid}, running since {STAMP}$",
                    said["Session bus"]), said
    assert re.match(rf"^{UNIT} is active \(running\) since {STAMP}, main PID {pid}$",
                    said["systemd unit"]), said
    assert re.match(rf"^{STAMP}$", said["Last update"]), said
    assert re.match(rf"^{STAMP} Failed to reach the page, retrying in 60 seconds$",
                    said["Last failure"]), said

    container.run_as_user(["systemctl", "--user", "stop", UNIT], check=True)
    status, first, stopped = kestrandctl_status(container)
    assert (status, first) == (3, "kestrand is not running.")
    assert stopped["Session bus"] == \
        f"{NAME} has no owner; the first call starts kestrand (D-Bus activation)"
    # A stopped unit may have been unloaded: then the manager, as systemctl status, has no time.
    assert re.match(rf"^{UNIT} is inactive \(dead\)( since {STAMP})?$", stopped["systemd unit"])
    assert stopped["Last update"] == said["Last update"]
    # Looking started nothing.
    assert unit(container)["ActiveState"] == "inactive" and name_owner_pid(container) == 0


def test_the_notifier_unit_is_off_until_the_user_enables_it_and_runs_without_a_view(container,
                                                                                     activation):
    notifier = "kestrand-notify.service"
    shown = container.run_as_user(["systemctl", "--user", "show", notifier, "--property",
                                   "LoadState,UnitFileState,ActiveState"], check=True).stdout
    assert dict(line.split("=", 1) for line in shown.splitlines()) == {
        "LoadState": "loaded", "UnitFileState": "disabled", "ActiveState": "inactive"}
    container.run_as_user(["systemctl", "--user", "enable", notifier], check=True)
    assert container.run_as_user(["systemctl", "--user", "is-enabled", notifier]).stdout == \
        "enabled\n"
    wanted = container.root / container.home.lstrip("/") / \
        f".config/systemd/user/graphical-session.target.wants/{notifier}"
    assert wanted.is_symlink()
    container.run_as_user(["systemctl", "--user", "disable", notifier], check=True)

    # Started by hand (this session has no graphical target): it follows the service, quietly,
    # and says once that there is no notification server here.
    container.run_as_user(["systemctl", "--user", "start", notifier], check=True)
    try:
        def warned():
            lines = container.run(["journalctl", "--no-pager", "--output=cat",
                                   f"_SYSTEMD_USER_UNIT={notifier}"], check=True).stdout
            return lines.splitlines() or None

        lines = poll_until(warned, 30, f"{notifier} in the journal", interval=0.2)
        assert len(lines) == 1 and lines[0].startswith(
            "kestrandctl watch: no desktop notifications: "), lines
        assert container.run_as_user(["systemctl", "--user", "is-active", notifier]).stdout == \
            "active\n"
        # Its first call started kestrand, which is active once it owns its name (Type=dbus): a
        # moment after the notifier's warning, seconds on a loaded machine.
        poll_until(lambda: unit(container)["ActiveState"] == "active", 60,
                   "kestrand.service active", interval=0.2)
    finally:
        container.run_as_user(["systemctl", "--user", "stop", notifier], check=True)
