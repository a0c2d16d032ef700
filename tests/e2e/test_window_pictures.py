# SPDX-License-Identifier: GPL-3.0-or-later
"""The window as a person sees it, pixel for pixel: pictures of the live table of the real final
feed (light and dark, at the default size; in French at 360 pixels wide) and of the window without
a session bus, each the same as its reference in tests/e2e/pictures/ (`compare -metric AE`: no
pixel differs). What a picture depends on is pinned: GTK's cairo renderer, one font
(fonts-dejavu-core), the window's size, libadwaita's style, the language and the clock (frozen by
libfaketime at the time of the final publication). When the design changes, tools/update-screenshots
makes new references; look at them before committing them."""

import os
import subprocess
from pathlib import Path

import pytest

from kestrand_test.desktop import SKIP_REASON, Desktop
from kestrand_test.feeds import real_feed
from kestrand_test.https_server import Response
from kestrand_test.installed import compiled_locale, install_build
from kestrand_test.paths import BINARY_DIR, KESTRAND, LIBFAKETIME, SOURCE_DIR
from kestrand_test.polling import poll_until
from kestrand_test.reaper import Subreaper
from window import KESTRAND_GTK, Window

PICTURES = SOURCE_DIR / "tests/e2e/pictures"
UPDATE = os.environ.get("KESTRAND_UPDATE_PICTURES") == "1"
# The clock of every process of the window: the evening of the final publication, frozen (GLib's
# timers run on the monotonic clock, which is left alone).
FROZEN = {"LD_PRELOAD": str(LIBFAKETIME), "FAKETIME": "2022-03-07 18:04:09",
          "FAKETIME_DONT_FAKE_MONOTONIC": "1", "TZ": "UTC"}

pytestmark = [
    pytest.mark.skipif(SKIP_REASON is not None, reason=SKIP_REASON or ""),
    pytest.mark.skipif(not KESTRAND_GTK.exists(), reason="kestrand-gtk is not built"),
    pytest.mark.skipif(LIBFAKETIME is None, reason="no libfaketime (Debian package faketime)"),
]


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The installed kestrand-gtk, which finds its catalogues beside itself."""
    return install_build(tmp_path_factory.mktemp("destdir")) / "usr/bin/kestrand-gtk"


@pytest.fixture(scope="module")
def locales(tmp_path_factory):
    folder = tmp_path_factory.mktemp("locales")
    found = {name: compiled_locale(folder, name) for name in ("en_US", "fr_FR")}
    if None in found.values():
        pytest.skip("no locale sources for en_US and fr_FR (Debian package locales)")
    return found


def differing_pixels(first: Path, second: Path) -> int:
    compared = subprocess.run(["compare", "-metric", "AE", str(first), str(second), "null:"],
                              capture_output=True, text=True, timeout=60)
    assert compared.returncode in (0, 1), compared.stderr
    return int(float(compared.stderr.split()[0]))


def pointer_away(desktop: Desktop) -> None:
    """The pointer in the screen's corner, where no window is: no row is hovered, ever."""
    subprocess.run(["xdotool", "mousemove", "2000", "2000"], env=desktop.env(), check=True,
                   timeout=30)


def steady_picture(window: Window, folder: Path) -> Path:
    """A picture of the window once two taken in a row are the same (it has drawn its last
    frame)."""
    shots = [window.screenshot(folder / "shot-0.png")]

    def steady():
        shots.append(window.screenshot(folder / f"shot-{len(shots)}.png"))
        return differing_pixels(shots[-2], shots[-1]) == 0
    poll_until(steady, 60, "a steady picture of the window", interval=0.3)
    return shots[-1]


def matches_reference(picture: Path, name: str) -> None:
    reference = PICTURES / f"{name}.png"
    if UPDATE:
        PICTURES.mkdir(parents=True, exist_ok=True)
        # Without the time of writing in the file, so that the same picture has the same bytes.
        subprocess.run(["convert", str(picture), "-strip", "-define", "png:exclude-chunks=date,time",
                        str(reference)], check=True, timeout=60)
        return
    kept = BINARY_DIR / "pictures" / f"{name}.png"
    kept.parent.mkdir(exist_ok=True)
    kept.write_bytes(picture.read_bytes())
    assert reference.exists(), f"no reference {reference}: run tools/update-screenshots"
    differ = differing_pixels(reference, picture)
    assert differ == 0, f"{differ} pixels differ from {reference} (this run's: {kept}); if the " \
        "design changed, run tools/update-screenshots and look at the new pictures"


@pytest.mark.parametrize("name, scheme, language, width", [
    ("window-light", "light", "en_US", None),
    ("window-dark", "dark", "en_US", None),
    ("window-narrow-french", "light", "fr_FR", 360),
])
def test_the_live_table_looks_as_its_reference(tmp_path, ca, server, proxy, installed, locales,
                                               name, scheme, language, width):
    server.enqueue(Response(200, [("Last-Modified", "Mon, 07 Mar 2022 10:00:00 GMT")],
                            real_feed("2022-03-07")))
    peers = {"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": str(ca.ca_file)}
    with Subreaper(), Desktop(tmp_path / "desktop", kestrand=KESTRAND, service_env=peers,
                              scheme=scheme, language=locales[language]) as desktop:
        pointer_away(desktop)
        with Window(desktop, env=desktop.env(**FROZEN), binary=installed) as window:
            window.wait_rows(r"(500 reached|500 atteints)\.$", 12)
            if width is not None:
                window.resize(width, 600)
                poll_until(lambda: window.geometry()[0] == width, 60, f"{width} px wide")
            picture = steady_picture(window, tmp_path)
    matches_reference(picture, name)


def test_without_a_session_bus_the_window_says_so(tmp_path, installed, locales):
    with Subreaper(), Desktop(tmp_path / "desktop", language=locales["en_US"]) as desktop:
        # Without a bus there is no accessibility bus either: GTK is told not to look for one.
        env = desktop.env(**FROZEN, DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp_path}/no-bus",
                          GTK_A11Y="none")
        pointer_away(desktop)
        with Window(desktop, env=env, binary=installed) as window:
            picture = steady_picture(window, tmp_path)
    matches_reference(picture, "window-no-session-bus")
