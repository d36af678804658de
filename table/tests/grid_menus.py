#!/usr/bin/env python3
"""The window's menus over the grid and in its menu bar, driven with the real pointer and keys and
read back as a screen reader reads them.

Run inside dbus-run-session on an X display with a window manager:
    grid_menus.py <program> <log> <book> <data book> <screenshot folder>
The book is uneven.fods: one sheet, its columns A to F of six widths. The data book, handed to the
running copy at the end, holds a headed table in C3:F20 (Item, Qty, Price, Tags). Prints "ok <what>"
or "FAIL <what>" per check; exits 1 when any check failed. The screenshots are kept in the folder, and copied to
ULVO_TEST_SHOTS when that names one.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, wait, wait_for  # noqa: E402
from cell_address import accessible_id, text_of  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402

# The entries of the columns menu after its row of Cut, Copy and Paste; None for a separator.
COLUMNS_MENU = [None, "Insert Columns Before", "Delete Columns", "Clear Contents", None, "Column Width\u2026", "Hide Columns", "Show Columns"]


def count(log, text):
    """How many times the program's log holds `text` yet."""
    try:
        with open(log, errors="replace") as file:
            return file.read().count(text)
    except FileNotFoundError:
        return 0


def box(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x, extents.y, extents.width, extents.height


def headers(frame):
    """Each header's name with its start and size along its axis, in screen pixels."""
    shown = {}
    for node in descendants(frame):
        role = node.getRole()
        if role == pyatspi.ROLE_TABLE_COLUMN_HEADER:
            x, _, width, _ = box(node)
            shown[node.name] = (x, width)
        elif role == pyatspi.ROLE_TABLE_ROW_HEADER:
            _, y, _, height = box(node)
            shown[node.name] = (y, height)
    return shown


def middle(shown, name):
    start, size = shown[name]
    return start + size // 2


def menus(frame):
    return [node for node in descendants(frame) if node.getRole() == pyatspi.ROLE_MENU]


def menu_holding(frame, name):
    """The open menu that lists an entry called `name`."""
    for menu in menus(frame):
        if any(child is not None and child.name == name for child in descendants(menu)):
            return menu
    return None


def entries(menu):
    """The menu's own rows in order: each entry's name, None for a separator; the clipboard row's
    three buttons and the rows of submenus left out."""
    rows = []
    for child in menu:
        if child is None:
            continue
        role = child.getRole()
        if role == pyatspi.ROLE_SEPARATOR:
            rows.append(None)
        elif role == pyatspi.ROLE_MENU_ITEM and child.name not in ("Cut", "Copy", "Paste"):
            rows.append(child.name)
        elif role not in (pyatspi.ROLE_MENU,):
            rows.extend(entries(child))
    return rows


def entry(frame, name):
    return next((node for node in descendants(frame) if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == name), None)


def xdotool(*words):
    subprocess.run(["xdotool", *[str(word) for word in words]], check=False)


def field(frame, name):
    node = next((n for n in descendants(frame) if n.name == name and n.getRole() == pyatspi.ROLE_ENTRY), None)
    return text_of(node) if node else None


def bar(frame, ident):
    node = next((n for n in descendants(frame) if accessible_id(n) == ident), None)
    if node is None:
        return None
    shown = text_of(node)
    return node.name if shown is None else shown


def open_by_keys(frame, first):
    """F6 to the menu bar, Down to open the current title's menu, Right to the next until the open
    menu starts with `first`, highlighted: Return runs it."""
    def bar_focused():
        return any(n.getRole() == pyatspi.ROLE_MENU_BAR and n.getState().contains(pyatspi.STATE_FOCUSED) for n in descendants(frame))

    def focused():
        """What has the keyboard, by role, name and id; None when nothing says it has."""
        node = next((n for n in descendants(frame) if n.getState().contains(pyatspi.STATE_FOCUSED)), None)
        return None if node is None else (node.getRole(), node.name, accessible_id(node))

    # F6 steps through the window's stops, the format panel's controls among them, and the menu
    # bar is one of them: on, a stop at a time once the focus has moved, until the bar has it,
    # once round the window at most.
    for _ in range(48):
        before = focused()
        xdotool("key", "F6")
        client.poll(lambda: (lambda now: now if now is not None and now != before else None)(focused()), 2)
        if bar_focused():
            break
    xdotool("key", "Down")
    def which():
        if menu_holding(frame, first) is not None:
            return "wanted"
        return "other" if menus(frame) else None

    # Once round the whole bar at most: the app, File, View, Sheet, Cells, Insert, Format, Formula,
    # Data, Page.
    for _ in range(11):
        opened = wait_for(which, "a menu opens")
        if opened != "other":
            return opened == "wanted"
        xdotool("key", "Right")
        # The next menu replaces this one.
        time.sleep(0.3)
    return False


def sheet_tabs(frame):
    """The sheet tabs' names in order; None while the strip is not in the tree."""
    strip = next((n for n in descendants(frame) if accessible_id(n) == "table-sheets"), None)
    if strip is None:
        return None
    return [node.name for node in descendants(strip) if node.getRole() == pyatspi.ROLE_PAGE_TAB]


def sheet_tab(frame, name):
    strip = next((n for n in descendants(frame) if accessible_id(n) == "table-sheets"), None)
    return next((node for node in descendants(strip) if node.getRole() == pyatspi.ROLE_PAGE_TAB and node.name == name), None) if strip else None


def tab_menu_pick(frame, name, row):
    """A right press on the sheet tab `name`, then a click on the tab menu's `row`."""
    shown = wait_for(lambda: sheet_tab(frame, name), f"the sheet tab {name} shows")
    if not shown:
        return False
    click(shown, 3)
    picked = wait_for(lambda: entry(frame, row), f"the tab menu of {name} offers {row}")
    if not picked:
        return False
    click(picked)
    return True


def rename_in_prompt(frame, name):
    """Once the rename prompt shows: its text replaced by `name`, then Return."""
    def prompt():
        return next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_DIALOG and (n.name or "").startswith("Rename ")), None)

    if not wait_for(prompt, "the rename prompt shows"):
        return
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "30", name)
    xdotool("key", "Return")


