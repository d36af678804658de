#!/usr/bin/env python3
"""Reads a window of ours through the desktop's own client library, as a screen reader does.

Run inside dbus-run-session on an X display with a window manager:
    a11y_client.py demo <demo program> <scale> [idle <seconds>]
    a11y_client.py gallery <gallery program> <page>
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed. With "idle", the
client reads the demo's whole tree, stays attached for that long and prints
"idle <cpu seconds> <wall seconds>": what the demo's process used meanwhile. A gallery page's
checks are the function of that name in PAGES below; a new page's checks go there, on the helpers
here.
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


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


class Program:
    """The window's program, driven through its standard input and heard line by line on its output."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.heard = []
        # Whole lines not yet asked for, and the start of the next one. The pipe is read in raw
        # pieces: a buffered reader would take several lines at once and leave select nothing to report.
        self.unread = []
        self.partial = b""

    @property
    def pid(self):
        return self.process.pid

    def take_output(self, timeout):
        """Reads what the program writes within `timeout`: True when it wrote, None when it did not, False at its end."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            return None
        piece = os.read(self.process.stdout.fileno(), 65536)
        if not piece:
            return False
        *lines, self.partial = (self.partial + piece).split(b"\n")
        for line in lines:
            text = line.decode(errors="replace")
            self.heard.append(text)
            self.unread.append(text)
        return True

    def read_until(self, prefix, patience=PATIENCE):
        """The next line of the program's that starts with `prefix`, skipping the lines before it."""
        deadline = time.monotonic() + patience
        while True:
            while self.unread:
                line = self.unread.pop(0)
                if line.startswith(prefix):
                    return line
            if time.monotonic() > deadline or self.take_output(0.1) is False:
                return None
            pump()

    def said_since(self, mark, text):
        return any(text in line for line in self.heard[mark:])

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def sync(self):
        """Every line the program wrote before it read this request has been read."""
        self.send("sync")
        return self.read_until("sync") is not None

    def finish(self):
        """Asks the program to quit, waits for it and ends the client with the checks' verdict."""
        try:
            self.send("quit")
        except BrokenPipeError:
            pass
        try:
            status = self.process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = f"none: it did not quit in {PATIENCE} s"
        while self.take_output(PATIENCE) is True:
            pass
        if failures:
            print(f"the program ended with {status} and said:\n  " + "\n  ".join(self.heard), flush=True)
        sys.exit(1 if failures else 0)


# The program whose output wait() keeps reading while it waits, so that its pipe never fills.
program = None


def wait_for(find, what):
    """What `find` returns once it is neither None nor empty, checked as `what`; None after PATIENCE."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        if program is not None:
            program.take_output(0)
        try:
            found = find()
            if found:
                check(True, what)
                return found
        except Exception:  # an object that went away while the tree changed: ask again
            pass
        time.sleep(0.02)
    check(False, what)
    return None


def wait(holds, what):
    return wait_for(lambda: bool(holds()), what) is not None


def poll(read, patience=PATIENCE):
    """What `read` returns once it is not None, asked again every 50 ms; None after `patience`. Unlike
    wait_for it reports nothing: the caller prints the answer or what it last saw."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        pump()
        try:
            found = read()
        except Exception:  # a node that went away while the tree changed: ask again
            found = None
        if found is not None:
            return found
        time.sleep(0.05)
    return None


def descendants(node):
    for child in node or []:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def named(root, name, role=None):
    return next((node for node in descendants(root) if node.name == name and (role is None or node.getRole() == role)), None)


def by_role(root, role, name=None):
    return [node for node in descendants(root) if node.getRole() == role and (name is None or node.name == name)]


def frame_titled(title):
    for app in pyatspi.Registry.getDesktop(0):
        for frame in app or []:
            if frame is not None and frame.name == title:
                return frame
    return None


def nicks(states):
    return [Atspi.StateType(int(state)).value_nick for state in states]


def has_no_text(node):
    try:
        node.queryText()
        return False
    except NotImplementedError:
        return True


