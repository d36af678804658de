#!/usr/bin/env python3
"""Reads the accessibility demo through the desktop's own client library, as a screen reader does.

Run inside dbus-run-session on an X display with a window manager:
    a11y_client.py <demo program> <scale>
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed.
"""
import re
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

TITLE = "Ulvo A11y Demo"
# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60

demo_path, scale = sys.argv[1], int(sys.argv[2])
failures = []


def check(holds, what):
    print(("ok " if holds else "FAIL ") + what, flush=True)
    if not holds:
        failures.append(what)
    return holds


# The X11 layer takes its scale from Xft.dpi, over the 96 of scale 1.
subprocess.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{96 * scale}\n"], check=True)

demo = subprocess.Popen([demo_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
heard = []


def read_until(prefix):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        ready, _, _ = select.select([demo.stdout], [], [], 0.1)
        if not ready:
            pump()
            continue
        line = demo.stdout.readline()
        if not line:
            break
        line = line.rstrip("\n")
        heard.append(line)
        if line.startswith(prefix):
            return line
    return None


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(holds, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        try:
            if holds():
                return check(True, what)
        except Exception:  # an object that went away while the tree changed: ask again
            pass
        time.sleep(0.02)
    return check(False, what)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def named(root, name):
    return next((node for node in descendants(root) if node.name == name), None)


def finish():
    demo.stdin.write("quit\n")
    demo.stdin.flush()
    demo.wait(timeout=PATIENCE)
    if failures:
        print("demo said:\n  " + "\n  ".join(heard), flush=True)
    sys.exit(1 if failures else 0)


ready = read_until("ready ")
if not check(ready is not None, "the demo's window is on screen"):
    finish()
window_id = ready.split()[1]
demo.stdin.write("sync\n")
read_until("sync")
check(not any("Accessibility activated" in line for line in heard), "no tree is built before a client asks")

focus_events = []
pyatspi.Registry.registerEventListener(
    lambda event: focus_events.append((event.source.name, event.detail1)), "object:state-changed:focused"
)

desktop = pyatspi.Registry.getDesktop(0)


def frame_of_demo():
    for app in desktop:
        for frame in app or []:
            if frame is not None and frame.name == TITLE:
                return frame
    return None


if not wait(lambda: frame_of_demo() is not None, "the frame carries the title"):
    finish()
frame = frame_of_demo()
check(frame.getRole() == pyatspi.ROLE_FRAME, "the window is a frame")
if not wait(lambda: named(frame, "Save") is not None, "the whole tree follows the first request"):
    finish()

save = named(frame, "Save")
check(save.getRole() == pyatspi.ROLE_PUSH_BUTTON, "a button")
check(save.getState().contains(pyatspi.STATE_FOCUSABLE), "the button is focusable")
check(named(frame, "Wrap text").getState().contains(pyatspi.STATE_CHECKED), "a check box that is on")
check(named(frame, "Bold").getState().contains(pyatspi.STATE_INDETERMINATE), "a check box that is mixed")
row = named(frame, "Sheet 2")
check(row.getRole() == pyatspi.ROLE_LIST_ITEM and row.getState().contains(pyatspi.STATE_SELECTED), "a selected list item")
check(named(frame, "Font").getRole() == pyatspi.ROLE_COMBO_BOX, "a combo box")
zoom = named(frame, "Zoom").queryValue()
check((zoom.currentValue, zoom.minimumValue, zoom.maximumValue) == (100, 10, 400), "a slider's value")
name = named(frame, "Name")
check(name.getRole() == pyatspi.ROLE_ENTRY and name.queryText().getText(0, -1) == "Ada", "a text input's text")
secret = named(frame, "Password")
try:
    secret.queryText()
    check(False, "a masked input has no text")
except NotImplementedError:
    check(True, "a masked input has no text")

info = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True, text=True).stdout
left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
box = save.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check(
    (box.x, box.y, box.width, box.height) == (left + 20 * scale, top + 20 * scale, 100 * scale, 30 * scale),
    f"desktop extents are the window's place plus the bounds at scale {scale}",
)

label = named(frame, "Ready")
sheets = named(frame, "Sheets")
check(sheets.childCount == 2, "the list shows its rows")
check(name.queryComponent().grabFocus(), "focus is granted")
wait(lambda: name.getState().contains(pyatspi.STATE_FOCUSED), "grabFocus moves the focus")
wait(lambda: ("Name", 1) in focus_events, "the focus move is announced")

named(frame, "Rename").queryAction().doAction(0)
check(read_until("clicked Rename") is not None, "doAction runs the element's handler")
wait(lambda: label.name == "Renamed", "a renamed label shows")
wait(lambda: sheets.childCount == 3 and named(sheets, "Sheet 3") is not None, "an added row shows")

finish()