def said_somewhere(frame, part):
    """The first name or description in the tree that holds `part`."""
    for node in descendants(frame):
        for text in (node.name or "", node.description or ""):
            if part in text:
                return text
    return None


def check_sheet_tabs(frame):
    """"+" adds Sheet2 after the shown sheet; after an edit on Sheet1 that refers to it, the tab
    menu renames it Data, moves it left, hides it and shows it again through Show Sheet… by keys;
    Delete… warns of the formula that refers to it and Escape keeps it; Sheet ▸ Insert Sheet with
    the pointer adds one more, and Sheet ▸ Rename Sheet… by keys renames that one."""
    if not wait(lambda: sheet_tabs(frame) == ["Sheet1"], "the sheet tabs read Sheet1"):
        return
    add = next((n for n in descendants(frame) if accessible_id(n) == "table-sheet-add"), None)
    if not check(add is not None, "the add button is in the tree"):
        return
    click(add)
    if not wait(lambda: sheet_tabs(frame) == ["Sheet1", "Sheet2"], "+ adds Sheet2 after Sheet1"):
        return
    # Sheet1's A1 refers to Sheet2, whose deletion must say so; the edit just before the rename
    # must not make the rename stale.
    click(sheet_tab(frame, "Sheet1"))
    # Sheet1's B:D are hidden, the new sheet's are not.
    shown = wait_for(lambda: (lambda h: h if "Column A" in h and "Column B" not in h and "Row 1" in h else None)(headers(frame)), "a click on Sheet1 shows it")
    if not shown:
        return
    xdotool("mousemove", middle(shown, "Column A"), middle(shown, "Row 1"), "click", 1)
    wait(lambda: field(frame, "Cell address") == "A1", "A1 is the cursor cell")
    xdotool("type", "--delay", "30", "=Sheet2.A1")
    xdotool("key", "Return")
    wait(lambda: field(frame, "Cell address") == "A2", "Return enters the formula")
    if tab_menu_pick(frame, "Sheet2", "Rename Sheet\u2026"):
        rename_in_prompt(frame, "Data")
    if not wait(lambda: sheet_tabs(frame) == ["Sheet1", "Data"], f"the tab menu renames Sheet2 Data: {sheet_tabs(frame)}"):
        return
    tab_menu_pick(frame, "Data", "Move Sheet Left")
    if not wait(lambda: sheet_tabs(frame) == ["Data", "Sheet1"], f"and moves it left: {sheet_tabs(frame)}"):
        return
    tab_menu_pick(frame, "Data", "Hide Sheet")
    if not wait(lambda: sheet_tabs(frame) == ["Sheet1"], f"and hides it: {sheet_tabs(frame)}"):
        return
    tab_menu_pick(frame, "Sheet1", "Show Sheet\u2026")
    if not wait(lambda: said_somewhere(frame, "Show a Hidden Sheet"), "Show Sheet\u2026 asks which sheet"):
        return
    # By keys: Tab to the picker, Return opens its list, Return takes Data, Tab on to Show, Return.
    def focused():
        return next((n.name for n in descendants(frame) if n.getState().contains(pyatspi.STATE_FOCUSED)), None)

    xdotool("key", "Tab")
    if not wait(lambda: focused() == "Show a Hidden Sheet", f"Tab reaches the picker: {focused()}"):
        return
    # The open list's rows are not in the tree: its pick is read back from the sheet shown after.
    xdotool("key", "Return")
    time.sleep(0.3)
    xdotool("key", "Return")
    for _ in range(4):
        xdotool("key", "Tab")
        if client.poll(lambda: focused() == "Show" or None, 1):
            break
    if not check(focused() == "Show", f"Tab reaches Show: {focused()}"):
        return
    xdotool("key", "Return")
    if not wait(lambda: sheet_tabs(frame) == ["Data", "Sheet1"], f"Return on Show shows Data again: {sheet_tabs(frame)}"):
        return
    tab_menu_pick(frame, "Data", "Delete Sheet\u2026")
    warned = wait_for(lambda: said_somewhere(frame, "1 formula on other sheets, first Sheet1"), "Delete\u2026 warns of the formula on Sheet1")
    check(bool(warned) and "#REF!" in warned, f"and that it will show #REF!: {warned}")
    xdotool("key", "Escape")
    wait(lambda: said_somewhere(frame, "1 formula on other sheets") is None, "Escape keeps the sheet")
    check(sheet_tabs(frame) == ["Data", "Sheet1"], f"both sheets stay: {sheet_tabs(frame)}")

    # Sheet from the menu bar with the pointer: Insert Sheet adds Sheet2 after the shown Data.
    sheet = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Sheet"), None)
    if check(sheet is not None, "the menu bar has Sheet"):
        click(sheet)
        insert = wait_for(lambda: entry(frame, "Insert Sheet"), "a click on Sheet opens its menu")
        if insert:
            click(insert)
        wait(lambda: sheet_tabs(frame) == ["Data", "Sheet2", "Sheet1"], f"Sheet \u25b8 Insert Sheet adds Sheet2 after Data: {sheet_tabs(frame)}")
    # And from the keyboard: F6, Down and Right to Sheet, Down to Rename Sheet…, Return, a name.
    click(sheet_tab(frame, "Sheet2") or frame)
    if check(open_by_keys(frame, "Insert Sheet"), "F6, Down and Right open Sheet"):
        xdotool("key", "Down", "Return")
        rename_in_prompt(frame, "Totals")
        wait(lambda: sheet_tabs(frame) == ["Data", "Totals", "Sheet1"], f"Sheet \u25b8 Rename Sheet\u2026 by keys renames Sheet2: {sheet_tabs(frame)}")


