#!/usr/bin/env python3
"""Reads the gallery's text page through the desktop's own client library, as a screen reader does.

Run inside dbus-run-session on an X display with a window manager:
    text_input_a11y.py <gallery program>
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

# Long enough for a loaded machine to start the bus launcher and the registry; a wait, not a measure.
PATIENCE = 60
# The first frame compiles the software rasteriser's shaders.
FIRST_FRAME_PATIENCE = 180

gallery = subprocess.Popen([sys.argv[1], "text", "light"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
failures = []
unread = []
partial = b""


def check(holds, what):
    print(("ok " if holds else "FAIL ") + what, flush=True)
    if not holds:
        failures.append(what)
    return holds


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def read_until(prefix, patience=PATIENCE):
    """The next line of the gallery's that starts with `prefix`, skipping the lines before it."""
    global partial
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        while unread:
            line = unread.pop(0)
            if line.startswith(prefix):
                return line
        pump()
        ready, _, _ = select.select([gallery.stdout], [], [], 0.1)
        if ready:
            piece = os.read(gallery.stdout.fileno(), 65536)
            if not piece:
                return None
            *lines, partial = (partial + piece).split(b"\n")
            unread.extend(line.decode(errors="replace") for line in lines)
    return None


def send(line):
    gallery.stdin.write((line + "\n").encode())
    gallery.stdin.flush()


def descendants(node):
    for child in node or []:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(role):
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if node.getRole() == role:
                return node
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
        send("quit")
        gallery.wait(timeout=PATIENCE)
    except (BrokenPipeError, subprocess.TimeoutExpired):
        gallery.kill()
    sys.exit(1 if failures else 0)


if not check(read_until("ready ", FIRST_FRAME_PATIENCE) is not None, "the gallery's window is on screen"):
    finish()
send("set h\u00e9llo \u05e9\u05dc\u05d5\u05dd")
check(read_until("changed ") is not None, "the field takes the text")
if not wait(lambda: find(pyatspi.ROLE_ENTRY) is not None, "the field is a text entry"):
    finish()
entry = find(pyatspi.ROLE_ENTRY)
check(entry.name == "Field", "the entry is named by its label")
check(entry.getState().contains(pyatspi.STATE_EDITABLE), "the entry is editable")
wait(lambda: find(pyatspi.ROLE_ENTRY).queryText().getText(0, -1) == "h\u00e9llo \u05e9\u05dc\u05d5\u05dd", "the entry's text is the field's")
secret = find(pyatspi.ROLE_PASSWORD_TEXT)
if check(secret is not None, "the masked field is a password text"):
    check(secret.name == "Secret", "the password text is named by its label")
    try:
        secret.queryText()
        check(False, "the password text has no text")
    except NotImplementedError:
        check(True, "the password text has no text")
finish()