def cpu_seconds(pid):
    """What the threads alive now have run, to the nanosecond: the process's tick counts step by 10 ms."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
            total += int(schedstat.read().split()[0])
    return total / 1e9


def window_geometry(window_id):
    """The X window's desktop place and size, as the X server tells them."""
    info = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True, text=True).stdout
    return tuple(
        int(re.search(pattern, info).group(1))
        for pattern in (r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)", r"Width:\s+(\d+)", r"Height:\s+(\d+)")
    )


# --- The accessibility demo's form -------------------------------------------------------------

DEMO_TITLE = "Ulvo A11y Demo"
# Every element of the form with an id and a role, and the window's own node.
FORM_NODES = 13


def run_demo(demo_path, scale, idle_seconds):
    global program
    # The X11 layer takes its scale from Xft.dpi, over the 96 of scale 1.
    subprocess.run(["xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{96 * scale}\n"], check=True)
    demo = program = Program([demo_path])

    ready = demo.read_until("ready ", FIRST_FRAME_PATIENCE)
    if not check(ready is not None, "the demo's window is on screen"):
        demo.finish()
    window_id = ready.split()[1]
    demo.sync()
    check(
        not demo.said_since(0, "Accessibility activated") and not demo.said_since(0, "Sending a11y tree update"),
        "no tree is built before a client asks",
    )

    focus_events = []
    pyatspi.Registry.registerEventListener(
        lambda event: focus_events.append((event.source.name, event.detail1)), "object:state-changed:focused"
    )

    frame = wait_for(lambda: frame_titled(DEMO_TITLE), "the frame carries the title")
    if frame is None:
        demo.finish()
    check(frame.getRole() == pyatspi.ROLE_FRAME, "the window is a frame")
    if not wait(lambda: named(frame, "Save") is not None, "the whole tree follows the first request"):
        demo.finish()
    demo.sync()
    check(demo.said_since(0, f"Sending a11y tree update: {FORM_NODES} nodes"), "the window sends every node once a client asks")

    if idle_seconds is not None:
        list(descendants(frame))
        demo.sync()
        start, used = time.monotonic(), cpu_seconds(demo.pid)
        while time.monotonic() - start < idle_seconds:
            pump()
            time.sleep(0.05)
        print(f"idle {cpu_seconds(demo.pid) - used:.6f} {time.monotonic() - start:.3f}", flush=True)
        demo.finish()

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
    check(has_no_text(secret), "a masked input has no text")
    published = [secret.name, secret.description] + [f"{k}:{v}" for k, v in (secret.get_attributes() or {}).items()]
    check(not any("hunter2" in text for text in published), "a masked input publishes its value nowhere")

    left, top, width, height = window_geometry(window_id)
    box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((box.x, box.y, box.width, box.height) == (left, top, width, height), f"the frame's desktop extents are the window's at scale {scale}")
    box = named(frame, "Save").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(
        (box.x, box.y, box.width, box.height) == (left + 20 * scale, top + 20 * scale, 100 * scale, 30 * scale),
        f"desktop extents are the window's place plus the bounds at scale {scale}",
    )

    # Press without a handler of its own: the element gets a mouse down and up at its centre.
    check(named(frame, "Save").queryAction().doAction(0), "the button takes action 0")
    check(demo.read_until("clicked Save") is not None, "doAction(0) fires the click listener")

    label = named(frame, "Ready")
    sheets = named(frame, "Sheets")
    check(sheets.childCount == 2, "the list shows its rows")
    check(name.queryComponent().grabFocus(), "focus is granted")
    wait(lambda: name.getState().contains(pyatspi.STATE_FOCUSED), "grabFocus moves the focus")
    wait(lambda: ("Name", 1) in focus_events, "the focus move is announced")
    check(demo.read_until("focused Name") is not None, "the window's focus follows grabFocus")

    # The window needs the keyboard for a typed key to reach it.
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True)
    wait(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), "the frame of the window with the keyboard is active")
    before_tab = len(focus_events)
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    check(demo.read_until("focused Save") is not None, "Tab moves the window's focus")
    save = named(frame, "Save")
    wait(lambda: save.getState().contains(pyatspi.STATE_FOCUSED) and not name.getState().contains(pyatspi.STATE_FOCUSED), "a client sees the focus Tab moved")
    wait(lambda: {("Save", 1), ("Name", 0)} <= set(focus_events[before_tab:]), "the focus Tab moved is announced")

    # The button's own handler takes the press: no mouse events, so no other listener hears it.
    mark = len(demo.heard)
    named(frame, "Rename").queryAction().doAction(0)
    check(demo.read_until("clicked Rename") is not None, "doAction runs the element's handler")
    wait(lambda: label.name == "Renamed", "a renamed label shows")
    wait(lambda: sheets.childCount == 3 and named(sheets, "Sheet 3") is not None, "an added row shows")
    demo.sync()
    check(not demo.said_since(mark, "clicked Save"), "a press an element's handler took reaches no click listener")

    demo.finish()