def menu_bar_pick(frame, title, name):
    """A click on the menu bar's `title`, then on its entry `name`."""
    opener = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == title), None)
    if not check(opener is not None, f"the menu bar has {title}"):
        return False
    click(opener)
    picked = wait_for(lambda: entry(frame, name), f"a click on {title} offers {name}")
    if not picked:
        return False
    click(picked)
    return True


def dialog_named(frame, name):
    return next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_DIALOG and n.name == name), None)


def shown_rows(frame):
    """The numbers of the rows whose headers show with a height."""
    rows = set()
    for node in descendants(frame):
        if node.getRole() == pyatspi.ROLE_TABLE_ROW_HEADER and box(node)[3] > 0:
            rows.add(int(node.name.split()[-1]))
    return rows


def toast_count(frame, text):
    return sum(1 for node in descendants(frame) if text in (node.name or ""))


def own_clipboard(text):
    """xclip holding `text` on the clipboard in the foreground, once the clipboard reads it back."""
    holder = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder.stdin.write(text.encode())
    holder.stdin.close()
    def held():
        read = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=5, check=False)
        return read.returncode == 0 and read.stdout.decode(errors="replace") == text
    wait(held, f"xclip holds {text!r}")
    return holder


FOREIGN = "Paste Values and Paste Formulas take cells copied in this workbook. Use Paste for other content."
UNREADABLE = "The clipboard is unreadable"


