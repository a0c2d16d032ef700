# SPDX-License-Identifier: GPL-3.0-or-later
"""What a person sees: kestrandctl run on a pseudo-terminal.

- `Tmux`: a tmux server of the test's own (its own socket, no configuration file) that runs one
  command in a pane of a given size, with exactly the environment given; `screen()` reads the
  screen as tmux shows it (`capture-pane`), `alternate_on()` and `cursor_visible()` tell the
  terminal's modes, `keys()` types, `resize()` resizes the pane, `exit_status()` is the command's status once it has ended (the
  pane stays, with the screen as the command left it).
- `run_on_pty`: runs a command to its end with its standard output on a pty of a given size (or
  none set, 0x0) and returns the raw bytes written there, for what no screen shows (escape
  sequences, bytes that a terminal would act on).
"""

from __future__ import annotations

import fcntl
import os
import select
import shlex
import struct
import subprocess
import termios
import time
from pathlib import Path
from typing import Callable, Optional

from kestrand_test.polling import poll_until


class Tmux:
    def __init__(self, directory: Path | str, argv: list[str], env: dict[str, str], columns: int,
                 rows: int):
        self.socket = str(Path(directory) / "tmux.sock")
        # The pane runs `env -i`: the command sees exactly `env`, nothing of tmux's own. A shell
        # around it writes its exit status down (it outlives a Ctrl-C, which the command gets with
        # the default action), then holds the pane open with the screen as the command left it.
        self._status_file = Path(directory) / "exit-status"
        self._status_file.unlink(missing_ok=True)
        script = f'trap : INT; "$@"; echo $? >{shlex.quote(str(self._status_file))}; exec sleep 600'
        command = shlex.join(["/bin/sh", "-c", script, "sh", "env", "-i",
                              *(f"{k}={v}" for k, v in env.items()), *argv])
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                   command)
        self.server_pid = int(self._tmux("display-message", "-p", "#{pid}"))

    def _tmux(self, *args: str) -> str:
        result = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True,
                                env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}, timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"tmux {args[0]}: {result.stderr.strip()}")
        return result.stdout.rstrip("\n")

    def _format(self, name: str) -> str:
        return self._tmux("display-message", "-p", "-t", "0", "#{" + name + "}")

    def screen(self, escapes: bool = False, history: bool = False) -> list[str]:
        """The lines of the screen, trailing blanks removed (with `escapes`: with SGR colours;
        with `history`: the lines scrolled off above it first)."""
        args = ["capture-pane", "-p", "-t", "0"] + (["-e"] if escapes else []) + \
            (["-S", "-"] if history else [])
        return [line.rstrip() for line in self._tmux(*args).split("\n")]

    def wait_for_screen(self, condition: Callable[[list[str]], object], what: str,
                        timeout: float = 20) -> list[str]:
        try:
            poll_until(lambda: condition(self.screen()), timeout, what, interval=0.05)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; screen:\n" + "\n".join(self.screen())) from None
        return self.screen()

    def alternate_on(self) -> bool:
        return self._format("alternate_on") == "1"

    def cursor_visible(self) -> bool:
        return self._format("cursor_flag") == "1"

    def history_size(self) -> int:
        return int(self._format("history_size"))

    def resize(self, columns: int, rows: int) -> None:
        self._tmux("resize-window", "-t", "0", "-x", str(columns), "-y", str(rows))

    def keys(self, *keys: str) -> None:
        self._tmux("send-keys", "-t", "0", *keys)

    def exit_status(self, timeout: float = 10) -> int:
        """The command's exit status once it has ended (128 + the signal that ended it)."""
        def ended():
            text = self._status_file.read_text() if self._status_file.exists() else ""
            return (int(text),) if text.endswith("\n") else None
        return poll_until(ended, timeout, "the command to end")[0]

    def close(self) -> None:
        try:
            os.kill(self.server_pid, 15)
        except ProcessLookupError:
            return
        poll_until(lambda: not Path(f"/proc/{self.server_pid}").exists(), 10, "tmux to end")

    def __enter__(self) -> "Tmux":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def run_on_pty(argv: list[str], env: dict[str, str], columns: Optional[int] = None,
               rows: int = 40, timeout: float = 30) -> tuple[int, bytes, bytes]:
    """Runs `argv` with `env`, standard input and output on a new pty whose size is
    `columns` x `rows` (left unset, 0x0, when `columns` is None); returns (status, what it wrote
    on the pty with the line discipline's CR LF turned back into LF, its standard error)."""
    master, slave = os.openpty()
    if columns is not None:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    process = subprocess.Popen(argv, env=env, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                               start_new_session=True)
    os.close(slave)
    output = bytearray()
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the last writer closed the pty
                break
            if not chunk:
                break
            output += chunk
        status = process.wait(max(0.1, deadline - time.monotonic()))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(10)
        os.close(master)
    stderr = process.stderr.read()
    process.stderr.close()
    return status, bytes(output).replace(b"\r\n", b"\n"), stderr
