#!/usr/bin/env python3
"""Reads the spreadsheet window's row and column headers as a screen reader finds them.

Run on the program's session bus: prints one line per header, its fields apart by tabs:
"column", NAME, X, WIDTH or "row", NAME, Y, HEIGHT, in screen pixels, once the window shows a strip of headers whose first entry
is FIRST_COLUMN and FIRST_ROW; exits 1 when none came within the patience.
    headers.py FIRST_COLUMN FIRST_ROW
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def descendants(node):
    for child in node or []:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def headers():
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            role = node.getRole()
            if role not in (pyatspi.ROLE_TABLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_ROW_HEADER):
                continue
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if role == pyatspi.ROLE_TABLE_COLUMN_HEADER:
                found.append(("column", node.name, box.x, box.width))
            else:
                found.append(("row", node.name, box.y, box.height))
    return sorted(found, key=lambda entry: (entry[0], entry[2]))


def main(first_column, first_row):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        try:
            shown = headers()
        except Exception:  # a node that went away while the tree changed: ask again
            shown = []
        columns = [entry for entry in shown if entry[0] == "column"]
        rows = [entry for entry in shown if entry[0] == "row"]
        if columns and rows and columns[0][1] == first_column and rows[0][1] == first_row:
            for entry in shown:
                print("\t".join(str(part) for part in entry), flush=True)
            return 0
        time.sleep(0.05)
    print("no headers came: " + repr(shown), flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