# --- The component gallery's pages ---------------------------------------------------------------

GALLERY_TITLE = "Ulvo Component Gallery"


def gallery_frame():
    return wait_for(lambda: frame_titled(GALLERY_TITLE), "the frame carries the title")


def buttons_page(gallery):
    frame = gallery_frame()
    if frame is None:
        return

    def node_is(name, role, holds, what):
        return wait(lambda: (lambda n: n is not None and holds(n))(named(frame, name, role)), what)

    def states(n):
        return n.getState()

    node_is("Save", pyatspi.ROLE_PUSH_BUTTON, lambda n: not states(n).contains(pyatspi.STATE_CHECKED), "Save is a push button")
    node_is("Off", pyatspi.ROLE_PUSH_BUTTON, lambda n: n.description == "Unavailable", "the disabled button is described as unavailable")
    node_is("x", pyatspi.ROLE_PUSH_BUTTON, lambda n: True, "the icon button is named by its icon")
    node_is("Italic", pyatspi.ROLE_PUSH_BUTTON, lambda n: states(n).contains(pyatspi.STATE_CHECKED), "the pressed toggle carries the pressed state")
    node_is(
        "Bold",
        pyatspi.ROLE_PUSH_BUTTON,
        lambda n: states(n).contains(pyatspi.STATE_CHECKABLE) and not states(n).contains(pyatspi.STATE_CHECKED),
        "the released toggle is checkable and not pressed",
    )
    node_is("Align left", pyatspi.ROLE_RADIO_BUTTON, lambda n: states(n).contains(pyatspi.STATE_CHECKED), "the selected segment is a checked radio button")
    for name in ("Align centre", "Align right"):
        node_is(name, pyatspi.ROLE_RADIO_BUTTON, lambda n: not states(n).contains(pyatspi.STATE_CHECKED), f"{name} is an unchecked radio button")

    def segments_grouped():
        left = named(frame, "Align left", pyatspi.ROLE_RADIO_BUTTON)
        parent = left.parent if left is not None else None
        return parent is not None and parent.getRole() == pyatspi.ROLE_GROUPING and sum(1 for n in parent if n.getRole() == pyatspi.ROLE_RADIO_BUTTON) == 3

    wait(segments_grouped, "the three segments stand in one group")


def forms_page(gallery):
    root = gallery_frame()
    if root is None:
        return

    def states(node):
        return node.getState()

    boxes = wait_for(lambda: by_role(root, pyatspi.ROLE_CHECK_BOX), "the check boxes are check boxes")
    if boxes:
        boxes = {box.name: box for box in boxes}
        check(set(boxes) == {"Unchecked", "Checked", "Mixed", "Locked"}, "each check box is named by its label")
        check(states(boxes["Checked"]).contains(pyatspi.STATE_CHECKED), "a checked box is checked")
        check(not states(boxes["Unchecked"]).contains(pyatspi.STATE_CHECKED), "an unchecked box is not")
        check(states(boxes["Mixed"]).contains(pyatspi.STATE_INDETERMINATE), "a mixed box is indeterminate")
    toggles = by_role(root, pyatspi.ROLE_TOGGLE_BUTTON, "Wrap text") + [
        n for n in descendants(root) if n.name == "Wrap text" and n.getRole() != pyatspi.ROLE_CHECK_BOX
    ]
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
    subprocess.run(["xdotool", "search", "--name", GALLERY_TITLE, "windowactivate", "--sync"], check=False)
    for key in ["Tab"] * 5 + ["Down"]:
        subprocess.run(["xdotool", "key", "--delay", "30", key], check=False)
    lists = wait_for(lambda: by_role(root, pyatspi.ROLE_LIST_BOX), "the open list is a list box")
    if lists:
        items = [node for node in descendants(lists[0]) if node.getRole() == pyatspi.ROLE_LIST_ITEM]
        check([item.name for item in items] == ["Sum", "Count", "Average", "Maximum", "Minimum"], "its choices are list items named by their labels")
        check([item.name for item in items if states(item).contains(pyatspi.STATE_SELECTED)] == ["Sum"], "the highlighted choice is selected")
        wait(lambda: states(by_role(root, pyatspi.ROLE_COMBO_BOX)[0]).contains(pyatspi.STATE_EXPANDED), "the open select is expanded")


