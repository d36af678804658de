#!/usr/bin/env python3
"""Formula ▸ Define Name… and Names…, then Format ▸ Unlock Cells and Lock Cells and Sheet ▸ Sheet
Protection… of the real program, driven with the real pointer and keys and read back as a screen
reader reads them; then the status area of a second run in Chinese.

Run inside dbus-run-session on an X display with a window manager:
    protect_names.py <program> <log> <book> <screenshot folder>
The book is numbers.fods: "label" in A1, numbers below B1. Prints "ok <what>" or "FAIL <what>" per
check; exits 1 when any check failed. The screenshots are kept in the folder, and copied to
ULVO_TEST_SHOTS when that names one.
"""
import os
import subprocess
import sys

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import by_role, check, descendants, named, wait, wait_for  # noqa: E402
from cell_address import text_of  # noqa: E402
from grid_menus import count, headers, keep_screen, middle, toast_count, xdotool  # noqa: E402
from page_output import at_rest, field, menu_pick  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402

PASSWORD = "pw-Q7x"


def go_to(frame, cell):
    """The cell by a click on it, the name box reading it."""
    shown = headers(frame)
    column, row = cell[0], cell[1:]
    xdotool("mousemove", middle(shown, f"Column {column}"), middle(shown, f"Row {row}"), "click", 1)
    return wait(lambda: field(frame, "Cell address") == cell, f"{cell} is the cursor cell")


def unavailable(button):
    """A disabled button says so in its description, as its tooltip does."""
    return button is not None and (button.description == "Unavailable" or not button.getState().contains(pyatspi.STATE_ENABLED))


def password_fields(frame):
    return [node for node in by_role(frame, pyatspi.ROLE_PASSWORD_TEXT) if node.getState().contains(pyatspi.STATE_SHOWING)]


def names(frame, shots):
    # B2:B4 by the pointer, then Formula ▸ Define Name… with the range filled in.
    go_to(frame, "B2")
    shown = headers(frame)
    xdotool("mousemove", middle(shown, "Column B"), middle(shown, "Row 4"), "keydown", "shift", "click", 1, "keyup", "shift")
    wait(lambda: field(frame, "Cell address") == "B2:B4", "B2:B4 is selected")
    if not menu_pick(frame, "Formula", "Define Name\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Define Name"), "Formula \u25b8 Define Name\u2026 opens its dialog"):
        return
    wait(lambda: field(frame, "Refers to") == "B2:B4", "it refers to the selection")
    check(unavailable(named(frame, "Define", pyatspi.ROLE_PUSH_BUTTON)), "Define waits for a name")
    # The name field has the keyboard as the dialog opens.
    xdotool("type", "--delay", "40", "Totals")
    wait(lambda: field(frame, "Name") == "Totals", "the name is typed")
    wait(lambda: not unavailable(named(frame, "Define", pyatspi.ROLE_PUSH_BUTTON)), "Define takes it")
    keep_screen(shots, "define-name")
    click(named(frame, "Define", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: said(log_path, "ran names.define"), "Define defines the name")
    wait(lambda: at_rest(frame, "Define Name") is None, "and closes the dialog")

    if not menu_pick(frame, "Formula", "Names\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Names"), "Formula \u25b8 Names\u2026 opens its dialog"):
        return
    wait(lambda: any("Totals (Workbook)" in (text_of(node) or node.name or "") for node in by_role(frame, pyatspi.ROLE_COMBO_BOX)), "it lists Totals, workbook-wide")
    keep_screen(shots, "names")
    xdotool("key", "Escape")
    wait(lambda: at_rest(frame, "Names") is None, "Escape closes it")


