#!/usr/bin/env python3
"""Saving and the close questions of the program, read and answered as a screen reader's user does.

Run inside dbus-run-session on an X display with a window manager:
    save_dialog.py <program> <log> <first file> <second file> <screenshot>
The program opens both files, the second shown. Prints "ok <what>" or "FAIL <what>" per check;
exits 1 when any check failed.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, named, wait, wait_for  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402


def question(frame):
    """The name of the close question shown, if any."""
    return next((n.name for n in descendants(frame) if (n.name or "").startswith("Save changes to ")), None)


def tab_of(frame, name):
    return next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_PAGE_TAB and (n.name or "").startswith(name)), None)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=False)


def main(program_path, log, first, second, shot):
    program = subprocess.Popen([program_path, first, second], stdout=subprocess.DEVNULL)
    first_name, second_name = os.path.basename(first), os.path.basename(second)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "table: showing " + second_name) and said(log, "lok: first tile drawn"), "the second file is on screen")
        wait(lambda: named(frame, "Saved"), "the status says the shown file is saved")
        keys("5", "Return")
        wait(lambda: named(frame, "Edited"), "an edit turns it to Edited")
        keys("ctrl+s")
        wait(lambda: said(log, "office: saved "), "Ctrl+S saves")
        wait(lambda: named(frame, "Saved"), "and the status says Saved again")

        # Ctrl+W on the edited tab asks, by name, with its three answers; Cancel keeps the tab.
        keys("7", "Return")
        wait(lambda: named(frame, "Edited"), "a second edit")
        keys("ctrl+w")
        wait(lambda: question(frame) == "Save changes to %s?" % second_name, "Ctrl+W asks about the edited tab by its name")
        for answer in ("Don't Save", "Save", "Cancel"):
            check(named(frame, answer, pyatspi.ROLE_PUSH_BUTTON) is not None, "the question offers " + answer)
        subprocess.run(["import", "-window", "root", shot], check=False)
        cancel = named(frame, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
        if cancel:
            cancel.queryAction().doAction(0)
        wait(lambda: question(frame) is None, "Cancel takes the question away")
        check(tab_of(frame, first_name) is not None and tab_of(frame, second_name) is not None, "both tabs stay")

        # The other tab edited too, the desktop's close asks about each in turn.
        tab = wait_for(lambda: tab_of(frame, first_name), "the first file's tab is in the tree")
        if tab:
            click(tab)
        wait(lambda: named(frame, "Saved") and not named(frame, "Edited"), "a click on its tab shows the first file, unedited")
        # The click left the keyboard on the tab strip; a click on a cell takes it back to the sheet.
        box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"], check=False)
        keys("9", "Return")
        wait(lambda: named(frame, "Edited"), "the first tab is edited")
        subprocess.run(["wmctrl", "-c", "UlvoTable"], check=False)
        asked = []
        for _ in range(2):
            name = wait_for(lambda: question(frame) if question(frame) not in asked else None, "the close asks about the next edited tab")
            if not name:
                break
            asked.append(name)
            discard = named(frame, "Don't Save", pyatspi.ROLE_PUSH_BUTTON)
            if discard:
                discard.queryAction().doAction(0)
        check(sorted(asked) == sorted(["Save changes to %s?" % first_name, "Save changes to %s?" % second_name]), "asked twice, once per edited tab: %s" % asked)
        try:
            check(program.wait(timeout=client.PATIENCE) == 0, "the program ends with status 0 after the answers")
        except subprocess.TimeoutExpired:
            check(False, "the program ends after the answers")
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
