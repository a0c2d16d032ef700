# SPDX-License-Identifier: GPL-3.0-or-later
"""A headless desktop for the window's tests: an X server of our own (Xvfb), one font
(fonts-dejavu-core's DejaVu Sans, through a private fontconfig configuration), and a private
session bus that activates kestrand (reaching the test's feed server through its proxy), the
accessibility bus (at-spi) and, when asked, the window itself (org.brevink.Kestrand, as the desktop
starts it). Everything started here is stopped by its PID on the way out.

- `Desktop(folder, ...)`: use as a context manager; `env()` is the environment of a program on
  that desktop (GTK's cairo renderer, the pinned font, theme and colour scheme, LANG).
- `window_id(desktop, name)`: the X window of a top-level window, by its title.
- `screenshot(desktop, window, path)`: that window as a PNG (ImageMagick's import).
"""

from __future__ import annotations

import os
import select
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Optional

from kestrand_test.polling import poll_until
from kestrand_test.processes import clean_env
from kestrand_test.session_bus import SessionBus

# The fonts of fonts-dejavu-core, the one family the pictures are drawn with.
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
CORE_FONTS = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
              "DejaVuSansMono-Bold.ttf"]
A11Y_SERVICE = Path("/usr/share/dbus-1/services/org.a11y.Bus.service")
APPLICATION_ID = "org.brevink.Kestrand"

SKIP_REASON: Optional[str] = None
for tool in ["Xvfb", "dbus-daemon"]:
    if shutil.which(tool) is None:
        SKIP_REASON = f"no {tool} here (Debian package xvfb, dbus-daemon): the window's tests skip"
if SKIP_REASON is None and not all((DEJAVU / font).exists() for font in CORE_FONTS):
    SKIP_REASON = "no fonts-dejavu-core: the window's tests skip"


def write_fontconfig(folder: Path) -> Path:
    """A fontconfig configuration that knows only the fonts of fonts-dejavu-core."""
    fonts = folder / "fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for font in CORE_FONTS:
        link = fonts / font
        if not link.exists():
            link.symlink_to(DEJAVU / font)
    config = folder / "fonts.conf"
    config.write_text(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{folder / "fontcache"}</cachedir>
  <config></config>
  <match target="pattern"><edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit></match>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
""")
    return config


class Xvfb:
    """An X server on a display of its own, `width` x `height` x 24."""

    def __init__(self, width: int = 1024, height: int = 600):
        read, write = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-noreset", "+extension", "RANDR"],
                pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, env=clean_env())
            os.close(write)
            write = -1
            number = b""
            while not number.endswith(b"\n"):
                # Xvfb starts in well under a second; 30 s covers a loaded machine.
                if not select.select([read], [], [], 30)[0]:
                    raise TimeoutError("Xvfb gave no display within 30 s")
                chunk = os.read(read, 64)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
            self.display = f":{number.decode().strip()}"
        except BaseException:
            self.close()
            raise
        finally:
            if write >= 0:
                os.close(write)
            os.close(read)

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Desktop:
    """A desktop in `folder`: an X server, the pinned font, and a private session bus whose
    activation starts `kestrand` (with `service_env`, e.g. HTTPS_PROXY and SSL_CERT_FILE), the
    accessibility bus, and, with `window`, the window `window` by its application ID.
    `language` and `scheme` ("light" or "dark") pin what the pictures depend on."""

    def __init__(self, folder: Path, kestrand: Optional[Path] = None,
                 service_env: Optional[dict[str, str]] = None, window: Optional[Path] = None,
                 language: Optional[dict[str, str]] = None, scheme: str = "light",
                 width: int = 1024, height: int = 600):
        self.folder = folder
        self.language = language or {"LANG": "C.UTF-8"}
        self.scheme = scheme
        self.bus: Optional[SessionBus] = None
        folder.mkdir(parents=True, exist_ok=True)
        self.home = folder / "home"
        self.home.mkdir(exist_ok=True)
        self.fontconfig = write_fontconfig(folder / "fontconfig")
        self.xvfb = Xvfb(width, height)
        try:
            services = folder / "services"
            services.mkdir(exist_ok=True)
            if A11Y_SERVICE.exists():
                shutil.copyfile(A11Y_SERVICE, services / A11Y_SERVICE.name)
            if kestrand is not None:
                (services / "org.brevink.Quorvell.service").write_text(
                    f"[D-BUS Service]\nName=org.brevink.Quorvell\nExec={kestrand}\n")
            if window is not None:
                (services / f"{APPLICATION_ID}.service").write_text(
                    f"[D-BUS Service]\nName={APPLICATION_ID}\n"
                    f"Exec={window} --gapplication-service\n")
            # What the bus gives the programs it starts: the service's peers, and the window's
            # desktop.
            self.bus = SessionBus(folder / "bus", [services],
                                  env={**self.env(), **(service_env or {})})
        except BaseException:
            self.close()
            raise

    def env(self, **variables: str) -> dict[str, str]:
        """The environment of a program on this desktop (its bus once there is one)."""
        env = clean_env(
            DISPLAY=self.xvfb.display, GDK_BACKEND="x11", GSK_RENDERER="cairo",
            FONTCONFIG_FILE=str(self.fontconfig), HOME=str(self.home),
            XDG_CONFIG_HOME=str(self.home / ".config"), XDG_CACHE_HOME=str(self.home / ".cache"),
            XDG_DATA_HOME=str(self.home / ".local/share"), XDG_RUNTIME_DIR=str(self.home),
            XDG_DATA_DIRS="/usr/share", GSETTINGS_BACKEND="memory", GTK_A11Y="atspi",
            ADW_DEBUG_COLOR_SCHEME="prefer-dark" if self.scheme == "dark" else "prefer-light",
            NO_AT_BRIDGE="0", TZ="UTC")
        env.update(self.language)
        if self.bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        env.update(variables)
        return env

    def close(self) -> None:
        if self.bus is not None:
            self.bus.close()
        self.xvfb.close()

    def __enter__(self) -> "Desktop":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def window_id(desktop: Desktop, name: str, timeout: float = 30) -> str:
    """The X window whose title is `name`, once it is mapped (GTK maps it well within a second;
    30 s covers a loaded machine)."""
    def found():
        listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                env=desktop.env(), capture_output=True, text=True, timeout=10)
        ids = listed.stdout.split()
        return ids[-1] if ids else None
    return poll_until(found, timeout, f"the window {name!r}", interval=0.05)


def screenshot(desktop: Desktop, window: str, path: Path) -> Path:
    subprocess.run(["import", "-window", window, str(path)], env=desktop.env(), check=True,
                   capture_output=True, timeout=30)
    return path


def temporary_folder() -> Path:
    return Path(tempfile.mkdtemp(prefix="kestrand-desktop."))