def check_data_commands(frame, program_path, log, book, shots):
    """The data book handed to the running copy opens in a tab of its own. Data ▸ Find and Replace
    opens the find bar, which counts kiwi's two cells, and Escape gives the grid the keys back.
    Data ▸ Filter… on D5 with one rule (Item contains "le", typed into its field) hides every row
    but apple's, lemon's and the header's; Clear Filter shows them again. Data ▸ AutoFilter puts the
    buttons on, and a press on F3's button opens the popup of column F with its five tags and no
    notice. Text xclip holds is refused by Paste Values with the notice; an owner that never answers
    (xclip stopped) leaves the grid answering the keys while the chord's read waits, and the read's
    timeout then says the clipboard is unreadable."""
    subprocess.run([program_path, book], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=client.PATIENCE, check=False)
    if not wait(lambda: said(log, "opened data-table.fods as tab"), "the running copy opens the data book"):
        return
    def on_table():
        shown = headers(frame)
        if "Column D" not in shown or "Row 5" not in shown:
            return None
        xdotool("mousemove", middle(shown, "Column D"), middle(shown, "Row 5"), "click", 1)
        time.sleep(0.2)
        return shown if field(frame, "Cell address") == "D5" and field(frame, "Cell content") == "12" else None

    shown = wait_for(on_table, "the data book's D5 is the cursor cell")
    if not shown:
        return
    body = set(range(4, 21))

    # Find and Replace from the menu bar with a tab: the find bar opens with the keyboard in its
    # query, the engine counts kiwi's two cells, and Escape gives the keyboard back to the grid.
    if menu_bar_pick(frame, "Data", "Find and Replace"):
        time.sleep(0.3)
        xdotool("type", "--delay", "30", "kiwi")
        wait(lambda: said(log, "ulvo-table: 2 matches, at none"), "Find and Replace counts kiwi twice")
        keep_screen(shots, "find-from-menu")
        xdotool("key", "Escape")
        xdotool("key", "Right")
        wait(lambda: field(frame, "Cell address") == "E5", "after Escape, Right moves the cursor to E5")
        shown = wait_for(on_table, "D5 is the cursor cell again")
        if not shown:
            return

    if menu_bar_pick(frame, "Data", "Filter\u2026"):
        wait(lambda: said(log, "table: filter on C3:F20"), "Filter\u2026 asks about C3:F20")
        add = wait_for(lambda: dialog_named(frame, "Filter") and next((n for n in descendants(dialog_named(frame, "Filter")) if n.name == "Add rule"), None), "the filter dialog offers Add rule")
        if add:
            click(add)
            value = wait_for(lambda: dialog_named(frame, "Filter") and next((n for n in descendants(dialog_named(frame, "Filter")) if n.getRole() == pyatspi.ROLE_ENTRY), None), "Add rule adds a rule with a field")
            if value:
                click(value)
                xdotool("type", "--delay", "30", "le")
                time.sleep(0.5)
                keep_screen(shots, "filter-dialog")
                go = next((n for n in descendants(dialog_named(frame, "Filter")) if accessible_id(n) == "table-filter-go"), None)
                if check(go is not None, "the dialog has its Filter button"):
                    click(go)
                kept = {3, 4, 10, 12, 20}
                wait(lambda: shown_rows(frame) & (body | {3}) == kept, f"Item contains le keeps rows 3, 4, 10, 12 and 20: {sorted(shown_rows(frame) & (body | {3}))}")
                keep_screen(shots, "filtered")
        if menu_bar_pick(frame, "Data", "Clear Filter"):
            wait(lambda: body <= shown_rows(frame), "Clear Filter shows every row again")

    # A press on Tags' button opens the window's own popup of that column, and the engine's own
    # list goes without a notice.
    if menu_bar_pick(frame, "Data", "AutoFilter") and wait(lambda: said(log, "ran data.autofilter"), "AutoFilter puts its buttons on"):
        shown = headers(frame)
        start, size = shown["Column F"]
        xdotool("mousemove", start + size - 6, middle(shown, "Row 3"), "click", 1)
        if wait(lambda: dialog_named(frame, "Column F"), "F3's button opens the popup of column F"):
            wait(lambda: said(log, "the filter list of column F holds 5 values"), "the popup holds the five tags")
            keep_screen(shots, "filter-popup")
            check(toast_count(frame, "The engine refused") == 0, "no notice of the engine's own list")
            xdotool("key", "Escape")
            wait(lambda: dialog_named(frame, "Column F") is None, "Escape puts the popup away")

    # Text another program holds: refused with the notice.
    holder = own_clipboard("from elsewhere")
    try:
        if menu_bar_pick(frame, "Data", "Paste Values"):
            wait(lambda: toast_count(frame, FOREIGN) > 0, "Paste Values refuses text from elsewhere")
            keep_screen(shots, "foreign-paste")
    finally:
        end(holder)

    # An owner that never answers: the read waits on its own thread, the grid goes on.
    shown = headers(frame)
    xdotool("mousemove", middle(shown, "Column D"), middle(shown, "Row 6"), "click", 1)
    wait(lambda: field(frame, "Cell address") == "D6", "D6 is the cursor cell")
    holder = own_clipboard("held")
    holder.send_signal(signal.SIGSTOP)
    try:
        pressed = time.monotonic()
        xdotool("key", "ctrl+shift+v")
        xdotool("key", "Right")
        moved = client.poll(lambda: field(frame, "Cell address") == "E6" or None, 5)
        answered = time.monotonic() - pressed
        check(moved and toast_count(frame, UNREADABLE) == 0, f"the grid answers Right while the read waits, in {answered:.2f} s")
        told = wait(lambda: toast_count(frame, UNREADABLE) > 0, "the read's timeout says the clipboard is unreadable")
        waited = time.monotonic() - pressed
        if told:
            check(waited >= 1.9, f"after the owner's 2 s: {waited:.2f} s")
            keep_screen(shots, "silent-owner")
    finally:
        holder.send_signal(signal.SIGCONT)
        end(holder)


