# SPDX-License-Identifier: GPL-3.0-or-later
"""What each mode of scripts/install-deps must bring, as scripts/needs lists it, and what the
scripts and tests name in their own text, so that the list can be held to them.

- `read_needs()`: the entries of scripts/needs (mode, kind, name, package).
- `INCLUDES`: the modes whose entries a mode brings as well (install-deps' own nesting).
- `named_commands()`, `imported_modules()`: the commands and the Python modules that the scripts,
  tests and benchmarks name, with where and under which mode (the mode of the file).
- `unlisted(needs, named, present)`: what is named but neither listed under a mode that the
  file's mode brings nor present in `present` (a bare system's own commands).

Reading the text is a net, not a proof: a command at the head of a shell command or of a literal
argument list is seen, one built at run time is not.
"""

from __future__ import annotations

import ast
import re
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable

from kestrand_test.paths import SOURCE_DIR

NEEDS = SOURCE_DIR / "scripts/needs"
KINDS = ("command", "module", "file")
# install-deps' modes nest: --demo and --package bring --build's packages, and the full mode (no
# argument, what scripts/test runs) brings them all.
INCLUDES = {
    "build": ("build",),
    "demo": ("build", "demo"),
    "package": ("build", "package"),
    "all": ("build", "demo", "package", "all"),
}
# The install-deps argument of each mode.
ARGUMENTS = {"build": ["--build"], "demo": ["--demo"], "package": ["--package"], "all": []}

# Where each file's needs must be met: a script by the mode that its users install.
SHELL_SCRIPTS = {
    "scripts/install-deps": "all",  # what it calls in the other modes is on a bare system
    "scripts/build-release": "build",
    "scripts/run": "build",
    "scripts/demo": "demo",
    "scripts/package": "package",
    "scripts/test": "all",
    ".ci/run": "all",
    "tools/setup-node": "all",
    "tools/update-po": "all",
}
PYTHON_SCRIPTS = {"scripts/demo-peers": "demo"}
PYTHON_FOLDERS = {"tests": "all", "bench": "all"}

COMMAND = re.compile(r"[a-z][a-z0-9+._-]*")
SYSTEM_BIN = re.compile(r"/(?:usr/)?s?bin/([a-z][a-z0-9+._-]*)")
ARGV_NAME = re.compile(r"argv|command|call")
OWN = re.compile(r"kestrand")  # the binaries the build makes: kestrand, kestrandctl


@dataclass(frozen=True)
class Need:
    mode: str
    kind: str
    name: str
    package: str
    line: int

    def __str__(self) -> str:
        return f"{self.kind} {self.name} (Debian package {self.package})"


def read_needs(path: Path = NEEDS) -> list[Need]:
    """The entries of `path`: one `MODE KIND NAME PACKAGE` a line; `#` starts a comment."""
    needs = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) != 4 or words[0] not in INCLUDES or words[1] not in KINDS:
            raise ValueError(f"{path}:{number}: not MODE KIND NAME PACKAGE with MODE one of "
                             f"{', '.join(INCLUDES)} and KIND one of {', '.join(KINDS)}: {line!r}")
        needs.append(Need(*words, number))
    return needs


def brought_by(needs: Iterable[Need], mode: str, kind: str) -> list[Need]:
    """The entries of `kind` that install-deps in `mode` must bring."""
    return [need for need in needs if need.mode in INCLUDES[mode] and need.kind == kind]


@dataclass(frozen=True)
class Named:
    name: str
    mode: str  # the mode of the file that names it
    where: str  # file:line


SHELL_KEYWORDS = set("""
  ! [[ ]] { } case coproc do done elif else esac fi for function if in select then time until while
""".split())
SHELL_BUILTINS = set("""
  . : [ alias bg bind break builtin caller cd command compgen complete compopt continue declare
  dirs disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill let
  local logout mapfile popd printf pushd pwd read readarray readonly return set shift shopt source
  suspend test times trap true type typeset ulimit umask unalias unset wait
""".split())
# Words after which a later word is the command run (`exec cmake`, `command -v node`,
# `timeout 5 dbus-send`); so are the script's functions that run their arguments (`quietly
# apt-get ...`, which runs "$@").
SHELL_PREFIXES = {"exec", "command", "sudo", "env", "xargs", "timeout", "then", "do", "else", "!",
                  "time", "if", "while", "until", "elif"}