def text_page(gallery):
    shown = "h\u00e9llo \u05e9\u05dc\u05d5\u05dd"
    gallery.send("set " + shown)
    check(gallery.read_until("changed ") is not None, "the field takes the text")
    frame = gallery_frame()
    if frame is None:
        return
    entry = wait_for(lambda: next(iter(by_role(frame, pyatspi.ROLE_ENTRY)), None), "the field is a text entry")
    if entry is None:
        return
    check(entry.name == "Field", "the entry is named by its label")
    check(entry.getState().contains(pyatspi.STATE_EDITABLE), "the entry is editable")
    wait(lambda: by_role(frame, pyatspi.ROLE_ENTRY)[0].queryText().getText(0, -1) == shown, "the entry's text is the field's")
    secret = next(iter(by_role(frame, pyatspi.ROLE_PASSWORD_TEXT)), None)
    if check(secret is not None, "the masked field is a password text"):
        check(secret.name == "Secret", "the password text is named by its label")
        check(has_no_text(secret), "the password text has no text")


def overlays_page(gallery):
    frame = gallery_frame()
    if frame is None:
        return
    window_id = next(line.split()[1] for line in gallery.heard if line.startswith("ready "))

    def role_named(role, name, what):
        return wait(lambda: named(frame, name, role) is not None, what)

    # Banners and toasts read as a status or an alert by their tone.
    banner = "Recovered from an earlier session"
    role_named(pyatspi.ROLE_STATUS_BAR, banner, "an info banner is a status")
    gallery.send("banner danger")
    role_named(pyatspi.ROLE_ALERT, banner, "a danger banner is an alert")
    tones = (
        ("info", pyatspi.ROLE_STATUS_BAR, "status"),
        ("success", pyatspi.ROLE_STATUS_BAR, "status"),
        ("warning", pyatspi.ROLE_ALERT, "alert"),
        ("danger", pyatspi.ROLE_ALERT, "alert"),
    )
    for tone, role, what in tones:
        gallery.send(f"toast {tone} 0 Saved with {tone}")
        role_named(role, f"Saved with {tone}", f"{'an' if tone == 'info' else 'a'} {tone} toast is {'an' if what == 'alert' else 'a'} {what}")

    # The dialog: its title names it and its description describes it.
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True)
    gallery.send("dialog")
    dialog = wait_for(lambda: named(frame, "Rename sheet", pyatspi.ROLE_DIALOG), "the dialog is a dialog named by its title")
    if dialog is not None:
        check(dialog.description == "Names are at most 31 characters.", "the dialog is described by its description")
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    check(gallery.read_until("closed dialog") is not None, "Escape closes the dialog")
    wait(lambda: named(frame, "Rename sheet", pyatspi.ROLE_DIALOG) is None, "the closed dialog leaves the tree")

    # The prompt: for a text the validator refuses, its error line is a label.
    gallery.send("prompt")
    role_named(pyatspi.ROLE_DIALOG, "New sheet", "the prompt is a dialog")
    subprocess.run(["xdotool", "type", "a/b"], check=True)
    check(gallery.read_until("prompt a/b") is not None, "typing replaces the prompt's selected text")
    role_named(pyatspi.ROLE_LABEL, "A sheet name cannot hold /", "the prompt's error line is a label")
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    check(gallery.read_until("closed prompt") is not None, "Escape closes the prompt")

    # The confirm question's message block is a label.
    gallery.send("confirm")
    role_named(pyatspi.ROLE_DIALOG, "Delete sheet", "the confirm question is a dialog")
    role_named(pyatspi.ROLE_LABEL, "The sheet and everything on it go.", "the question's message block is a label")


