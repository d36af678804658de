#!/usr/bin/env python3
"""Reads the accessibility demo through the desktop's own client library, as a screen reader does.

Run inside dbus-run-session on an X display with a window manager:
    a11y_client.py <demo program> <scale> [idle <seconds>]
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed. With "idle", the
client reads the whole tree, stays attached for that long and prints
"idle <cpu seconds> <wall seconds>": what the demo's process used meanwhile.
"""
import os
import re
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

TITLE = "Ulvo A11y Demo"
# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60
# The first frame compiles the software rasteriser's shaders.
FIRST_FRAME_PATIENCE = 180
# Every element of the form with an id and a role, and the window's own node.
FORM_NODES = 13

demo_path, scale = sys.argv[1], int(sys.argv[2])
idle_seconds = float(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "idle" else None
failures = []


def check(holds, what):
    print(("ok " if holds else "FAIL ") + what, flush=True)
    if not holds:
        failures.append(what)
    return holds


# The X11 layer takes its scale from Xft.dpi, over the 96 of scale 1.
subprocess.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{96 * scale}\n"], check=True)

demo = subprocess.Popen([demo_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
heard = []
# Whole lines not yet asked for, and the start of the next one. The pipe is read in raw pieces:
# a buffered reader would take several lines at once and leave select nothing to report.
unread = []
partial = b""


def take_output(timeout):
    """Reads what the demo writes within `timeout`: True when it wrote, None when it did not, False at its end."""
    global partial
    ready, _, _ = select.select([demo.stdout], [], [], timeout)
    if not ready:
        return None
    piece = os.read(demo.stdout.fileno(), 65536)
    if not piece:
        return False
    *lines, partial = (partial + piece).split(b"\n")
    for line in lines:
        text = line.decode(errors="replace")
        heard.append(text)
        unread.append(text)
    return True


def read_until(prefix, patience=PATIENCE):
    """The next line of the demo's that starts with `prefix`, skipping the lines before it."""
    deadline = time.monotonic() + patience
    while True:
        while unread:
            line = unread.pop(0)
            if line.startswith(prefix):
                return line
        if time.monotonic() > deadline or take_output(0.1) is False:
            return None
        pump()


def said_since(mark, text):
    return any(text in line for line in heard[mark:])


def sync():
    """Every line the demo wrote before it read this request has been read."""
    demo.stdin.write(b"sync\n")
    demo.stdin.flush()
    return read_until("sync") is not None


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(holds, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        take_output(0)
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
    try:
        demo.stdin.write(b"quit\n")
        demo.stdin.flush()
    except BrokenPipeError:
        pass
    try:
        status = demo.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        demo.kill()
        status = f"none: it did not quit in {PATIENCE} s"
    while take_output(PATIENCE) is True:
        pass
    if failures:
        print(f"demo ended with {status} and said:\n  " + "\n  ".join(heard), flush=True)
    sys.exit(1 if failures else 0)


ready = read_until("ready ", FIRST_FRAME_PATIENCE)
if not check(ready is not None, "the demo's window is on screen"):
    finish()
window_id = ready.split()[1]
sync()
check(
    not said_since(0, "Accessibility activated") and not said_since(0, "Sending a11y tree update"),
    "no tree is built before a client asks",
)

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
sync()
check(said_since(0, f"Sending a11y tree update: {FORM_NODES} nodes"), "the window sends every node once a client asks")


def cpu_seconds(pid):
    """What the threads alive now have run, to the nanosecond: the process's tick counts step by 10 ms."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
            total += int(schedstat.read().split()[0])
    return total / 1e9


if idle_seconds is not None:
    list(descendants(frame))
    sync()
    start, used = time.monotonic(), cpu_seconds(demo.pid)
    while time.monotonic() - start < idle_seconds:
        pump()
        time.sleep(0.05)
    print(f"idle {cpu_seconds(demo.pid) - used:.6f} {time.monotonic() - start:.3f}", flush=True)
    finish()


def nicks(states):
    return [Atspi.StateType(int(state)).value_nick for state in states]


def shows(name, role, states=(), absent=()):
    node = named(frame, name)
    if node is None:
        return check(False, f"{name} is in the tree")
    state = node.getState()
    return check(
        node.getRole() == role and all(state.contains(s) for s in states) and not any(state.contains(s) for s in absent),
        f"{name}: {Atspi.Role(int(role)).value_nick}, {nicks(states)}, not {nicks(absent)}",
    )


shows("Save", pyatspi.ROLE_PUSH_BUTTON, [pyatspi.STATE_FOCUSABLE, pyatspi.STATE_ENABLED, pyatspi.STATE_SHOWING])
shows("Wrap text", pyatspi.ROLE_CHECK_BOX, [pyatspi.STATE_CHECKABLE, pyatspi.STATE_CHECKED], [pyatspi.STATE_INDETERMINATE])
shows("Bold", pyatspi.ROLE_CHECK_BOX, [pyatspi.STATE_CHECKABLE, pyatspi.STATE_INDETERMINATE], [pyatspi.STATE_CHECKED])
shows("Sheets", pyatspi.ROLE_LIST)
shows("Sheet 2", pyatspi.ROLE_LIST_ITEM, [pyatspi.STATE_SELECTABLE, pyatspi.STATE_SELECTED])
shows("Sheet 1", pyatspi.ROLE_LIST_ITEM, [pyatspi.STATE_SELECTABLE], [pyatspi.STATE_SELECTED])
shows("Font", pyatspi.ROLE_COMBO_BOX, [pyatspi.STATE_EXPANDABLE], [pyatspi.STATE_EXPANDED])
shows("Zoom", pyatspi.ROLE_SLIDER)
shows("Name", pyatspi.ROLE_ENTRY, [pyatspi.STATE_EDITABLE, pyatspi.STATE_SINGLE_LINE, pyatspi.STATE_FOCUSABLE])
shows("Password", pyatspi.ROLE_PASSWORD_TEXT, [pyatspi.STATE_EDITABLE])
shows("Ready", pyatspi.ROLE_LABEL)

zoom = named(frame, "Zoom").queryValue()
check((zoom.currentValue, zoom.minimumValue, zoom.maximumValue, zoom.minimumIncrement) == (100, 10, 400, 10), "a slider's value")
name = named(frame, "Name")
check(name.queryText().getText(0, -1) == "Ada", "a text input's text")
secret = named(frame, "Password")
try:
    secret.queryText()
    check(False, "a masked input has no text")
except NotImplementedError:
    check(True, "a masked input has no text")
published = [secret.name, secret.description] + [f"{k}:{v}" for k, v in (secret.get_attributes() or {}).items()]
check(not any("hunter2" in text for text in published), "a masked input publishes its value nowhere")

info = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True, text=True).stdout
left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
width = int(re.search(r"Width:\s+(\d+)", info).group(1))
height = int(re.search(r"Height:\s+(\d+)", info).group(1))
box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check((box.x, box.y, box.width, box.height) == (left, top, width, height), f"the frame's desktop extents are the window's at scale {scale}")
box = named(frame, "Save").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check(
    (box.x, box.y, box.width, box.height) == (left + 20 * scale, top + 20 * scale, 100 * scale, 30 * scale),
    f"desktop extents are the window's place plus the bounds at scale {scale}",
)

# Press without a handler of its own: the element gets a mouse down and up at its centre.
check(named(frame, "Save").queryAction().doAction(0), "the button takes action 0")
check(read_until("clicked Save") is not None, "doAction(0) fires the click listener")

label = named(frame, "Ready")
sheets = named(frame, "Sheets")
check(sheets.childCount == 2, "the list shows its rows")
check(name.queryComponent().grabFocus(), "focus is granted")
wait(lambda: name.getState().contains(pyatspi.STATE_FOCUSED), "grabFocus moves the focus")
wait(lambda: ("Name", 1) in focus_events, "the focus move is announced")
check(read_until("focused Name") is not None, "the window's focus follows grabFocus")

# The window needs the keyboard for a typed key to reach it.
subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True)
wait(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), "the frame of the window with the keyboard is active")
before_tab = len(focus_events)
subprocess.run(["xdotool", "key", "Tab"], check=True)
check(read_until("focused Save") is not None, "Tab moves the window's focus")
save = named(frame, "Save")
wait(lambda: save.getState().contains(pyatspi.STATE_FOCUSED) and not name.getState().contains(pyatspi.STATE_FOCUSED), "a client sees the focus Tab moved")
wait(lambda: {("Save", 1), ("Name", 0)} <= set(focus_events[before_tab:]), "the focus Tab moved is announced")

# The button's own handler takes the press: no mouse events, so no other listener hears it.
mark = len(heard)
named(frame, "Rename").queryAction().doAction(0)
check(read_until("clicked Rename") is not None, "doAction runs the element's handler")
wait(lambda: label.name == "Renamed", "a renamed label shows")
wait(lambda: sheets.childCount == 3 and named(sheets, "Sheet 3") is not None, "an added row shows")
sync()
check(not said_since(mark, "clicked Save"), "a press an element's handler took reaches no click listener")

finish()
