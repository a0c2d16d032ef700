#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window as a screen reader sees it, read from outside through AT-SPI (pyatspi), on the
session bus of the environment.

Usage:
  atspi_tree.py dump APP                 the accessibility tree of the application named APP, as
                                         JSON: one object per node (depth, role, name,
                                         description, states; a scroll bar's value), depth first
  atspi_tree.py wait APP REGEX COUNT S   polls the names of APP's list items until COUNT of them
                                         match REGEX (re.search), at most S seconds; prints the
                                         seconds it took, or exits 1 with what it saw last
"""

import json
import re
import sys
import time

import pyatspi


def application(name: str):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == name:
            return app
    return None


def nodes(root, depth=0):
    try:
        states = root.getState().getStates()
        node = {"depth": depth, "role": root.getRoleName(), "name": root.name or "",
                "description": root.description or "",
                "states": sorted(pyatspi.stateToString(state) for state in states)}
        if node["role"] == "filler" and node["name"] == "GtkRange":  # a scroll bar's
            try:
                node["value"] = root.queryValue().currentValue
            except NotImplementedError:
                pass
        yield node
        for index in range(root.childCount):
            child = root.getChildAtIndex(index)
            if child is not None:
                yield from nodes(child, depth + 1)
    except Exception:  # a node that went away while it was read
        return


def lists(root) -> list:
    """The list nodes under `root` (the live table, the saved feeds)."""
    found = []
    try:
        if root.getRoleName() == "list":
            return [root]
        for index in range(root.childCount):
            child = root.getChildAtIndex(index)
            if child is not None:
                found += lists(child)
    except Exception:
        pass
    return found


def item_names(found: list) -> list[str]:
    names = []
    for node in found:
        try:
            names += [node.getChildAtIndex(i).name or "" for i in range(node.childCount)]
        except Exception:
            pass
    return names


def main() -> int:
    mode, name = sys.argv[1], sys.argv[2]
    if mode == "dump":
        app = application(name)
        print(json.dumps(list(nodes(app)) if app is not None else None, ensure_ascii=False))
        return 0
    pattern, count, seconds = re.compile(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
    start = time.monotonic()
    seen: list[str] = []
    found: list = []
    while time.monotonic() - start < seconds:
        if not found:
            app = application(name)
            found = lists(app) if app is not None else []
        seen = item_names(found)
        if sum(1 for item in seen if pattern.search(item)) >= count:
            print(json.dumps(time.monotonic() - start))
            return 0
        time.sleep(0.02)
    print(json.dumps(seen, ensure_ascii=False))
    return 1


if __name__ == "__main__":
    sys.exit(main())
