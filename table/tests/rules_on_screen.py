#!/usr/bin/env python3
"""Data ▸ Validation… and Format ▸ Conditional Format… of the real program, driven with the real
pointer and keys and read back as a screen reader reads them.

Run inside dbus-run-session on an X display with a window manager:
    rules_on_screen.py <program> <log> <book> <screenshot folder>
The book is numbers.fods: labels in row 1 and column A, 11 to 17 in B2:H2, 21 to 27 below and so
on. Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check
failed. The screenshots are kept in the folder, and copied to ULVO_TEST_SHOTS when that names one.
"""
import os
import subprocess
import sys

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, named, wait, wait_for  # noqa: E402
from charts_pivots import by_id, choose, chosen, go_to  # noqa: E402
from grid_menus import count, headers, keep_screen, toast_count, xdotool  # noqa: E402
from page_output import at_rest, field, menu_pick  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402

TEXT_ROLES = (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)


def text_box(frame, ident):
    """The text box inside the dialog's control of that id."""
    control = by_id(frame, ident)
    if control is None:
        return None
    return next((n for n in descendants(control) if n.getRole() in TEXT_ROLES), None)


def type_lines(frame, ident, lines):
    """A click into the box, then each line typed, Shift+Return between them."""
    box = wait_for(lambda: text_box(frame, ident), f"{ident} shows")
    if not box:
        return False
    click(box)
    for at, line in enumerate(lines):
        if at:
            xdotool("key", "shift+Return")
        xdotool("type", "--delay", "40", line)
    want = "\n".join(lines)
    return wait(lambda: (lambda t: t.getText(0, t.characterCount))(text_box(frame, ident).queryText()) == want, f"{ident} holds {want!r}")


def validation(frame, log, shots):
    if not go_to(frame, "B6"):
        return
    if not menu_pick(frame, "Data", "Validation\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Validation"), "Data \u25b8 Validation\u2026 opens its dialog"):
        return
    keep_screen(shots, "validation-dialog")
    if not choose(frame, "table-rule-kind", "List"):
        return
    type_lines(frame, "table-rule-entries", ["red", "blue"])
    click(wait_for(lambda: by_id(frame, "table-rule-help"), "the input help switch shows"))
    type_lines(frame, "table-rule-help-title", ["Colour"])
    type_lines(frame, "table-rule-help-message", ["Pick red or blue"])
    keep_screen(shots, "validation-list")
    click(named(frame, "Apply", pyatspi.ROLE_PUSH_BUTTON))
    if not wait(lambda: said(log, "lok-worker: ran rules.validation"), "Apply writes the rule"):
        return
    wait(lambda: at_rest(frame, "Validation") is None, "and closes the dialog")

    # Away and back onto the ruled cell: its help and its choice button come from the engine.
    go_to(frame, "A9")
    go_to(frame, "B6")
    help_node = wait_for(lambda: by_id(frame, "table-input-help"), "the input help shows beside B6")
    if help_node:
        check(help_node.name == "Pick red or blue", f"it says the rule's message: {help_node.name!r}")
    button = wait_for(lambda: by_id(frame, "table-choices-open"), "the choice button shows")
    keep_screen(shots, "input-help")
    if not button:
        return
    click(button)
    blue = wait_for(lambda: next((n for n in descendants(frame) if n.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LIST_ITEM) and n.name == "blue"), None),
                    "the choice list offers blue")
    if not blue:
        return
    click(blue)
    wait(lambda: said(log, "lok-worker: ran cell.enter"), "picking blue enters it")
    check(not said(log, "closed kernel dialog"), "the engine opened no list of its own beside the program's")
    check(toast_count(frame, "The engine refused") == 0, "and no notice says it refused")
    go_to(frame, "A9")
    go_to(frame, "B6")
    wait(lambda: field(frame, "Cell content") == "blue", "B6 holds blue as the engine reads it")


def pixels_of(png, colour):
    """How many pixels of the PNG are of the colour ("#RRGGBB")."""
    histogram = subprocess.run(["convert", "png:-", "-format", "%c", "histogram:info:-"], input=png, capture_output=True, check=False).stdout.decode()
    for line in histogram.splitlines():
        if colour in line.upper().split():
            return int(line.split(":")[0])
    return 0