def keep_screen(folder, name):
    """The screen once two shots in a row are alike, kept as NAME.png in the folder."""
    path = os.path.join(folder, name + ".png")
    last = None
    for _ in range(100):
        shot = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True, check=False).stdout
        if shot and shot == last:
            break
        last = shot
        time.sleep(0.1)
    with open(path, "wb") as out:
        out.write(last or b"")
    kept = os.environ.get("ULVO_TEST_SHOTS")
    if kept:
        shutil.copy(path, os.path.join(kept, os.path.basename(path)))


def main(program_path, log, book, data_book, shots):
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")
        shown = wait_for(lambda: (lambda h: h if "Column F" in h and "Row 8" in h else None)(headers(frame)), "the headers are read")
        if not shown:
            return

        # A right click on B3 opens the cells menu where the pointer is; its Insert submenu inserts a
        # column before B, which moves B's width and C's one column on.
        x, y = middle(shown, "Column B"), middle(shown, "Row 3")
        xdotool("mousemove", x, y, "click", 3)
        menu = wait_for(lambda: menu_holding(frame, "Insert"), "a right click on a cell opens the cells menu")
        if not menu:
            return
        left, top, _, _ = box(menu)
        check(abs(left - x) <= 8 and abs(top - y) <= 8, f"at the pointer ({x}, {y}): the menu's corner is at ({left}, {top})")
        check(entries(menu) == [None, "Insert", "Delete", "Clear Contents", None, "Merge Cells", "Split Cells", None, "Format Cells"], f"the cells menu's entries: {entries(menu)}")
        keep_screen(shots, "cells-menu")
        # The menu bar has an Insert of its own.
        click(entry(menu, "Insert"))
        before = wait_for(lambda: entry(frame, "Insert Columns Before"), "Insert opens its submenu")
        if not before:
            return
        click(before)
        wait(lambda: said(log, "ran columns.insert_before"), "the engine inserts the column")
        moved = wait_for(
            lambda: (lambda h: h if h["Column C"][1] == shown["Column B"][1] and h["Column D"][1] == shown["Column C"][1] else None)(headers(frame)),
            "B's width is C's now and C's is D's",
        )
        wait(lambda: not menus(frame), "the pick closes the menu")
        if moved:
            shown = moved

        # A right press on F's header selects column F first and opens the columns menu.
        xdotool("mousemove", middle(shown, "Column F"), shown["Row 1"][0] - 12, "click", 3)
        wait(lambda: said(log, "table: select.column 5 0"), 'the press sends "select.column" "5" "0"')
        menu = wait_for(lambda: menu_holding(frame, "Insert Columns Before"), "and opens the columns menu")
        if menu:
            check(entries(menu) == COLUMNS_MENU, f"its eight entries: {entries(menu)}")
        wait(lambda: field(frame, "Cell address") == "F1:F1048576", "the name box names column F")
        xdotool("key", "Escape")
        wait(lambda: not menus(frame), "Escape closes the menu")

        # B:D by clicks on the headers; a right press on C inside it keeps it.
        strip = shown["Row 1"][0] - 12
        xdotool("mousemove", middle(shown, "Column B"), strip, "click", 1)
        xdotool("mousemove", middle(shown, "Column D"), strip, "keydown", "shift", "click", 1, "keyup", "shift")
        wait(lambda: field(frame, "Cell address") == "B1:D1048576", "B:D is selected")
        asked = count(log, "table: a header menu, column true")
        selected = count(log, "table: select.column")
        xdotool("mousemove", middle(shown, "Column C"), strip, "click", 3)
        menu = wait_for(lambda: menu_holding(frame, "Hide Columns"), "a right press on C inside B:D opens the columns menu")
        check(count(log, "table: a header menu, column true") == asked + 1, "once")
        check(count(log, "table: select.column") == selected, "without selecting C")
        check(field(frame, "Cell address") == "B1:D1048576", "B:D stays selected")
        xdotool("key", "Escape")
        wait(lambda: not menus(frame), "Escape closes it")

        # Cells from the menu bar with the pointer: Hide Columns hides B:D, so A's neighbour is E.
        cells = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Cells"), None)
        if check(cells is not None, "the menu bar has Cells"):
            click(cells)
            hide = wait_for(lambda: entry(frame, "Hide Columns"), "a click on Cells opens its menu")
            if hide:
                click(hide)
            hidden = wait_for(lambda: (lambda h: h if "Column A" in h and "Column B" not in h and "Column D" not in h else None)(headers(frame)), "Cells \u25b8 Hide Columns hides B:D")
            if hidden:
                shown = hidden

        # Cells from the keyboard: on A4, F6 reaches the menu bar, Right to Cells, Down opens it on
        # Insert Rows Above, Return runs it: row 4's height moves to row 5.
        xdotool("mousemove", middle(shown, "Column A"), middle(shown, "Row 4"), "click", 1)
        wait(lambda: field(frame, "Cell address") == "A4", "A4 is the cursor cell")
        check(open_by_keys(frame, "Insert Rows Above"), "F6, Down and Right open Cells")
        xdotool("key", "Return")
        wait(lambda: said(log, "ran rows.insert_above"), "Return inserts a row above")
        inserted = wait_for(lambda: (lambda h: h if h["Row 5"][1] == shown["Row 4"][1] else None)(headers(frame)), "row 4's height is row 5's now")
        if inserted:
            shown = inserted

        # View from the keyboard, then with the pointer: Zoom In, then Actual Size.
        xdotool("mousemove", middle(shown, "Column E"), middle(shown, "Row 9"), "click", 1)
        check(open_by_keys(frame, "Zoom In"), "F6, Down and Right open View")
        xdotool("key", "Return")
        wait(lambda: bar(frame, "office-zoom") in ("110", "125"), "Zoom In zooms in")
        view = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "View"), None)
        if check(view is not None, "the menu bar has View"):
            click(view)
            actual = wait_for(lambda: entry(frame, "Actual Size"), "a click on View opens its menu")
            if actual:
                click(actual)
            wait(lambda: bar(frame, "office-zoom") == "100", "Actual Size zooms back to 100")

        # Data from the menu bar with the pointer: Sort… on A2 opens the dialog over the names
        # around it with the keyboard on its Sort button, and Return sorts them: south, once the
        # second of three, ends them, whether or not the engine took north for a heading.
        xdotool("mousemove", middle(shown, "Column A"), middle(shown, "Row 2"), "click", 1)
        wait(lambda: field(frame, "Cell address") == "A2", "A2 is the cursor cell")
        data = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "Data"), None)
        if check(data is not None, "the menu bar has Data"):
            click(data)
            sort = wait_for(lambda: entry(frame, "Sort\u2026"), "a click on Data opens its menu")
            if sort:
                click(sort)
            if wait(lambda: said(log, "table: sort on A1:A3"), "Sort… asks about A1:A3"):
                time.sleep(0.5)
                keep_screen(shots, "sort-dialog")
                xdotool("key", "Return")
                wait(lambda: said(log, "ran data.sort"), "Return sorts")
                xdotool("mousemove", middle(shown, "Column A"), middle(shown, "Row 3"), "click", 1)
                wait(lambda: field(frame, "Cell address") == "A3" and field(frame, "Cell content") == "south", "A3 reads south")
                keep_screen(shots, "sorted")

        # The whole window with a selection: title, document tabs, menu bar, bars, headers, grid and
        # status bar.
        xdotool("mousemove", middle(shown, "Column E"), middle(shown, "Row 2"), "click", 1)
        xdotool("mousemove", middle(shown, "Column E"), middle(shown, "Row 6"), "keydown", "shift", "click", 1, "keyup", "shift")
        wait(lambda: field(frame, "Cell address") == "E2:E6", "E2:E6 is selected")
        keep_screen(shots, "window-light")

        check_sheet_tabs(frame)
        keep_screen(shots, "sheet-tabs")
        check_data_commands(frame, program_path, log, data_book, shots)
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