# What precedes the command in such a line: options, numbers, variables.
SKIPPED = re.compile(r"-.*|[0-9.]+[smhd]?|\$.*")
RUNS_ARGUMENTS = re.compile(r'(^|[;&|]|\b(?:until|while|if|then|do|exec))\s*"\$@"')
ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")
FUNCTION = re.compile(r"([A-Za-z_][A-Za-z0-9_-]*)\s*\(\)\s*\{")
HEREDOC = re.compile(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?")
QUOTED = re.compile(r"'[^']*'|\"(?:[^\"\\]|\\.)*\"")


def _shell_lines(text: str) -> Iterable[tuple[int, str]]:
    """The logical lines of a shell script with their numbers: continuations joined, heredoc
    bodies and the items of multi-line arrays left out, quoted text and comments removed."""
    lines = text.splitlines()
    number = 0
    while number < len(lines):
        first = number + 1
        line = lines[number]
        number += 1
        while line.endswith("\\") and number < len(lines):
            line = line[:-1] + " " + lines[number]
            number += 1
        line = QUOTED.sub(" '' ", line)
        line = re.sub(r"(^|\s)#.*", "", line)
        # Data and arithmetic: name=(a b c), ${name}, ((i--)).
        line = re.sub(r"=\([^)]*\)", "=", line)
        line = re.sub(r"\$\{[^}]*\}|\(\(.*?\)\)", " ", line)
        if heredoc := HEREDOC.search(line):
            while number < len(lines) and lines[number].strip() != heredoc.group(1):
                number += 1
            number += 1
        if re.search(r"=\($", line.rstrip()):  # name=( ... ) over several lines: data
            while number < len(lines) and lines[number].strip() != ")":
                number += 1
            number += 1
        yield first, line


def shell_commands(path: Path, mode: str) -> list[Named]:
    """The commands at the head of the shell commands of the script at `path`, less the shell's
    own words, its functions and paths of the project's own."""
    text = path.read_text()
    functions, runners = set(), set()  # runners: the functions that run their arguments
    function = None
    for line in text.splitlines():
        if match := FUNCTION.match(line):
            function = match.group(1)
            functions.add(function)
        elif line.startswith("}"):
            function = None
        if function and RUNS_ARGUMENTS.search(line.strip()):
            runners.add(function)
    named = []
    for number, line in _shell_lines(text):
        for segment in re.split(r"\|\||&&|[|;&(){}`]|\$\(", line):
            words = segment.split()
            while words and (ASSIGNMENT.match(words[0]) or words[0] in SHELL_PREFIXES or
                             words[0] in runners or SKIPPED.fullmatch(words[0])):
                words.pop(0)
            if not words:
                continue
            word = words[0]
            if match := SYSTEM_BIN.fullmatch(word):
                word = match.group(1)
            if (COMMAND.fullmatch(word) and word not in SHELL_KEYWORDS and
                    word not in SHELL_BUILTINS and word not in functions and
                    not OWN.match(word)):
                named.append(Named(word, mode, f"{path.relative_to(SOURCE_DIR)}:{number}"))
    return named


def _python_files() -> Iterable[tuple[Path, str]]:
    for script, mode in PYTHON_SCRIPTS.items():
        yield SOURCE_DIR / script, mode
    for folder, mode in PYTHON_FOLDERS.items():
        for path in sorted((SOURCE_DIR / folder).rglob("*.py")):
            yield path, mode


def python_commands(path: Path, mode: str) -> list[Named]:
    """The commands that the Python file at `path` runs from a literal argument list: one given
    to a call (`run(["cmake", ...])`), returned, or kept in a name that says so (`argv = [...]`);
    and those it looks for (`shutil.which("systemd-nspawn")`)."""
    named = []
    for node in ast.walk(ast.parse(path.read_text(), str(path))):
        if isinstance(node, ast.Call) and node.args:
            first = node.args[0]
            if getattr(node.func, "attr", getattr(node.func, "id", None)) == "which":
                first = ast.List([first])
        elif isinstance(node, ast.Return) and isinstance(node.value, ast.List):
            first = node.value
        elif isinstance(node, ast.Assign) and any(
                ARGV_NAME.search(getattr(target, "id", "")) for target in node.targets):
            first = node.value
        else:
            continue
        if not isinstance(first, (ast.List, ast.Tuple)) or not first.elts:
            continue
        head = first.elts[0]
        if not isinstance(head, ast.Constant) or not isinstance(head.value, str):
            continue
        word = head.value
        if match := SYSTEM_BIN.fullmatch(word):
            word = match.group(1)
        if COMMAND.fullmatch(word) and not OWN.match(word):
            named.append(Named(word, mode, f"{path.relative_to(SOURCE_DIR)}:{node.lineno}"))
    return named


def named_commands() -> list[Named]:
    named = []
    for script, mode in SHELL_SCRIPTS.items():
        named += shell_commands(SOURCE_DIR / script, mode)
    for path, mode in _python_files():
        named += python_commands(path, mode)
    return named


def imported_modules() -> list[Named]:
    """The modules that the Python files import that are neither Python's own nor the project's
    (tests/support and the test folders' own modules)."""
    local = {path.stem for path, _ in _python_files()} | {"kestrand_test"}
    named = []
    for path, mode in _python_files():
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            if isinstance(node, ast.Import):
                modules = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                modules = [node.module]
            else:
                continue
            for module in modules:
                top = module.split(".")[0]
                if top not in sys.stdlib_module_names and top not in local:
                    named.append(Named(module, mode, f"{path.relative_to(SOURCE_DIR)}:"
                                                     f"{node.lineno}"))
    return named


def unlisted(needs: Iterable[Need], kind: str, named: Iterable[Named],
             present: set[str] = frozenset()) -> list[Named]:
    """What is `named` but neither listed as `kind` under a mode that its file's mode brings (a
    module by its top-level package) nor in `present`."""
    def key(name: str) -> str:
        return name.split(".")[0] if kind == "module" else name

    listed = {(need.mode, key(need.name)) for need in needs if need.kind == kind}
    return [item for item in named if item.name not in present and
            not any((mode, key(item.name)) in listed for mode in INCLUDES[item.mode])]
