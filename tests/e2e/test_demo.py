# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/demo end to end: offline, with the binaries of the tested build, it must show the table
of the final 2022 feed through kestrandctl, busctl and gdbus, and leave no process behind."""

import re
import subprocess

from kestrand_test.paths import BINARY_DIR, SOURCE_DIR
from kestrand_test.reaper import Subreaper


def test_demo_shows_the_final_table_and_stops_everything_it_started(tmp_path):
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": str(tmp_path),
           "TMPDIR": str(tmp_path), "KESTRAND_BINARY_DIR": str(BINARY_DIR)}
    # Whatever the demo leaves running, however it was detached, comes back to this process.
    with Subreaper() as reaper:
        completed = subprocess.run([str(SOURCE_DIR / "scripts/demo")], env=env,
                                   capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                   timeout=120)
        left = reaper.left()

    out = completed.stdout
    assert completed.returncode == 0, f"stdout:\n{out}\nstderr:\n{completed.stderr}"
    assert left == [], "the demo left processes behind"
    assert not any(tmp_path.glob("kestrand-demo.*")), "the demo left its work directory"

    assert re.search(r"^Updated !$", out, re.M)
    table = re.findall(r"^(\d+)\t(.+)$", out, re.M)
    counts = [int(count) for count, _ in table]
    assert len(table) == 64 and sum(counts) == 13427
    assert counts == sorted(counts, reverse=True)
    assert re.search(r'^a\{su\} 64 "', out, re.M), "busctl's answer"
    assert re.search(r"^\(\{'", out, re.M), "gdbus's answer"
    assert re.search(r"^\.GetCounts\s+method\s+-\s+a\{su\}", out, re.M), "the introspection"
    assert re.search(r"^\.CountsUpdated\s+signal", out, re.M)