def bad_pixels(png):
    """How many pixels of the PNG are the background of the "Bad" cell style, #FFCCCC."""
    return pixels_of(png, "#FFCCCC")


def screen():
    return subprocess.run(["import", "-window", "root", "png:-"], capture_output=True, check=False).stdout


def conditional(frame, log, shots):
    # Nothing on screen has the colour the rule paints before it is there.
    before = bad_pixels(screen())
    # C2:E4 by the cell address field: 12 to 14 over 22 to 24 and 32 to 34.
    if not go_to(frame, "C2:E4"):
        return
    if not menu_pick(frame, "Format", "Conditional Format\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Conditional Format"), "Format \u25b8 Conditional Format\u2026 opens its dialog"):
        return
    choose(frame, "table-format-operator", "greater than")
    type_lines(frame, "table-format-value", ["20"])
    choose(frame, "table-format-style", "Bad")
    keep_screen(shots, "conditional-format")
    click(named(frame, "Add", pyatspi.ROLE_PUSH_BUTTON))
    if not wait(lambda: count(log, "lok-worker: ran rules.conditional") == 1, "Add adds the format"):
        return
    wait(lambda: at_rest(frame, "Conditional Format") is None, "and closes the dialog")
    # The cursor off the range, so that no selection tints it; the cells as the engine's tiles show
    # them are kept.
    go_to(frame, "A12")
    keep_screen(shots, "conditional-cells")
    # The six cells over 20 in the engine's tiles, each far more than 300 pixels on screen.
    with open(os.path.join(shots, "conditional-cells.png"), "rb") as shot:
        painted = bad_pixels(shot.read())
    check(before == 0 and painted > 6 * 300, f"the cells over 20 show in Bad's colour: {painted} pixels of it, {before} before")
    if not menu_pick(frame, "Format", "Conditional Formats\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Conditional Formats"), "Format \u25b8 Conditional Formats\u2026 lists the sheet's formats"):
        return
    listed = "Sheet1.C2:E4  Bad  20"
    wait(lambda: chosen(frame, "table-formats-pick") == listed, f"the engine lists the new one: {chosen(frame, 'table-formats-pick')!r}")
    xdotool("key", "Escape")
    wait(lambda: at_rest(frame, "Conditional Formats") is None, "Escape closes the list")


# The first scale preset's ends, red for the lowest value and green for the highest.
SCALE_ENDS = ("#F8696B", "#63BE7B")


def scale(frame, log, shots):
    before = screen()
    # B8:H8 hold 71 to 77: the red, yellow, green scale runs along the row.
    if not go_to(frame, "B8:H8"):
        return
    if not menu_pick(frame, "Format", "Conditional Format\u2026"):
        return
    if not wait_for(lambda: at_rest(frame, "Conditional Format"), "Format \u25b8 Conditional Format\u2026 opens its dialog again"):
        return
    choose(frame, "table-format-kind", "Color scale")
    wait(lambda: chosen(frame, "table-format-preset") == "Red, yellow, green", f"the first preset is offered: {chosen(frame, 'table-format-preset')!r}")
    keep_screen(shots, "scale-format")
    click(named(frame, "Add", pyatspi.ROLE_PUSH_BUTTON))
    if not wait(lambda: count(log, "lok-worker: ran rules.conditional") == 2, "Add adds the scale"):
        return
    wait(lambda: at_rest(frame, "Conditional Format") is None, "and closes the dialog")
    go_to(frame, "A12")
    keep_screen(shots, "scale-cells")
    with open(os.path.join(shots, "scale-cells.png"), "rb") as shot:
        after = shot.read()
    # B8 and H8 each far more than 300 pixels of their end's colour, which nothing showed before.
    for colour, cell in zip(SCALE_ENDS, ("B8", "H8")):
        check(pixels_of(before, colour) == 0 and pixels_of(after, colour) > 300,
              f"{cell} shows the scale's {colour}: {pixels_of(after, colour)} pixels of it, {pixels_of(before, colour)} before")


def main(program_path, log, book, shots):
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        if not wait_for(lambda: (lambda h: h if "Column E" in h and "Row 12" in h else None)(headers(frame)), "the headers are read"):
            return
        validation(frame, log, shots)
        conditional(frame, log, shots)
        scale(frame, log, shots)
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