def lists_page(gallery):
    frame = gallery_frame()
    if frame is None:
        return
    box = wait_for(lambda: next(iter(by_role(frame, pyatspi.ROLE_LIST, "Sections")), None), "the selectable list is a list named by its label")
    if box is None:
        return
    items = [node for node in descendants(box) if node.getRole() == pyatspi.ROLE_LIST_ITEM]
    check(len(items) == 12, "its rows are list items")
    if len(items) != 12:
        return
    check(items[3].name == "Calculation" and items[3].description == "Section 4", "an item carries its label as its name and its description")
    attributes = dict(a.split(":", 1) for a in items[3].getAttributes())
    check(attributes.get("posinset") == "4" and attributes.get("setsize") == "12", "an item knows its place in the list")
    check(not any(item.getState().contains(pyatspi.STATE_SELECTED) for item in items), "nothing is selected at the start")
    check(items[3].queryAction().doAction(0), "an item takes a click")
    check(gallery.read_until("selected calculation") is not None, "the click selects its row")
    wait(lambda: [n.name for n in descendants(box) if n.getRole() == pyatspi.ROLE_LIST_ITEM and n.getState().contains(pyatspi.STATE_SELECTED)] == ["Calculation"], "the clicked item is selected")


def palette_page(gallery):
    gallery.send("palette")
    check(gallery.read_until("palette open") is not None, "the palette opens")
    frame = gallery_frame()
    if frame is None:
        return

    def states(node):
        return node.getState()

    dialog = wait_for(lambda: next(iter(by_role(frame, pyatspi.ROLE_DIALOG, "Type a command\u2026")), None), "the palette is a dialog named by its placeholder")
    if dialog is None:
        return
    entry = wait_for(lambda: next(iter(by_role(dialog, pyatspi.ROLE_ENTRY)), None), "the dialog holds the query entry")
    if entry is not None:
        check(entry.name == "Type a command\u2026", "the entry is named by the placeholder")

    def selected():
        return [n.name for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_LIST_ITEM and states(n).contains(pyatspi.STATE_SELECTED)]

    items = wait_for(lambda: [n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_LIST_ITEM], "the rows are list items")
    if items:
        check(items[0].name == "Zoom In" and items[1].name == "Save As", "the recent row comes first, then the File group")
        headings = [n.name for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_HEADING]
        check(headings[:3] == ["Recent", "File", "View"], "the section titles are headings")
    wait(lambda: selected() == ["Zoom In"], "the first row is selected")
    subprocess.run(["xdotool", "search", "--name", GALLERY_TITLE, "windowactivate", "--sync"], check=False)
    subprocess.run(["xdotool", "key", "--delay", "30", "Down"], check=False)
    wait(lambda: selected() == ["Save As"], "the selection follows Down")


