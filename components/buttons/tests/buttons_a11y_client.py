#!/usr/bin/env python3
"""Reads the gallery's buttons page through the desktop's own client library, as a screen reader does.

Run inside dbus-run-session on an X display with a window manager:
    buttons_a11y_client.py <gallery program>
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
# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60
# The first frame compiles the software rasteriser's shaders.
FIRST_FRAME_PATIENCE = 180

failures = []


def check(holds, what):
    print(("ok " if holds else "FAIL ") + what, flush=True)
    if not holds:
        failures.append(what)
    return holds


gallery = subprocess.Popen([sys.argv[1], "buttons", "light"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
heard = []


def wait_for_line(prefix, patience):
    deadline = time.monotonic() + patience
    partial = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([gallery.stdout], [], [], 0.1)
        if not ready:
            continue
        piece = os.read(gallery.stdout.fileno(), 65536)
        if not piece:
            return None
        *lines, partial = (partial + piece).split(b"\n")
        for line in lines:
            text = line.decode(errors="replace")
            heard.append(text)
            if text.startswith(prefix):
                return text
    return None


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def frame_of_gallery():
    for app in pyatspi.Registry.getDesktop(0):
        for frame in app or []:
            if frame is not None and frame.name == TITLE:
                return frame
    return None


def wait(holds, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        try:
            if holds():
                return check(True, what)
        except Exception:  # an object that went away while the tree changed: ask again
            pass
        time.sleep(0.05)
    return check(False, what)


def finish():
    try:
        gallery.stdin.write(b"quit\n")
        gallery.stdin.flush()
        gallery.wait(timeout=PATIENCE)
    except (BrokenPipeError, subprocess.TimeoutExpired):
        gallery.kill()
    if failures:
        print("the gallery said:\n  " + "\n  ".join(heard), flush=True)
    sys.exit(1 if failures else 0)


if not check(wait_for_line("ready ", FIRST_FRAME_PATIENCE) is not None, "the gallery's window is on screen"):
    finish()
if not wait(lambda: frame_of_gallery() is not None, "the frame carries the title"):
    finish()
frame = frame_of_gallery()


def node(name, role):
    return next((n for n in descendants(frame) if n.name == name and n.getRole() == role), None)


def states(n):
    return n.getState()


def node_is(name, role, holds, what):
    return wait(lambda: (lambda n: n is not None and holds(n))(node(name, role)), what)


node_is("Save", pyatspi.ROLE_PUSH_BUTTON, lambda n: not states(n).contains(pyatspi.STATE_CHECKED), "Save is a push button")
node_is("Off", pyatspi.ROLE_PUSH_BUTTON, lambda n: n.description == "Unavailable", "the disabled button is described as unavailable")
node_is("x", pyatspi.ROLE_PUSH_BUTTON, lambda n: True, "the icon button is named by its icon")
node_is("Italic", pyatspi.ROLE_PUSH_BUTTON, lambda n: states(n).contains(pyatspi.STATE_CHECKED), "the pressed toggle carries the pressed state")
node_is("Bold", pyatspi.ROLE_PUSH_BUTTON, lambda n: states(n).contains(pyatspi.STATE_CHECKABLE) and not states(n).contains(pyatspi.STATE_CHECKED),
        "the released toggle is checkable and not pressed")
node_is("Align left", pyatspi.ROLE_RADIO_BUTTON, lambda n: states(n).contains(pyatspi.STATE_CHECKED), "the selected segment is a checked radio button")
for name in ("Align centre", "Align right"):
    node_is(name, pyatspi.ROLE_RADIO_BUTTON, lambda n: not states(n).contains(pyatspi.STATE_CHECKED), f"{name} is an unchecked radio button")

def segments_grouped():
    left = node("Align left", pyatspi.ROLE_RADIO_BUTTON)
    parent = left.parent if left is not None else None
    return parent is not None and parent.getRole() == pyatspi.ROLE_GROUPING and sum(1 for n in parent if n.getRole() == pyatspi.ROLE_RADIO_BUTTON) == 3


wait(segments_grouped, "the three segments stand in one group")
finish()
