#!/usr/bin/env python3
"""The format panel beside the grid and Cells ▸ Row Height… of the real program, driven with the
real pointer and keys and read back as a screen reader reads them and from the file the engine
saves.

Run inside dbus-run-session on an X display with a window manager:
    format_on_screen.py <program> <log> <book> <screenshot folder>
The book is numbers.fods: labels in row 1 and column A, 11 to 17 in B2:H2, 21 to 27 below and so
on, every row 0.25 in high, every column 1 in wide. Prints "ok <what>" or "FAIL <what>" per check;
exits 1 when any check failed. The screenshots are kept in the folder, and copied to
ULVO_TEST_SHOTS when that names one.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, named, wait, wait_for  # noqa: E402
from cell_address import accessible_id  # noqa: E402
from charts_pivots import by_id, go_to  # noqa: E402
from grid_menus import box, headers, keep_screen, xdotool  # noqa: E402
from page_output import at_rest, checked, dialog, field, menu_pick  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402

LIGHT_GREEN = "#C6EFCE"
NO_FILL = "No Fill"
# The fixture's rows, in twips; 2.5 cm is 1417 twips as the engine rounds it.
ROW_TWIPS = 360
ROW_TWIPS_SET = 1417

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}


def shown_state(frame):
    """Whether Center shows pressed and what the fill swatch names, as the panel draws them."""
    center = by_id(frame, "align.center")
    swatch = by_id(frame, "table-fill-swatch")
    if center is None or swatch is None:
        return None
    return checked(center), swatch.name


def state_is(frame, want, what):
    """Waits until Center and the swatch show `want`, reporting what they showed last."""
    last = []

    def holds():
        last[:] = [shown_state(frame)]
        return last[0] == want

    if wait(holds, what):
        return True
    print(f"  they show {last[0] if last else None}, not {want}", flush=True)
    return False


def pixel(path, x, y):
    """The red, green and blue of one pixel of a screenshot."""
    at = f"p{{{x},{y}}}"
    said_by = subprocess.run(["convert", path, "-format", f"%[fx:int(255*{at}.r)] %[fx:int(255*{at}.g)] %[fx:int(255*{at}.b)]", "info:"], capture_output=True, text=True, check=False).stdout.split()
    return tuple(int(part) for part in said_by) if len(said_by) == 3 else None


def near(colour, hex_name):
    want = tuple(int(hex_name[at:at + 2], 16) for at in (1, 3, 5))
    return colour is not None and all(abs(a - b) <= 3 for a, b in zip(colour, want))


def centimetres(length):
    """An ODF length in centimetres."""
    match = re.fullmatch(r"([0-9.]+)(cm|mm|in|pt)", length or "")
    if not match:
        return None
    per = {"cm": 1.0, "mm": 0.1, "in": 2.54, "pt": 2.54 / 72}[match.group(2)]
    return float(match.group(1)) * per


def saved_cell(book, column, row):
    """Cell (column, row), both from 0, of the saved book's first sheet: its cell style's
    properties, and its row's height in centimetres."""
    root = ElementTree.parse(book).getroot()
    styles = {}
    for style in root.iter("{%s}style" % NS["style"]):
        properties = {}
        for part in style:
            properties.update({key.split("}")[1]: value for key, value in part.attrib.items()})
        styles[style.get("{%s}name" % NS["style"])] = properties
    sheet = root.find(".//table:table", NS)
    at_row = 0
    for row_element in sheet.iter("{%s}table-row" % NS["table"]):
        rows = int(row_element.get("{%s}number-rows-repeated" % NS["table"], "1"))
        if at_row + rows > row:
            height = centimetres(styles.get(row_element.get("{%s}style-name" % NS["table"]), {}).get("row-height"))
            at_column = 0
            for cell in row_element:
                if cell.tag.split("}")[1] not in ("table-cell", "covered-table-cell"):
                    continue
                columns = int(cell.get("{%s}number-columns-repeated" % NS["table"], "1"))
                if at_column + columns > column:
                    return styles.get(cell.get("{%s}style-name" % NS["table"]), {}), height
                at_column += columns
            return {}, height
        at_row += rows
    return None, None


def panel_beside_grid(frame, shots):
    center = wait_for(lambda: by_id(frame, "align.center"), "the panel shows its Center toggle")
    shown = wait_for(lambda: (lambda h: h if "Column B" in h and "Row 3" in h else None)(headers(frame)), "the headers are read")
    if not center or not shown:
        return False
    # The formula bar spans the grid's width; the panel starts right of both, beside rows 1 and on.
    content = wait_for(lambda: named(frame, "Cell content", pyatspi.ROLE_ENTRY), "the formula bar shows")
    left = by_id(frame, "align.left")
    if not content or not left:
        return False
    bar_x, _, bar_width, _ = box(content)
    left_x, left_y, _, _ = box(left)
    row_1, _ = shown["Row 1"]
    check(bar_x + bar_width <= left_x and row_1 <= left_y, f"the panel stands beside the grid: its Left at ({left_x}, {left_y}), the formula bar ending at {bar_x + bar_width}, row 1 at {row_1}")
    keep_screen(shots, "panel-beside-grid")
    return True