def menus_page(gallery):
    frame = gallery_frame()
    if frame is None:
        return

    def states(node):
        return node.getState()

    bar = wait_for(lambda: next(iter(by_role(frame, pyatspi.ROLE_MENU_BAR)), None), "the bar is a menu bar")
    if bar is None:
        return
    check([n.name for n in bar if n.getRole() == pyatspi.ROLE_MENU_ITEM] == ["File", "Edit", "View"], "its titles are menu items named by their text")
    strips = by_role(frame, pyatspi.ROLE_PAGE_TAB_LIST)
    check(len(strips) == 2, "both tab strips are tab lists")
    for strip_tabs, selected in ((["Sales", "Costs", "Notes", "Charts"], "Sales"), (["a.ods", "b.ods", "c.ods", "d.ods"], "a.ods")):
        tabs = [n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_PAGE_TAB and n.name in strip_tabs]
        check([n.name for n in tabs] == strip_tabs, f"the tabs {', '.join(strip_tabs)} are tabs")
        check([n.name for n in tabs if states(n).contains(pyatspi.STATE_SELECTED)] == [selected], f"{selected} is the selected tab")
    check(named(frame, "a.ods", pyatspi.ROLE_PUSH_BUTTON) is not None, "the list of every document is a button named by the active one")
    # A click on the page's empty lower part gives it the keyboard; then into the bar by Tab and its
    # first menu by Down, and out again by Escape.
    subprocess.run(["xdotool", "search", "--name", GALLERY_TITLE, "windowactivate", "--sync", "mousemove", "--window", "%1", "300", "300", "click", "1"], check=False)
    subprocess.run(["xdotool", "key", "--delay", "30", "Tab"], check=False)
    wait(lambda: states(by_role(frame, pyatspi.ROLE_MENU_BAR)[0]).contains(pyatspi.STATE_FOCUSED), "Tab gives the bar the focus")
    subprocess.run(["xdotool", "key", "--delay", "30", "Down"], check=False)
    # The rows' panel is a menu of its own, on the window's raised layer.
    menu = wait_for(lambda: next((m for m in by_role(frame, pyatspi.ROLE_MENU) if by_role(m, pyatspi.ROLE_MENU_ITEM)), None), "Down opens a menu of rows")
    if menu is not None:
        rows = [n for n in descendants(menu) if n.getRole() == pyatspi.ROLE_MENU_ITEM]
        check([n.name for n in rows] == ["New", "Open", "Recent", "Quit"], "its rows are menu items named by their labels")
        check(len(by_role(menu, pyatspi.ROLE_SEPARATOR)) == 1, "the rule is a separator")
        recent = named(menu, "Recent", pyatspi.ROLE_MENU_ITEM)
        check(recent is not None and states(recent).contains(pyatspi.STATE_EXPANDABLE) and not states(recent).contains(pyatspi.STATE_EXPANDED), "a closed submenu row is collapsed")
        title = named(bar, "File", pyatspi.ROLE_MENU_ITEM)
        check(title is not None and states(title).contains(pyatspi.STATE_EXPANDED), "the open menu's title is expanded")
        wait(lambda: any(states(m).contains(pyatspi.STATE_FOCUSED) for m in by_role(frame, pyatspi.ROLE_MENU)), "the focus went into the menu")
        check(not states(by_role(frame, pyatspi.ROLE_MENU_BAR)[0]).contains(pyatspi.STATE_FOCUSED), "and left the bar")
        for key in ("Down", "Down", "Right"):
            subprocess.run(["xdotool", "key", "--delay", "30", key], check=False)
        wait(lambda: states(named(frame, "Recent", pyatspi.ROLE_MENU_ITEM)).contains(pyatspi.STATE_EXPANDED), "an open submenu row is expanded")
        wait(lambda: named(frame, "One", pyatspi.ROLE_MENU_ITEM) is not None, "the submenu's rows are menu items")
    subprocess.run(["xdotool", "key", "--delay", "30", "Escape"], check=False)
    subprocess.run(["xdotool", "key", "--delay", "30", "Escape"], check=False)
    wait(lambda: not by_role(frame, pyatspi.ROLE_MENU), "Escape closes the menu")
    wait(lambda: states(by_role(frame, pyatspi.ROLE_MENU_BAR)[0]).contains(pyatspi.STATE_FOCUSED), "and the focus comes back to the bar")


PAGES = {"buttons": buttons_page, "forms": forms_page, "text": text_page, "overlays": overlays_page, "lists": lists_page, "palette": palette_page, "menus": menus_page}


def run_gallery(gallery_path, page):
    global program
    gallery = program = Program([gallery_path, page, "light"])
    if check(gallery.read_until("ready ", FIRST_FRAME_PATIENCE) is not None, "the gallery's window is on screen"):
        PAGES[page](gallery)
    gallery.finish()


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "demo":
        run_demo(sys.argv[2], int(sys.argv[3]), float(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[4] == "idle" else None)
    elif len(sys.argv) == 4 and sys.argv[1] == "gallery" and sys.argv[3] in PAGES:
        run_gallery(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
