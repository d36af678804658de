#!/usr/bin/env python3
"""The settings window of the real program, read and clicked as a screen reader's user does.

Run inside dbus-run-session on an X display with a window manager, with the program's environment:
    settings_window.py <program> <log> <settings file> <export folder> <version>
A stand-in for the desktop's file chooser answers the export's question with <export folder>/out.txt.
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, named, wait, wait_for  # noqa: E402
from table_window import click, end, main_frame  # noqa: E402

CHOOSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "portal", "tests", "stand_in_portal.py")


def read(path, mode="r"):
    try:
        with open(path, mode) as file:
            return file.read()
    except FileNotFoundError:
        return b"" if "b" in mode else ""


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def brightness(x, y):
    """The mean of one screen pixel's channels, read from the server."""
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    found = re.search(r"\((\d+),(\d+),(\d+)", out)
    return sum(int(part) for part in found.groups()) / 3 if found else -1


def state(node, kind):
    return node.getState().contains(kind)


def description_of(root, role, name):
    """The size text the window puts on the wrapper around a control, as its accessible description."""
    control = named(root, name, role)
    parent = control.parent if control else None
    return parent.description if parent else None


def general(settings, probe, settings_file):
    expected = ["General", "Documents", "Storage", "Diagnostics"]
    wait(lambda: [node.name for node in client.by_role(settings, pyatspi.ROLE_LIST_ITEM)] == expected, f"the section list reads {expected}")
    updates = named(settings, "Check for updates at launch", pyatspi.ROLE_TOGGLE_BUTTON)
    check(updates is not None and not state(updates, pyatspi.STATE_CHECKED), "the update switch is labelled and off")
    system = named(settings, "System", pyatspi.ROLE_RADIO_BUTTON)
    check(system is not None and state(system, pyatspi.STATE_CHECKED), "the appearance follows the system")
    check(brightness(*probe) > 200, "the main window starts light")
    dark = wait_for(lambda: named(settings, "Dark", pyatspi.ROLE_RADIO_BUTTON), "the appearance offers Dark")
    if not dark:
        return
    click(dark)
    wait(lambda: json.loads(read(settings_file) or "{}").get("appearance") == "dark", 'the shared file holds "appearance": "dark"')
    wait(lambda: 0 <= brightness(*probe) < 80, "the main window turns dark")
    wait(lambda: state(named(settings, "Dark", pyatspi.ROLE_RADIO_BUTTON), pyatspi.STATE_CHECKED), "Dark is the chosen segment")


def documents(settings):
    click(named(settings, "Documents", pyatspi.ROLE_LIST_ITEM))
    author = wait_for(lambda: named(settings, "Author name", pyatspi.ROLE_ENTRY), "the author field is named Author name")
    check(author is not None and state(author, pyatspi.STATE_EDITABLE), "the author field is editable")
    autosave = named(settings, "Save automatically", pyatspi.ROLE_TOGGLE_BUTTON)
    check(autosave is not None and not state(autosave, pyatspi.STATE_CHECKED), "the autosave switch is labelled and off")


