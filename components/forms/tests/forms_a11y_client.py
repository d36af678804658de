#!/usr/bin/python3
"""Reads the gallery's forms page through the desktop's own accessibility library, as a screen
reader does, and checks each control's role, states, value and name.

Run inside dbus-run-session on an X display with a window manager:
    forms_a11y_client.py <gallery program>
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed.
"""
import os
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

TITLE = "Ulvo Component Gallery"
PATIENCE = 60
FIRST_FRAME_PATIENCE = 180

gallery = subprocess.Popen([sys.argv[1], "forms", "light"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
failures = []
partial = b""
lines = []


def check(holds, what):
    print(("ok " if holds else "FAIL ") + what, flush=True)
    if not holds:
        failures.append(what)
    return holds


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def read_until(prefix, patience):
    global partial
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        while lines:
            line = lines.pop(0)
            if line.startswith(prefix):
                return line
        ready, _, _ = select.select([gallery.stdout], [], [], 0.1)
        if ready:
            piece = os.read(gallery.stdout.fileno(), 65536)
            if not piece:
                return None
            *whole, partial = (partial + piece).split(b"\n")
            lines.extend(line.decode(errors="replace") for line in whole)
        pump()
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def wait(find, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        try:
            found = find()
            if found is not None:
                check(True, what)
                return found
        except Exception:  # a node that went away while the tree changed: ask again
            pass
        time.sleep(0.05)
    check(False, what)
    return None


def frame():
    for app in pyatspi.Registry.getDesktop(0):
        for window in app or []:
            if window is not None and window.name == TITLE:
                return window
    return None


def by_role(root, role, name=None):
    return [node for node in descendants(root) if node.getRole() == role and (name is None or node.name == name)]


def states(node):
    return node.getState()


def finish():
    try:
        gallery.stdin.write(b"quit\n")
        gallery.stdin.flush()
        gallery.wait(timeout=PATIENCE)
    except (BrokenPipeError, subprocess.TimeoutExpired):
        gallery.kill()
    sys.exit(1 if failures else 0)


if not check(read_until("ready ", FIRST_FRAME_PATIENCE) is not None, "the gallery's window is on screen"):
    finish()
root = wait(frame, "the frame carries the title")
if root is None:
    finish()
boxes = wait(lambda: by_role(root, pyatspi.ROLE_CHECK_BOX) or None, "the check boxes are check boxes")
if boxes:
    named = {box.name: box for box in boxes}
    check(set(named) == {"Unchecked", "Checked", "Mixed", "Locked"}, "each check box is named by its label")
    check(states(named["Checked"]).contains(pyatspi.STATE_CHECKED), "a checked box is checked")
    check(not states(named["Unchecked"]).contains(pyatspi.STATE_CHECKED), "an unchecked box is not")
    check(states(named["Mixed"]).contains(pyatspi.STATE_INDETERMINATE), "a mixed box is indeterminate")
toggles = by_role(root, pyatspi.ROLE_TOGGLE_BUTTON, "Wrap text") + [n for n in descendants(root) if n.name == "Wrap text" and n.getRole() != pyatspi.ROLE_CHECK_BOX]
check(bool(toggles) and toggles[0].getRoleName() in ("switch", "toggle button"), "the switch is a switch named by its label")
if toggles:
    check(not states(toggles[0]).contains(pyatspi.STATE_CHECKED) and not states(toggles[0]).contains(pyatspi.STATE_PRESSED), "the switch is off")
combos = by_role(root, pyatspi.ROLE_COMBO_BOX)
check(len(combos) == 2, "both selects are combo boxes")
if combos:
    combo = combos[0]
    check(combo.name == "Function", "the select is named by its label")
    check(not states(combo).contains(pyatspi.STATE_EXPANDED), "a closed select is not expanded")
spins = by_role(root, pyatspi.ROLE_SPIN_BUTTON)
check(len(spins) == 1 and spins[0].name == "Width", "the number field is a spin button named Width")
if spins:
    try:
        check(abs(spins[0].queryValue().currentValue - 2.5) < 1e-9, "the spin button carries its value")
    except NotImplementedError:
        check(False, "the spin button carries its value")
swatches = [n for n in descendants(root) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name.startswith("Colour")]
check(len(swatches) == 8, "the swatches are buttons named by their colour")
marked = [n for n in descendants(root) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and states(n).contains(pyatspi.STATE_SELECTED)]
check([n.name for n in marked] == ["Colour 4"], "the selected swatch is marked")
locked = [n for n in descendants(root) if n.name == "Locked"]
check(bool(locked) and locked[0].description == "Unavailable", "a disabled control is described as unavailable")
check(bool(locked) and not states(locked[0]).contains(pyatspi.STATE_FOCUSABLE), "a disabled control takes no focus")
# Open the first select from the keyboard: its list is a list box of list items, the current
# choice's item selected, and the select says it is expanded.
subprocess.run(["xdotool", "search", "--name", TITLE, "windowactivate", "--sync"], check=False)
for key in ["Tab"] * 5 + ["Down"]:
    subprocess.run(["xdotool", "key", "--delay", "30", key], check=False)
lists = wait(lambda: by_role(root, pyatspi.ROLE_LIST_BOX) or None, "the open list is a list box")
if lists:
    items = [node for node in descendants(lists[0]) if node.getRole() == pyatspi.ROLE_LIST_ITEM]
    check([item.name for item in items] == ["Sum", "Count", "Average", "Maximum", "Minimum"], "its choices are list items named by their labels")
    check([item.name for item in items if states(item).contains(pyatspi.STATE_SELECTED)] == ["Sum"], "the highlighted choice is selected")
    check(wait(lambda: by_role(root, pyatspi.ROLE_COMBO_BOX)[0] if states(by_role(root, pyatspi.ROLE_COMBO_BOX)[0]).contains(pyatspi.STATE_EXPANDED) else None, "the open select is expanded") is not None, "expanded")
finish()