def center_and_fill(frame, shots):
    if not go_to(frame, "B3"):
        return None
    if not state_is(frame, (False, NO_FILL), "B3 starts uncentred without fill"):
        return None
    click(by_id(frame, "align.center"))
    state_is(frame, (True, NO_FILL), "Center shows pressed once the engine reports B3 centred")
    keep_screen(shots, "center-pressed")

    click(by_id(frame, "table-fill-swatch"))
    if not wait_for(lambda: by_id(frame, "table-fill-none"), "the fill swatch opens its popover"):
        return None
    green = wait_for(lambda: next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == LIGHT_GREEN and accessible_id(n) != "table-fill-swatch"), None),
                     f"the popover offers {LIGHT_GREEN}")
    if not green:
        return None
    keep_screen(shots, "fill-popover")
    click(green)
    wait(lambda: by_id(frame, "table-fill-none") is None, "the pick closes the popover")
    state_is(frame, (True, LIGHT_GREEN), "the swatch shows light green once the engine reports it")
    keep_screen(shots, "fill-swatch")

    # Off B3, both follow A12, and the engine's tiles show B3 painted with no cursor over it.
    shown = headers(frame)
    if not go_to(frame, "A12"):
        return None
    state_is(frame, (False, NO_FILL), "on A12 Center is up and there is no fill")
    keep_screen(shots, "painted-cell")
    shot = os.path.join(shots, "painted-cell.png")
    b_x, _ = shown["Column B"]
    c_x, _ = shown["Column C"]
    row_y, row_height = shown["Row 3"]
    # Beside the centred text: its left edge, half way down.
    painted = pixel(shot, b_x + 4, row_y + row_height // 2)
    beside = pixel(shot, c_x + 4, row_y + row_height // 2)
    check(near(painted, LIGHT_GREEN), f"B3 is painted light green: {painted}")
    check(near(beside, "#FFFFFF"), f"C3 beside it is not: {beside}")
    if not go_to(frame, "B3"):
        return None
    state_is(frame, (True, LIGHT_GREEN), "back on B3, the engine's states for it show again")
    return shown


def row_height(frame, shots, before):
    if not menu_pick(frame, "Cells", "Row Height\u2026"):
        return
    shown = wait_for(lambda: at_rest(frame, "Row Height"), "Cells \u25b8 Row Height\u2026 opens its dialog")
    if not shown:
        return
    size = wait_for(lambda: named(shown, "Centimeters", pyatspi.ROLE_ENTRY), "it asks for centimetres")
    if not size:
        return
    check(field(frame, "Centimeters") == "", f"with an empty field: {field(frame, 'Centimeters')!r}")
    click(size)
    xdotool("type", "--delay", "40", "2,5")
    wait(lambda: field(frame, "Centimeters") == "2,5", "the field holds 2,5")
    keep_screen(shots, "row-height-dialog")
    click(named(shown, "Apply", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: dialog(frame, "Row Height") is None, "Apply closes the dialog")
    # The headers are drawn from the sheet's geometry as the engine reports it; a row's pitch is
    # where the next one starts, its line included.
    def pitch(shown, row):
        return shown[f"Row {row + 1}"][0] - shown[f"Row {row}"][0]

    old = pitch(before, 2)
    want = old * ROW_TWIPS_SET / ROW_TWIPS
    last = {}

    def grown():
        last.clear()
        last.update(headers(frame))
        return all(f"Row {row}" in last for row in (2, 3, 4, 5)) and abs(pitch(last, 3) - want) <= 1.5

    if wait(grown, f"row 3 grows from {old} px to about {want:.1f} px"):
        check(pitch(last, 2) == old and pitch(last, 4) == old, f"rows 2 and 4 keep {old} px: {pitch(last, 2)}, {pitch(last, 4)}")
    else:
        print(f"  the rows start at {sorted(v[0] for k, v in last.items() if k.startswith('Row '))}", flush=True)
    keep_screen(shots, "row-height")


def saved(frame, log, book):
    """Ctrl+S, then what the engine wrote of B3 and its row."""
    go_to(frame, "A12")
    xdotool("key", "ctrl+s")
    # Logged once the file is in place, after the engine wrote its copy.
    if not wait(lambda: said(log, "office: saved "), "Ctrl+S saves the book"):
        return
    style, height = saved_cell(book, 1, 2)
    check(style is not None and style.get("text-align") == "center", f"the saved B3 is centred: {style}")
    check(style is not None and (style.get("background-color") or "").upper() == LIGHT_GREEN, f"and filled light green: {style}")
    check(height is not None and abs(height - 2.5) < 0.01, f"row 3 is saved 2.5 cm high: {height}")


def main(program_path, log, book, folder):
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        if not panel_beside_grid(frame, folder):
            return
        before = center_and_fill(frame, folder)
        if before is None:
            return
        row_height(frame, folder, before)
        saved(frame, log, book)
    finally:
        end(program)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main, so that a check failed before one of its returns still fails the run.
    sys.exit(1 if client.failures else 0)