def storage(settings, log):
    click(named(settings, "Storage", pyatspi.ROLE_LIST_ITEM))
    shown = wait_for(lambda: description_of(settings, pyatspi.ROLE_PUSH_BUTTON, "Clear"), "the log's size is shown beside Clear")
    before = len(read(log, "rb"))
    size = re.fullmatch(r"(\d+) KB", shown or "")
    # The log grows while the window is open: its size is at most what the file holds now.
    check(size is not None and 1 <= int(size.group(1)) <= (before + 1023) // 1024, f"the log's size {shown!r} is the file's ({before} bytes)")
    recovery = description_of(settings, pyatspi.ROLE_PUSH_BUTTON, "Clear at next start")
    check(recovery is not None and re.fullmatch(r"\d+ KB", recovery) is not None, f"the recovery copies' size {recovery!r} is shown")
    check(state(named(settings, "20", pyatspi.ROLE_RADIO_BUTTON), pyatspi.STATE_CHECKED), "20 recovery points are kept")
    click(named(settings, "Clear", pyatspi.ROLE_PUSH_BUTTON))
    delete = wait_for(lambda: named(settings, "Delete", pyatspi.ROLE_PUSH_BUTTON), "Clear asks before it deletes")
    if not delete:
        return
    click(delete)
    # Measured again at once; the lines logged since the clear may fill its first kilobyte.
    wait(lambda: description_of(settings, pyatspi.ROLE_PUSH_BUTTON, "Clear") in ("0 KB", "1 KB"), "after Delete the log shows at most 1 KB")
    emptied = read(log, "rb")
    check(len(emptied) < before and b"\0" not in emptied, f"the log was emptied and goes on from its start ({len(emptied)} bytes, no NUL)")


def diagnostics(settings, log, export, version):
    click(named(settings, "Diagnostics", pyatspi.ROLE_LIST_ITEM))
    listed = wait_for(lambda: next((n.description for n in client.descendants(settings) if (n.description or "").startswith("This app's log · ")), None), "the export lists the log")
    check(listed is not None and re.fullmatch(r"This app's log · \d+ KB", listed) is not None, f"the log is listed as {listed!r}")
    redact = named(settings, "Remove paths and personal names", pyatspi.ROLE_TOGGLE_BUTTON)
    check(redact is not None and state(redact, pyatspi.STATE_CHECKED), "redaction is on")
    # So that the export's redaction has a path to remove.
    check(os.environ["HOME"] in read(log), "the log names the home folder")
    click(named(settings, "Export…", pyatspi.ROLE_PUSH_BUTTON))
    target = os.path.join(export, "out.txt")
    wait(lambda: named(settings, f"Exported to {target}") is not None or any(f"Exported to {target}" in (n.name or "") for n in client.descendants(settings)),
         "the window says where the export went")
    text = read(target)
    check(text.startswith(f"UlvoTable {version} diagnostics"), f"the export starts with its header: {text[:40]!r}")
    check(os.environ["HOME"] not in text, "the export nowhere holds the home folder")
    check(os.stat(target).st_mode & 0o777 == 0o600 if os.path.exists(target) else False, "a new export is private")


def main(program_path, log, settings_file, export, version):
    scenario = tempfile.NamedTemporaryFile("w", suffix=".json", dir=export, delete=False)
    json.dump({"uris": ["file://" + os.path.join(export, "out.txt")]}, scenario)
    scenario.close()
    # The stand-in holds the portal's name before the program asks, so no real portal starts.
    chooser = subprocess.Popen([sys.executable, CHOOSER, os.environ["DBUS_SESSION_BUS_ADDRESS"], scenario.name, export], stdout=subprocess.PIPE, text=True)
    if not check(chooser.stdout.readline().strip() == "ready", "the file chooser stand-in is on the bus"):
        sys.exit(1)
    program = subprocess.Popen([program_path], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the main window is in the tree")
        if frame is None:
            return
        wait(lambda: "lok: first tile drawn" in read(log), "the document is on screen")
        x, y, width, _ = extents(frame)
        # A quarter across the window's own title band, away from its title.
        probe = (x + width // 4, y + 10)
        subprocess.run(["xdotool", "key", "ctrl+comma"], check=False)
        settings = wait_for(lambda: client.frame_titled("Settings"), "Ctrl+, opens the settings window")
        if settings is None:
            return
        # Clicks reach the window once the window manager has given it the focus.
        wait(lambda: subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True).stdout.strip() == "Settings",
             "the settings window is the active one")
        general(settings, probe, settings_file)
        documents(settings)
        diagnostics(settings, log, export, version)
        storage(settings, log)
        subprocess.run(["import", "-window", "root", os.path.join(os.path.dirname(log), "settings-window.png")], check=False)
        calls = json.loads(read(os.path.join(export, "calls.json")) or "[]")
        check([call["method"] for call in calls] == ["SaveFile"], f"the export asked the chooser once: {calls}")
    finally:
        chooser.terminate()
        end(program)
        chooser.wait()
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