def protection(frame, shots):
    # B2 open to typing, A1 locked as every cell starts.
    go_to(frame, "B2")
    if menu_pick(frame, "Format", "Unlock Cells"):
        wait(lambda: count(log_path, "ran cells.lock") == 1, "Format \u25b8 Unlock Cells unlocks B2")
    go_to(frame, "A1")
    if menu_pick(frame, "Format", "Lock Cells"):
        wait(lambda: count(log_path, "ran cells.lock") == 2, "Format \u25b8 Lock Cells locks A1")

    if not menu_pick(frame, "Sheet", "Sheet Protection\u2026"):
        return
    dialog = wait_for(lambda: at_rest(frame, "Protect Sheet"), "Sheet \u25b8 Sheet Protection\u2026 opens Protect Sheet")
    if not dialog:
        return
    fields = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(password_fields(frame)), "both password fields are masked")
    if not fields:
        return
    switches = [node for node in descendants(dialog) if node.getRole() == pyatspi.ROLE_TOGGLE_BUTTON]
    check(len(switches) == 8, f"eight allow switches: {[node.name for node in switches]}")
    wait(lambda: fields[0].getState().contains(pyatspi.STATE_FOCUSED), "the keyboard is in the password field")
    xdotool("type", "--delay", "40", PASSWORD)
    click(fields[1])
    wait(lambda: fields[1].getState().contains(pyatspi.STATE_FOCUSED), "a click puts the keyboard into Confirm")
    xdotool("type", "--delay", "40", PASSWORD)
    for node in fields:
        check(text_of(node) in (None, ""), f"a password field offers no text: {text_of(node)!r}")
    told = [node.name for node in descendants(frame) if PASSWORD[:4] in (node.name or "") or PASSWORD[:4] in (node.description or "")]
    check(not told, f"no node names the password: {told}")
    keep_screen(shots, "protect-sheet")
    click(named(frame, "Protect", pyatspi.ROLE_PUSH_BUTTON))
    if not wait(lambda: said(log_path, "lok-worker: ran sheet.protect"), "Protect protects the sheet"):
        return

    # Typing into the locked A1: the engine refuses, and says so.
    go_to(frame, "A1")
    refused = toast_count(frame, "The engine refused")
    xdotool("type", "--delay", "40", "x")
    xdotool("key", "Return")
    if wait(lambda: toast_count(frame, "The engine refused") > refused, "typing into the locked A1 is refused with a notice"):
        keep_screen(shots, "locked-refusal")
    wait(lambda: go_to(frame, "A1") and field(frame, "Cell content") == "label", "A1 keeps its text")

    # Unprotect: only the password row.
    if menu_pick(frame, "Sheet", "Sheet Protection\u2026") and wait_for(lambda: at_rest(frame, "Unprotect Sheet"), "the protected sheet opens Unprotect Sheet"):
        check(len(password_fields(frame)) == 1, "with one password field")
        xdotool("type", "--delay", "40", PASSWORD)
        click(named(frame, "Unprotect", pyatspi.ROLE_PUSH_BUTTON))
        wait(lambda: count(log_path, "lok-worker: ran sheet.protect") == 2, "Unprotect takes the protection off")
    with open(log_path, errors="replace") as file:
        check(PASSWORD not in file.read(), "the program's log, the worker's lines in it, never names the password")


def chinese_status(program_path, book, shots):
    """A second run in Chinese: =1/0 at the cursor shows the catalog's division-by-zero text."""
    env = dict(os.environ, ULVO_LOCALE="zh-CN")
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL, env=env)
    try:
        frame = wait_for(lambda: main_frame(program.pid), "the Chinese run's window is in the tree")
        if frame is None:
            return
        # The headers are named in Chinese too.
        column, row = "\u7b2c F \u5217", "\u7b2c 8 \u884c"
        shown = wait_for(lambda: (lambda h: h if column in h and row in h else None)(headers(frame)), "its headers are read")
        if not shown:
            return
        xdotool("mousemove", middle(shown, column), middle(shown, row), "click", 1)
        xdotool("type", "--delay", "40", "=1/0")
        xdotool("key", "Return", "Up")
        status = "\u9519\u8bef\uff1a\u9664\u6570\u4e3a\u96f6"
        if wait(lambda: any(status in (text_of(node) or node.name or "") for node in descendants(frame)), f"the status area says {status}"):
            keep_screen(shots, "status-zh")
    finally:
        end(program)


def main(program_path, log, book, shots):
    global log_path
    log_path = log
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        if not wait_for(lambda: (lambda h: h if "Column F" in h and "Row 8" in h else None)(headers(frame)), "the headers are read"):
            return
        names(frame, shots)
        protection(frame, shots)
    finally:
        end(program)
    chinese_status(program_path, book, shots)
    sys.exit(1 if client.failures else 0)


log_path = ""

if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
