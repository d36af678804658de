"""Prints what the desktop's print dialog shows, read through the accessibility bus of the X
display in DISPLAY: the printer chosen, the copies, whether the reverse order is ticked and whether
the Print button takes a click. One line, "printer=NAME copies=N reverse=0|1 print=0|1"; "none"
while no dialog is there.

usage: dialog_state.py
"""

import pyatspi


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def main():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "xdg-desktop-portal-gtk":
            continue
        printer, copies, reverse, button = "", "", 0, 0
        for node in walk(app):
            role, states = node.getRoleName(), node.getState()
            showing = states.contains(pyatspi.STATE_SHOWING)
            if role == "table cell" and states.contains(pyatspi.STATE_SELECTED) and node.name:
                printer = node.name
            elif role == "spin button" and showing and not copies:
                # The first one on the General page is the copies, the second the scale.
                copies = str(int(node.queryValue().currentValue))
            elif role == "check box" and node.name == "Reverse":
                reverse = int(states.contains(pyatspi.STATE_CHECKED))
            elif role == "push button" and node.name == "Print":
                button = int(states.contains(pyatspi.STATE_SENSITIVE))
        print(f"printer={printer} copies={copies} reverse={reverse} print={button}")
        return
    print("none")


if __name__ == "__main__":
    main()
