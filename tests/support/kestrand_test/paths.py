# SPDX-License-Identifier: GPL-3.0-or-later
"""Where the project is: its source tree and saved feeds, the build under test and its binaries,
the Python that has the test packages (the first python3 on PATH may lack them), and
libfaketime (Debian's faketime), which tests preload to move a process's clock."""

import os
from pathlib import Path

PYTHON = "/usr/bin/python3"

SOURCE_DIR = Path(os.environ.get("KESTRAND_SOURCE_DIR", Path(__file__).resolve().parents[3]))
BINARY_DIR = Path(os.environ.get("KESTRAND_BINARY_DIR", SOURCE_DIR / "build"))
KESTRAND = BINARY_DIR / "kestrand"
KESTRANDCTL = BINARY_DIR / "kestrandctl"
FEEDS_DIR = SOURCE_DIR / "tests" / "data" / "feeds"  # the real feeds of 2022, xz-compressed
# The folder that holds this package, for a process that must import it.
SUPPORT_DIR = Path(__file__).resolve().parents[1]
# Preloaded with FAKETIME set, not through the faketime command, so that the process that has it
# is the one the test starts and stops (Service forgets what it kept in /dev/shm). None where it
# is not installed.
LIBFAKETIME = next(Path("/usr/lib").glob("*/faketime/libfaketime.so.1"), None)
