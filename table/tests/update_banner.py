#!/usr/bin/env python3
"""The program's update banner and its check on request, read and pressed as a screen reader does.

Run inside dbus-run-session on an X display with a window manager, with the program's environment
(its home, ULVO_UPDATE_MANIFEST naming the served manifest, the checks on in the settings):
    update_banner.py <program> <log> <served manifest> <newer manifest>
The served manifest first offers this build's own version; the newer one is copied over it before
the second check. The data folder holds the note of a failed install: the first launch shows it once
and deletes it, and a second launch shows nothing. Prints "ok <what>" or "FAIL <what>" per check;
exits 1 when any check failed.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, wait, wait_for  # noqa: E402
from table_window import end, main_frame, said  # noqa: E402


def node_named(frame, prefix, role=None):
    return next((n for n in descendants(frame) if (n.name or "").startswith(prefix) and (role is None or n.getRole() == role)), None)


def press(node):
    node.queryAction().doAction(0)


def check_for_updates(frame):
    """The app menu's "Check for Updates…" row, from the menu bar's first title."""
    bar = wait_for(lambda: client.by_role(frame, pyatspi.ROLE_MENU_BAR), "the window has its menu bar")
    if not bar:
        return False
    # The bar's first title, where the window's own frame puts it, clicked as the user does.
    window = subprocess.run(["xdotool", "search", "--class", "ulvo-table"], capture_output=True, text=True).stdout.split()
    if not check(bool(window), "the window is on the display"):
        return False
    subprocess.run(["xdotool", "mousemove", "--window", window[0], "30", "50", "click", "1"], check=False)
    row = wait_for(lambda: node_named(frame, "Check for Updates…", pyatspi.ROLE_MENU_ITEM), "the app menu offers the check")
    if not row:
        return False

    # Keys reach the menu once it holds the focus. Settings… is the first row and the check the
    # second: Down, Down and Return take it.
    if not wait(lambda: any(m.getState().contains(pyatspi.STATE_FOCUSED) for m in client.by_role(frame, pyatspi.ROLE_MENU)), "the focus went into the menu"):
        return False
    subprocess.run(["xdotool", "key", "--delay", "100", "Down", "Down", "Return"], check=False)
    return wait(lambda: not client.by_role(frame, pyatspi.ROLE_MENU), "the menu closes on Return")


# The toast's text may be cut to the window's width; its start names the failure.
FAILED_INSTALL = "The update did not finish"


def count_in(log, text):
    try:
        with open(log, errors="replace") as file:
            return file.read().count(text)
    except FileNotFoundError:
        return 0


def main(program_path, log, served, newer):
    note = os.path.join(os.path.dirname(log), "updates", "failed.txt")
    check(os.path.exists(note), "the failed install's note waits for the launch")
    program = subprocess.Popen([program_path], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(lambda: main_frame(program.pid), "the window is in the tree")
        if frame is None:
            return
        wait(lambda: node_named(frame, FAILED_INSTALL), "the launch shows the failed install")
        check(not os.path.exists(note), "and deletes its note")
        wait(lambda: said(log, "update: nothing newer at launch"), "the launch check found this build's version")
        # The new document takes the focus when it shows, and a menu open then would close.
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        if check_for_updates(frame):
            wait(lambda: node_named(frame, "UlvoTable 0.1.6 is the latest version."), "a check on request says this build is the latest")

        shutil.copyfile(newer, served)
        if check_for_updates(frame):
            wait(lambda: node_named(frame, "Version 0.1.7 is available."), "a newer release shows the banner")
        download = wait_for(lambda: node_named(frame, "Download", pyatspi.ROLE_PUSH_BUTTON), "the banner offers the download")
        if download:
            press(download)
            wait(lambda: node_named(frame, "Downloading 0.1.7…"), "the banner shows the download's progress")
            wait(lambda: node_named(frame, "Version 0.1.7 is ready."), "and then that the release is ready")
            check(node_named(frame, "Restart to update") is None, "this build offers no restart")
            check(said(log, "update: 0.1.7 is ready in "), "the log says where the release is")
        # The screenshot the test keeps beside its log.
        subprocess.run(["import", "-window", "root", os.path.join(os.path.dirname(log), "update-banner.png")], check=False)
    finally:
        end(program)

    # The next launch has no note to show: its document comes up, and for the first toast's five
    # seconds no failure shows.
    drawn = count_in(log, "lok: first tile drawn")
    program = subprocess.Popen([program_path], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(lambda: main_frame(program.pid), "the second launch's window is in the tree")
        if frame is not None:
            wait(lambda: count_in(log, "lok: first tile drawn") > drawn, "the second launch's document is on screen")
            seen = False
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and not seen:
                seen = node_named(frame, FAILED_INSTALL) is not None
                time.sleep(0.2)
            check(not seen, "the second launch shows no failed install")
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
