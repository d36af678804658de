#!/usr/bin/env python3
"""Insert ▸ Chart… and Insert ▸ Pivot Table… of the real program, driven with the real pointer and
keys and read back as a screen reader reads them.

Run inside dbus-run-session on an X display with a window manager:
    charts_pivots.py <program> <log> <book> <screenshot folder>
The book is the sales fixture: Region, Name, Price and Data over A1:D9 of the sheet "Sales".
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed. The screenshots are
kept in the folder, and copied to ULVO_TEST_SHOTS when that names one.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, named, poll, wait, wait_for  # noqa: E402
from cell_address import accessible_id, text_of  # noqa: E402
from grid_menus import keep_screen, sheet_tab, sheet_tabs, xdotool  # noqa: E402
from page_output import at_rest, dialog, field, menu_pick  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402


def by_id(frame, ident):
    return next((n for n in descendants(frame) if accessible_id(n) == ident), None)


def combo(frame, ident):
    """The select inside the control of that id."""
    control = by_id(frame, ident)
    if control is None:
        return None
    return next((n for n in descendants(control) if n.getRole() == pyatspi.ROLE_COMBO_BOX), None)


def chosen(frame, ident):
    node = combo(frame, ident)
    if node is None:
        return None
    shown = text_of(node)
    return shown if shown else node.name


def choose(frame, ident, label):
    """A click on the select, then on its option `label`."""
    node = wait_for(lambda: combo(frame, ident), f"{ident} shows")
    if not node:
        return False
    click(node)
    option = wait_for(lambda: next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_LIST_ITEM and n.name == label), None), f"{ident} offers {label}")
    if not option:
        return False
    click(option)
    return wait(lambda: chosen(frame, ident) == label, f"{label} is chosen in {ident}")


def go_to(frame, cell):
    """The cell typed into the cell address field, then Return."""
    address = wait_for(lambda: named(frame, "Cell address", pyatspi.ROLE_ENTRY), "the cell address field shows")
    if not address:
        return False
    click(address)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "40", cell)
    xdotool("key", "Return")
    return wait(lambda: text_of(named(frame, "Cell address", pyatspi.ROLE_ENTRY)) == cell, f"the cursor goes to {cell}")


def type_field(frame, name, text):
    node = wait_for(lambda: named(frame, name, pyatspi.ROLE_ENTRY), f"the {name} field shows")
    if not node:
        return False
    click(node)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "40", text)
    return wait(lambda: field(frame, name) == text, f"{name} holds {text!r}")


def expected(book, function, first_price=None):
    """What python makes of the book's Price column per region: "sum" or "average", with the first
    price replaced when given."""
    table = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    text = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p"
    rows = [[cell.findtext(text) for cell in row.iter(table + "table-cell")] for row in ElementTree.parse(book).iter(table + "table-row")][1:]
    if first_price is not None:
        rows[0][2] = first_price
    by = {}
    for row in rows:
        by.setdefault(row[0], []).append(float(row[2]))
    return {region: round(sum(v) if function == "sum" else sum(v) / len(v), 6) for region, v in by.items()}


def number(text):
    try:
        return round(float(text), 6)
    except (TypeError, ValueError):
        return None


def pivot_rows(frame, want):
    """The table's rows under its header in A3, each region with its value, as the cells read when
    the cursor is on them. The cell content field follows the cursor a moment after the cell address
    field does: a cell is taken once it reads what `want` has there, else as it reads after a while."""
    read = {}
    for row in range(4, 4 + len(want)):
        if not go_to(frame, f"A{row}"):
            return None
        region = poll(lambda: (lambda text: text if text in want else None)(field(frame, "Cell content")), 5)
        if region is None:
            region = field(frame, "Cell content")
        if not go_to(frame, f"B{row}"):
            return None
        value = poll(lambda: (lambda shown: shown if shown is not None and shown == want.get(region) else None)(number(field(frame, "Cell content"))), 5)
        read[region] = value if value is not None else field(frame, "Cell content")
    return read


def open_dialog(frame, row, title):
    if not menu_pick(frame, "Insert", row):
        return None
    return wait_for(lambda: at_rest(frame, title), f"Insert \u25b8 {row} shows {title}")


def check_chart(frame, log, shots):
    if not go_to(frame, "B3"):
        return
    shown = open_dialog(frame, "Chart\u2026", "Insert Chart")
    if not shown:
        return
    check(field(frame, "Data range") == "A1:D9", f"the range is the data area around the cursor: {field(frame, 'Data range')!r}")
    check(chosen(frame, "table-chart-kind") == "Column", f"a new chart is a column chart: {chosen(frame, 'table-chart-kind')!r}")
    keep_screen(shots, "chart-dialog")
    type_field(frame, "Data range", "A1:C9")
    type_field(frame, "Title", "Prices")
    click(named(frame, "Insert", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: dialog(frame, "Insert Chart") is None, "Insert closes the dialog")
    wait(lambda: said(log, "runs chart.insert"), "Insert sends chart.insert")
    # The engine draws the chart into its tiles right of the area.
    keep_screen(shots, "chart-drawn")

    # Read back from the engine: a cell under the chart's frame opens it edited.
    if not go_to(frame, "E3"):
        return
    edited = open_dialog(frame, "Chart\u2026", "Edit Chart")
    if not edited:
        return
    check(field(frame, "Title") == "Prices", f"the engine reads back the title: {field(frame, 'Title')!r}")
    check(field(frame, "Data range") == "$Sales.$A$1:$C$9", f"and the range: {field(frame, 'Data range')!r}")
    check(chosen(frame, "table-chart-kind") == "Column", f"and the kind: {chosen(frame, 'table-chart-kind')!r}")
    choose(frame, "table-chart-kind", "Line")
    type_field(frame, "Y axis title", "Price")
    keep_screen(shots, "chart-edit")
    click(named(frame, "Apply", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: dialog(frame, "Edit Chart") is None, "Apply closes the dialog")
    wait(lambda: said(log, "runs chart.change"), "Apply sends chart.change")
    keep_screen(shots, "chart-line")
    if open_dialog(frame, "Chart\u2026", "Edit Chart"):
        check(chosen(frame, "table-chart-kind") == "Line", f"the engine reads back a line chart: {chosen(frame, 'table-chart-kind')!r}")
        check(field(frame, "Y axis title") == "Price", f"with its y title: {field(frame, 'Y axis title')!r}")
        xdotool("key", "Escape")
        wait(lambda: dialog(frame, "Edit Chart") is None, "Escape closes it")


def check_pivot(frame, log, book, shots):
    if not go_to(frame, "B3"):
        return
    shown = open_dialog(frame, "Pivot Table\u2026", "Pivot Table")
    if not shown:
        return
    said_source = [n for n in descendants(frame) if "Source: A1:D9" in (n.name or "") or "Source: A1:D9" in (n.description or "")]
    check(bool(said_source), f"the dialog names its source: {shown.description!r}")
    check(chosen(frame, "table-pivot-role-0") == "Not used", "every field starts unused")
    check(by_id(frame, "table-pivot-function-2") is None, "and without a summary")
    choose(frame, "table-pivot-role-0", "Rows")
    choose(frame, "table-pivot-role-2", "Values")
    check(chosen(frame, "table-pivot-function-2") == "Sum", f"a new value is summed: {chosen(frame, 'table-pivot-function-2')!r}")
    keep_screen(shots, "pivot-dialog")
    before = sheet_tabs(frame) or []
    click(named(frame, "Create", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: dialog(frame, "Pivot Table") is None, "Create closes the dialog")
    wait(lambda: said(log, "runs pivot.make"), "Create sends pivot.make")
    tabs = wait_for(lambda: (lambda now: now if now and len(now) == len(before) + 1 else None)(sheet_tabs(frame)), "the table's sheet comes")
    check(bool(tabs) and tabs[0].startswith("Pivot Table_Sales"), f"before the source's sheet: {tabs}")
    keep_screen(shots, "pivot-sheet")

    sums = expected(book, "sum")
    read = pivot_rows(frame, sums)
    check(read == sums, f"its cells hold python's sums of Price by region: {read} against {sums}")

    # Read back: the table's own cells open it edited, with the layout the engine holds.
    if not go_to(frame, "A3"):
        return
    if not open_dialog(frame, "Pivot Table\u2026", "Pivot Table"):
        return
    check(chosen(frame, "table-pivot-role-0") == "Rows", f"Region reads back in rows: {chosen(frame, 'table-pivot-role-0')!r}")
    check(chosen(frame, "table-pivot-function-2") == "Sum", f"Price summed: {chosen(frame, 'table-pivot-function-2')!r}")
    choose(frame, "table-pivot-function-2", "Average")
    click(named(frame, "Apply", pyatspi.ROLE_PUSH_BUTTON))
    wait(lambda: dialog(frame, "Pivot Table") is None, "Apply closes the dialog")
    averages = expected(book, "average")
    read = pivot_rows(frame, averages)
    check(read == averages, f"edited to averages, its cells hold python's: {read} against {averages}")
    keep_screen(shots, "pivot-averages")

    # A source edited: the table keeps its values until Refresh Pivot Table.
    sales = sheet_tab(frame, "Sales")
    if not check(sales is not None, "the Sales tab shows"):
        return
    click(sales)
    if not go_to(frame, "C2"):
        return
    xdotool("type", "--delay", "40", "100")
    xdotool("key", "Return")
    if not wait(lambda: field(frame, "Cell address") == "C3", "Return takes the price and goes down"):
        return
    go_to(frame, "C2")
    if not wait(lambda: field(frame, "Cell content") == "100", "Ada's price is 100 now"):
        return
    click(sheet_tab(frame, "Pivot Table_Sales_1"))
    if not go_to(frame, "A3"):
        return
    if menu_pick(frame, "Insert", "Refresh Pivot Table"):
        wait(lambda: said(log, "runs pivot.refresh"), "Refresh Pivot Table refreshes it")
    refreshed = expected(book, "average", "100")
    wait_for(lambda: (lambda now: now if now == refreshed else None)(pivot_rows(frame, refreshed)), f"the refreshed cells hold python's averages {refreshed}")
    keep_screen(shots, "pivot-refreshed")


def main(program_path, log, book, shots):
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        check_chart(frame, log, shots)
        check_pivot(frame, log, book, shots)
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
