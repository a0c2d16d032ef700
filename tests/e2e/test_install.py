# SPDX-License-Identifier: GPL-3.0-or-later
"""`cmake --install` into a DESTDIR: the desktop layout, the interface description against the live
service, and D-Bus activation of the installed binary from the installed service file."""

import configparser
import os
import shlex
import shutil
import signal
import socket
import subprocess
import xml.etree.ElementTree as ET
from pathlib import Path

import dbus
import dbus.bus
import pytest

from kestrand_test.bus_client import NAME, PATH, owner_pid
from kestrand_test.installed import install_build
from kestrand_test.paths import BINARY_DIR
from kestrand_test.polling import poll_until
from kestrand_test.processes import clean_env, run
from kestrand_test.session_bus import SessionBus

PREFIX = "/usr"
STANDARD_INTERFACES = {"org.freedesktop.DBus.Peer", "org.freedesktop.DBus.Introspectable",
                       "org.freedesktop.DBus.Properties"}


@pytest.fixture(scope="module")
def root(tmp_path_factory) -> Path:
    """The DESTDIR of an install of the tested build under the prefix /usr."""
    return install_build(tmp_path_factory.mktemp("destdir"), PREFIX)


def read_ini(path: Path) -> configparser.ConfigParser:
    # A unit may repeat a key (two SystemCallFilter= lines add up); the last one is enough here.
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str  # keys are case-sensitive
    parser.read_string(path.read_text())
    return parser


def test_install_lays_out_exactly_the_desktop_files(root):
    installed = sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())
    window = [
        "usr/bin/kestrand-gtk",
        "usr/share/applications/org.brevink.Kestrand.desktop",
        "usr/share/dbus-1/services/org.brevink.Kestrand.service",
        "usr/share/gnome-shell/search-providers/org.brevink.Kestrand.search-provider.ini",
        "usr/share/locale/fr/LC_MESSAGES/kestrand-gtk.mo",
        "usr/share/man/man1/kestrand-gtk.1",
        "usr/share/metainfo/org.brevink.Kestrand.metainfo.xml",
    ] if (BINARY_DIR / "kestrand-gtk").exists() else []  # the window, when it is built
    assert installed == sorted(window + [
        "usr/bin/kestrand",
        "usr/bin/kestrandctl",
        "usr/lib/systemd/user/kestrand.service",
        "usr/lib/systemd/user/kestrand-notify.service",
        "usr/share/bash-completion/completions/kestrandctl",
        "usr/share/zsh/vendor-completions/_kestrandctl",
        "usr/share/fish/vendor_completions.d/kestrandctl.fish",
        "usr/share/icons/hicolor/scalable/apps/kestrand.svg",
        "usr/share/dbus-1/interfaces/org.brevink.Quorvell.xml",
        "usr/share/dbus-1/services/org.brevink.Quorvell.service",
        "usr/share/locale/fr/LC_MESSAGES/kestrand-client.mo",
        "usr/share/locale/fr/LC_MESSAGES/kestrandctl.mo",
        "usr/share/man/man1/kestrand.1",
        "usr/share/man/man1/kestrandctl.1",
        "usr/share/man/fr/man1/kestrandctl.1",
        "usr/share/man/fr/man1/kestrand.1",
    ])
    for binary in ("kestrand", "kestrandctl"):
        assert os.access(root / "usr/bin" / binary, os.X_OK)


@pytest.mark.parametrize("file, section, expected", [
    ("usr/share/dbus-1/services/org.brevink.Quorvell.service", "D-BUS Service",
     {"Name": NAME, "Exec": f"{PREFIX}/bin/kestrand", "SystemdService": "kestrand.service"}),
    ("usr/lib/systemd/user/kestrand.service", "Unit",
     {"Documentation": "man:kestrand(1)"}),
    ("usr/lib/systemd/user/kestrand.service", "Service",
     {"Type": "dbus", "BusName": NAME, "ExecStart": f"{PREFIX}/bin/kestrand"}),
    # The notifier: in the graphical session, once the user enables it.
    ("usr/lib/systemd/user/kestrand-notify.service", "Unit",
     {"Documentation": "man:kestrandctl(1)", "PartOf": "graphical-session.target",
      "After": "graphical-session.target"}),
    ("usr/lib/systemd/user/kestrand-notify.service", "Service",
     {"ExecStart": f"{PREFIX}/bin/kestrandctl watch --notify --quiet"}),
    ("usr/lib/systemd/user/kestrand-notify.service", "Install",
     {"WantedBy": "graphical-session.target"}),
])
def test_activation_file_and_units_name_the_installed_binaries(root, file, section, expected):
    parser = read_ini(root / file)
    assert {key: parser[section].get(key) for key in expected} == expected


