#!/usr/bin/env python3
"""Page Setup, a PDF export and a print of the real program, driven with the real pointer and keys
and read back as a screen reader reads them; the save panel and the print dialog are the desktop's
own (xdg-desktop-portal with its GTK back end).

Run inside dbus-run-session on an X display with a window manager, XDG_CURRENT_DESKTOP naming a
desktop whose portal is the GTK one, in a folder of its own: the print dialog's Print to File
writes output.pdf into the session's working folder.
    page_output.py <program> <log> <book> <export folder> <screenshot folder>
Prints "ok <what>" or "FAIL <what>" per check; exits 1 when any check failed. The screenshots are
kept in the folder, and copied to ULVO_TEST_SHOTS when that names one.
"""
import os
import re
import subprocess
import sys
import time

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import check, descendants, named, wait, wait_for  # noqa: E402
from grid_menus import entry, keep_screen, xdotool  # noqa: E402
from table_window import click, end, main_frame, said  # noqa: E402


def dialog(frame, title):
    return named(frame, title, pyatspi.ROLE_DIALOG)


def at_rest(frame, title):
    """The dialog once it stands still: it grows into place, and a click during that lands beside
    where the screen reader says its controls are."""
    last = None
    for _ in range(100):
        shown = dialog(frame, title)
        if shown is None:
            return None
        extents = shown.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        now = (extents.x, extents.y, extents.width, extents.height)
        if now == last:
            return shown
        last = now
        time.sleep(0.1)
    return None


def segment(frame, name):
    return named(frame, name, pyatspi.ROLE_RADIO_BUTTON)


def checked(node):
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


def field(frame, name):
    """The text of the entry the screen reader names `name`."""
    node = named(frame, name, pyatspi.ROLE_ENTRY)
    if node is None:
        return None
    text = node.queryText()
    return text.getText(0, text.characterCount)


def menu_pick(frame, title, row):
    """`title` in the menu bar, then its `row`, both by the pointer."""
    opened = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == title), None)
    if not check(opened is not None, f"the menu bar offers {title}"):
        return False
    click(opened)
    picked = wait_for(lambda: entry(frame, row), f"{title} lists {row}")
    if not picked:
        return False
    click(picked)
    return True


def open_page_setup(frame):
    if not menu_pick(frame, "Page", "Page Setup\u2026"):
        return None
    return wait_for(lambda: at_rest(frame, "Page Setup"), "Page \u25b8 Page Setup\u2026 shows the dialog")


def panel_window():
    """The desktop's save panel, once it is on the screen."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Save File$"], capture_output=True, text=True, check=False).stdout.split()
    return found[0] if found else None


def bind_key(keysym):
    """Gives `keysym` a key of its own in the server's keymap. xdotool types a character the keymap
    lacks by binding it to a spare key for the moment of the press: a client that reads the press
    after the binding is undone (a busy machine) sees a key without a character, and the panel would
    save the name without it."""
    display = os.environ["DISPLAY"]
    keymap = subprocess.run(["xkbcomp", "-xkb", display, "-"], capture_output=True, text=True, check=True).stdout
    codes = re.search(r"xkb_keycodes[^{]*\{(.*?)\n\};", keymap, re.S).group(1)
    symbols = re.search(r"xkb_symbols[^{]*\{(.*?)\n\};", keymap, re.S)
    bound = set(re.findall(r"key\s+(<\w+>)", symbols.group(1)))
    spare = next(name for name in re.findall(r"^\s*(<\w+>)\s*=\s*\d+;", codes, re.M) if name not in bound)
    keymap = keymap[: symbols.end(1)] + f"\n    key {spare} {{ [ {keysym} ] }};" + keymap[symbols.end(1):]
    subprocess.run(["xkbcomp", "-w", "0", "-", display], input=keymap, text=True, capture_output=True, check=True)


def panel_name():
    """The text of the save panel's field that has the keyboard."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "xdg-desktop-portal-gtk":
            for node in descendants(app):
                if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and node.getState().contains(pyatspi.STATE_FOCUSED):
                    text = node.queryText()
                    return text.getText(0, text.characterCount)
    return None


