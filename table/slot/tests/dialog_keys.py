#!/usr/bin/env python3
"""Drives a dialog's choice lists with the keyboard, as a screen reader's user would, or with the
pointer, waiting after every key until the window shows what it did. A click goes as soon as its
target is in the tree: the window hands the tree over in the frame that draws it, so the click
meets that frame, as a user's click meets what the screen shows.

Run on the program's session bus with DISPLAY set; each argument is one step:
    shown:VALUE   wait until a choice list showing VALUE is on screen
    focus:VALUE   press Tab until the focused choice list shows VALUE
    back:VALUE    the same with Shift+Tab
    pick:LABEL    open the focused list with Down, move its highlight to LABEL with Up or Down,
                  choose it with Return; done when the list is closed and shows LABEL
    press:LABEL   click the middle of the button named LABEL, once it is available
    click:VALUE   click the middle of the choice list showing VALUE; done when it is open
    choose:LABEL  click the choice LABEL of the open list; done when the list is closed and shows it
    named:NAME    wait until a node named NAME is on screen
    listed:NAME=VALUE  wait until the choice list a screen reader names NAME shows VALUE
    enter:LABEL   wait until the button named LABEL has the keyboard, then press Return
Prints one line per step done; exits 1 with what it saw when a step does not come about.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

# The window tests' reader of the tree: its main-loop pump and its walk of every node.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "framework", "window", "tests"))
from a11y_client import descendants, pump  # noqa: E402

# Long enough for a loaded machine to start the bus launcher and draw a frame; a wait, not a measure.
PATIENCE = 30


class Missed(Exception):
    pass


def nodes(role):
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if node.getRole() == role:
                found.append(node)
    return found


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def has(node, state):
    return node.getState().contains(state)


def combos():
    return [(node, text_of(node), has(node, pyatspi.STATE_FOCUSED), has(node, pyatspi.STATE_EXPANDED)) for node in nodes(pyatspi.ROLE_COMBO_BOX)]


def items():
    shown = []
    for node in nodes(pyatspi.ROLE_LIST_ITEM):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        shown.append((box.y, node.name, has(node, pyatspi.STATE_SELECTED)))
    return sorted(shown)


def until(what, check, patience=PATIENCE):
    """The first non-empty answer of `check` within the patience; a tree changing under the
    question is asked again."""
    deadline = time.monotonic() + patience
    seen = None
    while time.monotonic() < deadline:
        pump()
        try:
            seen = check()
        except Exception as changed:  # a node that went away while the tree changed
            seen = repr(changed)
            continue
        if seen:
            return seen
        time.sleep(0.02)
    raise Missed(f"{what}: saw {seen!r}; lists {[(value, focused, expanded) for _, value, focused, expanded in safe(combos)]}")


def safe(query):
    try:
        return query()
    except Exception:
        return []


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


def focused():
    return next(((value, expanded) for _, value, is_focused, expanded in combos() if is_focused), None)


def step_shown(value):
    until(f"a list showing {value}", lambda: any(shown == value for _, shown, _, _ in combos()))


def focus_anywhere():
    for app in pyatspi.Registry.getDesktop(0):
        for node in descendants(app):
            if has(node, pyatspi.STATE_FOCUSED):
                return (node.getRoleName(), text_of(node))
    return None


def step_focus(value, press="Tab"):
    for _ in range(16):
        if (focused() or (None,))[0] == value:
            return
        before = safe(focus_anywhere)
        key(press)
        try:
            # Not every stop of the focus cycle tells a screen reader it has the focus.
            until(f"focus to move from {before}", lambda: focus_anywhere() not in (None, before), patience=3)
        except Missed:
            pass
    raise Missed(f"no list showing {value} took the focus")


def step_back(value):
    step_focus(value, "shift+Tab")


def highlighted():
    shown = items()
    return next((index for index, (_, _, selected) in enumerate(shown) if selected), None), [name for _, name, _ in shown]


def step_pick(label):
    value, expanded = until("a focused list", focused)
    if not expanded:
        key("Down")
        until("the list to open", lambda: (focused() or (None, False))[1] and highlighted()[0] is not None)
    while True:
        index, names = highlighted()
        if label not in names:
            raise Missed(f"{label} is not among {names}")
        target = names.index(label)
        if index == target:
            break
        key("Down" if target > index else "Up")
        until(f"the highlight to leave {names[index]}", lambda: highlighted()[0] not in (None, index))
    key("Return")
    until(f"the list to show {label}", lambda: focused() == (label, False))


def click(box):
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"], check=True)


def step_named(name):
    def showing():
        for app in pyatspi.Registry.getDesktop(0):
            for node in descendants(app):
                if node.name == name and has(node, pyatspi.STATE_SHOWING):
                    return True
        return False

    until(f"a node named {name}", showing)


def step_press(label):
    def button():
        for node in nodes(pyatspi.ROLE_PUSH_BUTTON):
            if node.name == label and has(node, pyatspi.STATE_ENABLED):
                return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return None

    click(until(f"an available button {label}", button))


def step_listed(argument):
    name, _, value = argument.partition("=")
    until(f"a list named {name} showing {value}", lambda: any(node.name == name and shown == value for node, shown, _, _ in combos()))


def step_enter(label):
    def ready():
        return any(node.name == label and has(node, pyatspi.STATE_ENABLED) and has(node, pyatspi.STATE_FOCUSED) for node in nodes(pyatspi.ROLE_PUSH_BUTTON))

    until(f"the button {label} to have the keyboard", ready)
    key("Return")


def step_click(value):
    def closed_list():
        for node, shown, _, expanded in combos():
            if shown == value and not expanded:
                return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return None

    click(until(f"a closed list showing {value}", closed_list))
    until(f"the list showing {value} to open", lambda: any(shown == value and expanded for _, shown, _, expanded in combos()))


def step_choose(label):
    def choice():
        for node in nodes(pyatspi.ROLE_LIST_ITEM):
            if node.name == label:
                return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return None

    click(until(f"a choice {label}", choice))
    until(f"a closed list showing {label}", lambda: any(shown == label and not expanded for _, shown, _, expanded in combos()))


def main(steps):
    for step in steps:
        kind, _, argument = step.partition(":")
        try:
            {"shown": step_shown, "focus": step_focus, "back": step_back, "pick": step_pick, "press": step_press, "click": step_click, "choose": step_choose, "named": step_named,
             "listed": step_listed, "enter": step_enter}[kind](argument)
        except Missed as missed:
            print(f"{step}: {missed}", flush=True)
            return 1
        print(f"{step}: done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
