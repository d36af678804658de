#!/usr/bin/env python3
"""Reads the spreadsheet window's row and column headers as a screen reader finds them.

Run on the program's session bus: prints one line per header, its fields apart by tabs:
"column", NAME, X, WIDTH or "row", NAME, Y, HEIGHT, in screen pixels, once the window shows a strip of headers whose first entry
is FIRST_COLUMN and FIRST_ROW ("*" takes any, and then also a row strip that holds "Row NUMBER" when
given as "*NUMBER"); exits 1 when none came within the patience.
    headers.py FIRST_COLUMN FIRST_ROW
"""
import os
import sys

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import pyatspi  # noqa: E402

from a11y_client import descendants, poll  # noqa: E402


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
    shown = []

    def strip():
        shown[:] = headers()
        columns = [entry for entry in shown if entry[0] == "column"]
        rows = [entry for entry in shown if entry[0] == "row"]

        def starts(entries, first):
            if first.startswith("*"):
                return not first[1:] or any(entry[1] == "Row " + first[1:] for entry in entries)
            return entries[0][1] == first

        return shown if columns and rows and starts(columns, first_column) and starts(rows, first_row) else None

    if poll(strip) is None:
        print("no headers came: " + repr(shown), flush=True)
        return 1
    for entry in shown:
        print("\t".join(str(part) for part in entry), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