def print_dialog(name, role):
    """The node of the desktop's print dialog (the portal's GTK back end) with the name and role."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "xdg-desktop-portal-gtk":
            found = named(app, name, role)
            if found is not None and found.getState().contains(pyatspi.STATE_SHOWING):
                return found
    return None


def sensitive(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SENSITIVE)


def pdf_whole(path):
    return os.path.exists(path) and subprocess.run(["pdfinfo", path], capture_output=True, check=False).returncode == 0


def main(program_path, log, book, folder, shots):
    bind_key("eacute")
    program = subprocess.Popen([program_path, book], stdout=subprocess.DEVNULL)
    try:
        frame = wait_for(main_frame, "the window is in the tree")
        if frame is None:
            return
        wait(lambda: said(log, "lok: first tile drawn"), "the document is on screen")

        # The sheet's own settings first: portrait at 100 percent, no print area.
        shown = open_page_setup(frame)
        if not shown:
            return
        check(checked(segment(frame, "Portrait")) and checked(segment(frame, "Percent")), "it opens portrait, scaled by percent")
        keep_screen(shots, "page-setup")
        click(segment(frame, "Landscape"))
        wait(lambda: checked(segment(frame, "Landscape")), "Landscape is chosen")
        click(segment(frame, "Pages in all"))
        wait(lambda: checked(segment(frame, "Pages in all")), "Pages in all is chosen")
        click(named(frame, "Print area", pyatspi.ROLE_ENTRY))
        xdotool("type", "--delay", "40", "A1:B2")
        wait(lambda: field(frame, "Print area") == "A1:B2", "the print area is typed")
        click(named(frame, "Apply", pyatspi.ROLE_PUSH_BUTTON))
        wait(lambda: dialog(frame, "Page Setup") is None, "Apply closes the dialog")
        wait(lambda: said(log, "runs print.area") and said(log, "runs page.setup"), "Apply sends the print area and then the page settings")

        # Read back: the dialog opens from what the engine now holds.
        shown = open_page_setup(frame)
        if shown:
            check(checked(segment(frame, "Landscape")), "the sheet reads back landscape")
            check(checked(segment(frame, "Pages in all")), "and scaled to a page count")
            check(field(frame, "Print area") == "$A$1:$B$2", f"and prints A1:B2: {field(frame, 'Print area')!r}")
            keep_screen(shots, "page-setup-read-back")
            xdotool("key", "Escape")
            wait(lambda: dialog(frame, "Page Setup") is None, "Escape closes it")

        # File ▸ Export…, PDF, Export…, then the desktop's save panel.
        if not menu_pick(frame, "File", "Export\u2026"):
            return
        wait_for(lambda: at_rest(frame, "Export"), "File \u25b8 Export\u2026 shows the export dialog")
        check(checked(segment(frame, "PDF")), "PDF is chosen")
        click(named(frame, "Export\u2026", pyatspi.ROLE_PUSH_BUTTON))
        window = wait_for(panel_window, "the desktop's save panel shows")
        if not window:
            return
        target = os.path.join(folder, "three pages é.pdf")
        xdotool("windowactivate", "--sync", window)
        # The name field has the keyboard, the suggested name selected: a whole path replaces it.
        if not wait_for(panel_name, "the save panel's name field has the keyboard"):
            return
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", target)
        if not wait(lambda: panel_name() == target, "the name field holds the typed path"):
            return
        keep_screen(shots, "save-panel")
        xdotool("key", "Return")
        wait(lambda: os.path.exists(target), "the export writes the chosen file")
        wait(lambda: named(frame, "Exported three pages \u00e9.pdf") is not None, 'the "Exported" notice shows')
        keep_screen(shots, "exported")
        info = subprocess.run(["pdfinfo", target], capture_output=True, text=True, check=False)
        check(info.returncode == 0, f"the file passes pdfinfo: {info.stderr.strip()}")
        fields = dict(line.split(":", 1) for line in info.stdout.splitlines() if ":" in line)
        check(fields.get("Pages", "").strip() == "1", f"one page in all, as set: {fields.get('Pages')}")
        size = fields.get("Page size", "").split()
        check(len(size) >= 3 and float(size[0]) > float(size[2]), f"a landscape page: {fields.get('Page size')}")

        # File ▸ Print…, then the desktop's print dialog: Print to File, Print.
        printed = os.path.join(os.getcwd(), "output.pdf")
        if not menu_pick(frame, "File", "Print\u2026"):
            return
        to_file = wait_for(lambda: print_dialog("Print to File", pyatspi.ROLE_TABLE_CELL), "File \u25b8 Print\u2026 shows the desktop's print dialog")
        if not to_file:
            return
        click(to_file)
        button = wait_for(lambda: (lambda node: node if sensitive(node) else None)(print_dialog("Print", pyatspi.ROLE_PUSH_BUTTON)),
                          "Print to File chosen, Print takes a click")
        if not button:
            return
        keep_screen(shots, "print-dialog")
        click(button)
        wait(lambda: said(log, "office: print done, printed true"), "the desktop took the print")
        if wait(lambda: pdf_whole(printed), "Print to File writes its file"):
            checked_pdf = subprocess.run(["qpdf", "--check", printed], capture_output=True, text=True, check=False)
            check(checked_pdf.returncode == 0, f"the printed file passes qpdf --check: {checked_pdf.stdout.strip()}")
            text = subprocess.run(["pdftotext", printed, "-"], capture_output=True, text=True, check=False).stdout
            check("x;y" in text and "d\u00e9j\u00e0" not in text, f"it prints the print area A1:B2: {text!r}")
        work = os.path.join(os.path.dirname(log), "work")
        copies = [name for _, _, names in os.walk(work) for name in names if name.startswith("print-")]
        check(not copies, f"no print copy stays in the work folder: {copies}")
    finally:
        end(program)
    sys.exit(1 if client.failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    # Past main too: a return of main after a failed check skips the verdict at its end.
    sys.exit(1 if client.failures else 0)