def test_man_pages_render_cleanly_and_carry_the_facts_users_look_up(root):
    facts = {
        "kestrand.1": ["org.brevink.Quorvell", "/org/brevink/Quorvell", "CountsUpdated", "101",
                       "HTTPS_PROXY", "SSL_CERT_FILE", "DBUS_SESSION_BUS_ADDRESS",
                       "systemctl --user set-environment", "environment.d", "busctl --user call",
                       "gdbus call --session"],
        "kestrandctl.1": ["counts", "watch", "parse", "qualify", "--json", "--content-type",
                          "--color", "--notify", "NO_COLOR", "COLUMNS", "62-1292",
                          "2022-195 PDR", "busctl", "gdbus"],
    }
    for page, needed in facts.items():
        # One long line per paragraph and no hyphenation, so that phrases can be searched.
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=1000n", "-rHY=0",
                                   "-P-c", "-P-b", "-P-u", str(root / "usr/share/man/man1" / page)],
                                  capture_output=True, text=True, timeout=30)
        assert rendered.returncode == 0 and rendered.stderr == "", rendered.stderr
        text = " ".join(rendered.stdout.split())
        missing = [fact for fact in needed if fact not in text]
        assert not missing, f"{page} lacks {missing}"


@pytest.mark.parametrize("line, expected", [
    ("kestrandctl ", ["--help", "--version", "counts", "help", "parse", "qualify", "status",
                      "watch"]),
    ("kestrandctl s", ["status"]),
    ("kestrandctl status ", ["--help"]),
    ("kestrandctl w", ["watch"]),
    ("kestrandctl help ", ["counts", "parse", "qualify", "status", "watch"]),
    ("kestrandctl counts --", ["--color", "--color=", "--help", "--json", "--top"]),
    ("kestrandctl counts --top ", []),
    ("kestrandctl watch --n", ["--notify"]),
    ("kestrandctl watch --q", ["--quiet"]),
    ("kestrandctl watch --color=", ["--color=always", "--color=auto", "--color=never"]),
    ("kestrandctl parse --", ["--content-type", "--help", "--json"]),
    ("kestrandctl parse --content-type ", []),
    ("kestrandctl qualify --", ["--content-type", "--help", "--json", "--no-pager"]),
])
def test_bash_completion_offers_commands_and_their_options(root, line, expected):
    words = line.split() + ([""] if line.endswith(" ") else [])
    script = (f"source {root}/usr/share/bash-completion/completions/kestrandctl\n"
              f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
              f"COMP_CWORD={len(words) - 1}\n"
              "_kestrandctl\n"
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    completed = subprocess.run(["bash", "--norc", "--noprofile", "-c", script],
                               capture_output=True, text=True, timeout=30)
    assert completed.returncode == 0, completed.stderr
    assert sorted(filter(None, completed.stdout.split("\n"))) == expected


@pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
@pytest.mark.parametrize("line, expected", [
    ("kestrandctl ", ["counts", "help", "parse", "qualify", "status", "watch"]),
    ("kestrandctl --", ["--help", "--version"]),
    ("kestrandctl st", ["status"]),
    ("kestrandctl counts --", ["--color", "--help", "--json", "--top"]),
    ("kestrandctl watch --", ["--color", "--help", "--json", "--notify", "--quiet", "--top"]),
    ("kestrandctl watch --color=", ["--color=always", "--color=auto", "--color=never"]),
    ("kestrandctl qualify --", ["--content-type", "--help", "--json", "--no-pager"]),
    ("kestrandctl help ", ["counts", "parse", "qualify", "status", "watch"]),
])
def test_fish_completion_offers_commands_and_their_options(root, line, expected):
    script = (f"source {root}/usr/share/fish/vendor_completions.d/kestrandctl.fish\n"
              f"complete -C {shlex.quote(line)}\n")
    completed = subprocess.run(["fish", "--no-config", "-c", script], capture_output=True,
                               text=True, timeout=30, env=clean_env())
    assert completed.returncode == 0, completed.stderr
    offered = sorted(entry.split("\t")[0] for entry in completed.stdout.splitlines())
    # fish offers "--color" and "--color=" alike; the values after = come with a word of it.
    assert sorted(set(offered) - {"--color="}) == expected


# An interactive zsh on a pseudo-terminal (zsh/zpty) with the installed completion on its
# fpath: each line typed, completed with Tab, then printed whole after a mark.
ZSH_DRIVER = r"""
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='> '; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
shift
for line in "$@"; do
  zpty -w -n z "$line"$'\t\C-aprint -r -- @@\n'
done
zpty -w z 'print -r -- @@END'
while zpty -r -t z out 2>/dev/null || sleep 0.1; do
  [[ $out == *@@END* && $out != *print* ]] && break
  [[ $out =~ '^@@' ]] && print -r -- "${out%%$'\r'*}"
done
zpty -d z
"""


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
def test_zsh_completion_completes_commands_options_and_feeds(root, tmp_path):
    (tmp_path / "final.json.xz").write_bytes(b"")
    cases = {
        "kestrandctl co": "kestrandctl counts",
        "kestrandctl counts --j": "kestrandctl counts --json",
        "kestrandctl counts --color=al": "kestrandctl counts --color=always",
        "kestrandctl watch --no": "kestrandctl watch --notify",
        "kestrandctl qualify --no": "kestrandctl qualify --no-pager",
        "kestrandctl help qu": "kestrandctl help qualify",
        f"kestrandctl parse {tmp_path}/fin": f"kestrandctl parse {tmp_path}/final.json.xz",
    }
    completed = subprocess.run(["zsh", "-f", "-c", ZSH_DRIVER, "zsh",
                                str(root / "usr/share/zsh/vendor-completions"), *cases],
                               capture_output=True, text=True, timeout=60,
                               env=clean_env(TERM="xterm", HOME=str(tmp_path)))
    assert completed.stdout.splitlines() == [f"@@{line}" for line in cases.values()], \
        completed.stderr


@pytest.fixture(scope="module")
def activating_bus(root, tmp_path_factory):
    """A private session bus whose only service directory holds the installed activation file,
    its Exec= pointed at the DESTDIR binary. Yields the bus address; stops the activated service
    and the bus afterwards."""
    work = tmp_path_factory.mktemp("bus")
    services = work / "services"
    services.mkdir()
    installed = root / "usr/share/dbus-1/services/org.brevink.Quorvell.service"
    (services / installed.name).write_text(installed.read_text().replace(
        f"Exec={PREFIX}/bin/kestrand", f"Exec={root}{PREFIX}/bin/kestrand"))
    # The activated service inherits the bus's environment. Its download goes to a loopback port
    # that nothing listens on, so it fails at once and nothing resolves a host name.
    refused = unused_loopback_port()
    env = clean_env(HTTPS_PROXY=f"http://127.0.0.1:{refused}", SSL_CERT_FILE=str(work / "none.pem"))
    with SessionBus(work, service_dirs=[services], env=env) as bus:
        try:
            yield bus.address
        finally:
            service_pid = owner_pid(bus.address)
            if service_pid:
                os.kill(service_pid, signal.SIGTERM)
                poll_until(lambda: not running(service_pid), 10, "the activated kestrand to end")


def running(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def unused_loopback_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_get_counts_activates_the_installed_service(root, activating_bus):
    assert owner_pid(activating_bus) == 0
    counts = run([str(root / "usr/bin/kestrandctl"), "counts"],
                 clean_env(DBUS_SESSION_BUS_ADDRESS=activating_bus))
    # Its download fails (nothing listens), so the first table never comes: after the wait, no
    # table, a status of its own, and how to follow it.
    assert (counts.returncode, counts.stdout) == (4, ""), counts.stderr
    assert counts.stderr == (
        "kestrandctl counts: kestrand has no table yet: its first download of the feed has not "
        "come in 30 seconds; 'kestrandctl watch' shows the table when it comes, 'kestrandctl "
        "status' what kestrand did last\n")
    pid = owner_pid(activating_bus)
    assert pid and os.readlink(f"/proc/{pid}/exe") == str(root / "usr/bin/kestrand")


def interfaces(document: str) -> dict[str, str]:
    """Non-standard interface elements of an introspection document, by name, in canonical XML
    (comments and layout dropped)."""
    node = ET.fromstring(document.strip())
    return {element.get("name"): ET.canonicalize(ET.tostring(element), strip_text=True)
            for element in node.findall("interface")
            if element.get("name") not in STANDARD_INTERFACES}


def test_installed_interface_equals_the_live_introspection(root, activating_bus):
    bus = dbus.bus.BusConnection(activating_bus)
    try:
        document = str(bus.call_blocking(NAME, PATH, "org.freedesktop.DBus.Introspectable",
                                         "Introspect", "", (), timeout=30))
    finally:
        bus.close()
    installed = (root / "usr/share/dbus-1/interfaces/org.brevink.Quorvell.xml").read_text()
    assert NAME in interfaces(installed)
    assert interfaces(document) == interfaces(installed)
