#!/usr/bin/env python3
"""The password prompt of the program's window as a screen reader meets it.

Run on the program's session bus:
    password_field.py shown TITLE     wait until the prompt titled TITLE shows its masked field
                                      with the keyboard in it
    password_field.py hides SECRET    wait until the prompt's Open is available (the field holds
                                      what was typed), then check that no node of the window, the
                                      field least of all, tells any four characters of SECRET in a
                                      row by its name, its description or its text
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, wait, wait_for  # noqa: E402


def nodes():
    for app in pyatspi.Registry.getDesktop(0):
        yield from descendants(app)


def masked_field():
    return next((node for node in nodes() if node.getRole() == pyatspi.ROLE_PASSWORD_TEXT and node.getState().contains(pyatspi.STATE_SHOWING)), None)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def shown(title):
    wait_for(lambda: next((node for node in nodes() if node.name == title), None), f"the prompt {title!r} shows")
    field = wait_for(masked_field, "its masked field shows")
    if field:
        wait(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the keyboard is in the masked field")


def hides(secret):
    field = wait_for(masked_field, "the masked field shows")
    if not field:
        return
    # An empty field holds Open back: available, it holds what was typed.
    wait(lambda: any(node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Open" and node.getState().contains(pyatspi.STATE_ENABLED) for node in nodes()),
         "Open is available")
    # The field offers no text: what it holds shows only as the bullets drawn.
    check(text_of(field) in (None, ""), f"the masked field offers no text: {text_of(field)!r}")
    pieces = {secret[at:at + 4] for at in range(len(secret) - 3)}
    told = []
    for node in nodes():
        for said in (node.name, node.description, text_of(node)):
            if said and any(piece in said for piece in pieces):
                told.append((node.getRoleName(), said))
    check(not told, f"no node tells the password: {told!r}")


if __name__ == "__main__":
    {"shown": shown, "hides": hides}[sys.argv[1]](sys.argv[2])
    sys.exit(1 if client.failures else 0)
