#!/usr/bin/env python3
"""Reads the spreadsheet window's cell address field as a screen reader finds it.

Run on the program's session bus: prints the field's text once it is one of the ADDRESS arguments;
exits 1, printing what it last read, when none came within the patience. With --field NAME it reads
the field of that name instead ("Cell content"); with --any, the name or text of any node, and with
--part any node's name or text that holds an ADDRESS argument (printing the argument). With
--bar ID it reads the node of that accessible id instead, a status bar item such as "table-state",
"table-figures" or "office-zoom" (its text, else its name); --part after it matches a part of it.
With --where it prints where the cell address field lies on the screen: "X Y WIDTH HEIGHT".
    cell_address.py [--field NAME | --any | --part | --bar ID [--part]] ADDRESS...
    cell_address.py --where
"""
import os
import sys

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import pyatspi  # noqa: E402

from a11y_client import descendants, poll  # noqa: E402

# The field's accessible name in the English interface.
NAME = "Cell address"


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def accessible_id(node):
    for attribute in node.getAttributes() or []:
        key, _, value = attribute.partition(":")
        if key == "id":
            return value
    return None


def addresses(field, bar=None):
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if bar is not None:
                if accessible_id(node) == bar:
                    shown = text_of(node)
                    yield node.name if shown is None else shown
            elif field is None:
                yield node.name
                shown = text_of(node)
                if shown is not None:
                    yield shown
            elif node.name == field and node.getRole() == pyatspi.ROLE_ENTRY:
                yield text_of(node)


def where():
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if node.name == NAME and node.getRole() == pyatspi.ROLE_ENTRY:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return f"{box.x} {box.y} {box.width} {box.height}"
    return None


def main(arguments):
    if arguments == ["--where"]:
        found = poll(where)
        print(found or "no cell address field came", flush=True)
        return 0 if found else 1
    field = NAME
    bar = None
    part = False
    if arguments[:1] == ["--field"]:
        field, arguments = arguments[1], arguments[2:]
    elif arguments[:1] == ["--bar"]:
        bar, arguments = arguments[1], arguments[2:]
        if arguments[:1] == ["--part"]:
            part, arguments = True, arguments[1:]
    elif arguments[:1] in (["--any"], ["--part"]):
        part = arguments[0] == "--part"
        field, arguments = None, arguments[1:]
    wanted = arguments
    seen = []

    def matched():
        seen[:] = list(addresses(field, bar))
        return next((one for address in seen for one in wanted if address == one or (part and address and one in address)), None)

    found = poll(matched)
    if found is None:
        print("none of " + repr(wanted) + " came: " + repr(seen), flush=True)
        return 1
    print(found, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
