#!/usr/bin/env python3
"""Reads the spreadsheet window's cell address field as a screen reader finds it.

Run on the program's session bus: prints the field's text once it is one of the ADDRESS arguments;
exits 1, printing what it last read, when none came within the patience.
    cell_address.py ADDRESS...
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60
# The field's accessible name in the English interface.
NAME = "Cell address"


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


def addresses():
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if node.name == NAME and node.getRole() == pyatspi.ROLE_ENTRY:
                text = node.queryText()
                yield text.getText(0, text.characterCount)


def main(wanted):
    deadline = time.monotonic() + PATIENCE
    seen = []
    while time.monotonic() < deadline:
        pump()
        try:
            seen = list(addresses())
        except Exception:  # a node that went away while the tree changed: ask again
            seen = []
        for address in seen:
            if address in wanted:
                print(address, flush=True)
                return 0
        time.sleep(0.05)
    print("none of " + repr(wanted) + " came: " + repr(seen), flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
