#!/usr/bin/env python3
"""The window's shell as it shows on screen, read from a screenshot where the screen reader places
its parts: the title bar above the menu bar, the menu bar's "UlvoTable" and "File" titles, the page
(its column header over the grid) and the status bar, each in Light and Dark, then in Chinese
(LANG=zh_CN.UTF-8) with the menu's titles from the zh-CN catalog.

Run inside dbus-run-session on an X display with a window manager:
    shell_header.py <program> <log> <screenshot folder>
A probe passes when its part of the screen has the appearance's ground (light or dark) and text
drawn on it in the contrasting colour. Prints "ok <what>" or "FAIL <what>" per check; exits 1 when
any check failed. The screenshots are kept in the folder, and copied to ULVO_TEST_SHOTS when that
names one.
"""
import os
import subprocess
import sys

# The shared client is imported from the source tree, which gets no compiled copies.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "window", "tests"))
import a11y_client as client  # noqa: E402
import pyatspi  # noqa: E402

from a11y_client import by_role, check, named, wait, wait_for  # noqa: E402
from grid_menus import count, keep_screen  # noqa: E402
from table_window import end, main_frame  # noqa: E402

# A pixel is ink when its level differs from the ground's by more than this (of 255).
CONTRAST = 60


class Shot:
    """The whole screen as rows of RGB bytes (the server's own root window, read as PPM)."""

    def __init__(self, data):
        # P6, width, height, maximum, then the pixels; the header's fields are separated by whitespace.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def ink(self, box):
        """The ground (the most common grey level) inside the box (x, y, width, height), clipped to
        the screen, and each pixel that stands out from it as (level, (x, y)) from the box's corner."""
        left, top = max(0, box[0]), max(0, box[1])
        right, bottom = min(self.width, box[0] + box[2]), min(self.height, box[1] + box[3])
        levels = {}
        for row in range(top, bottom):
            base = row * self.width * 3
            for column in range(left, right):
                r, g, b = self.pixels[base + column * 3:base + column * 3 + 3]
                levels[(column - left, row - top)] = (r * 299 + g * 587 + b * 114) // 1000
        if not levels:
            return None, []
        counts = {}
        for level in levels.values():
            counts[level] = counts.get(level, 0) + 1
        ground = max(counts, key=counts.get)
        return ground, [(level, place) for place, level in levels.items() if abs(level - ground) > CONTRAST]


def screenshot():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=False).stdout
    return Shot(data) if data.startswith(b"P6") else None


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def probe(shot, box, dark, what, least=12):
    """The part's ground suits the appearance and holds at least `least` pixels of text in the
    contrasting colour (darker on Light, lighter on Dark); the ink's places for comparisons."""
    ground, ink = shot.ink(box)
    if ground is None:
        check(False, f"{what}: the screenshot holds {box}")
        return []
    check(ground < 80 if dark else ground > 180, f"{what}: its ground is {'dark' if dark else 'light'} ({ground})")
    text = [place for level, place in ink if (level > ground) == dark]
    check(len(text) >= least, f"{what}: text shows on it ({len(text)} pixels of ink at {box})")
    return text


def run(program_path, log, shots, name, dark, env, titles):
    """One launch on a new document: the probes, with the menu bar's first two titles read as
    `titles`; the ink of the File title's place for a comparison between runs."""
    env = {key: value for key, value in env.items() if value is not None}
    first_tiles = count(log, "lok: first tile drawn")
    program = subprocess.Popen([program_path], stdout=subprocess.DEVNULL, env=env)
    try:
        frame = wait_for(lambda: main_frame(program.pid), f"{name}: the window is in the tree")
        if frame is None:
            return None
        wait(lambda: count(log, "lok: first tile drawn") > first_tiles, f"{name}: the document is on screen")
        bar = wait_for(lambda: by_role(frame, pyatspi.ROLE_MENU_BAR), f"{name}: the menu bar is in the tree")
        if not bar:
            return None
        items = [node for node in by_role(bar[0], pyatspi.ROLE_MENU_ITEM)]
        check([node.name for node in items[:2]] == titles, f"{name}: the bar's first titles read {titles}: {[node.name for node in items[:2]]}")
        statuses = by_role(frame, pyatspi.ROLE_STATUS_BAR)
        column = named(frame, "Column A" if titles[1] == "File" else "\u7b2c A \u5217", pyatspi.ROLE_TABLE_COLUMN_HEADER)
        keep_screen(shots, f"shell-{name}")
        shot = screenshot()
        if not check(shot is not None, f"{name}: the screen is read"):
            return None
        window = extents(frame)
        bar_box = extents(bar[0])
        # The title bar is the band between the window's top and the menu bar: its middle third,
        # where the document's name is drawn.
        check(bar_box[1] - window[1] >= 24, f"{name}: a title bar stands above the menu bar ({bar_box[1] - window[1]} px)")
        probe(shot, (window[0] + window[2] // 3, window[1], window[2] // 3, bar_box[1] - window[1]), dark, f"{name}: the title bar")
        inks = [probe(shot, extents(node), dark, f"{name}: the menu title {node.name!r}") for node in items[:2]]
        if check(column is not None, f"{name}: the page's first column header is in the tree"):
            # The page's own drawing, its column header; the engine paints the cells below it
            # light in either appearance.
            probe(shot, extents(column), dark, f"{name}: the page's header of column A", least=8)
        if check(len(statuses) > 0, f"{name}: the status bar is in the tree"):
            probe(shot, extents(statuses[0]), dark, f"{name}: the status bar ({statuses[0].name!r})")
        return inks[1] if len(inks) > 1 else None
    finally:
        end(program)


def main(program_path, log, shots):
    base = dict(os.environ)
    for key in ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "ULVO_LOCALE", "ULVO_APPEARANCE"):
        base.pop(key, None)
    english = ["UlvoTable", "File"]
    light = run(program_path, log, shots, "light", False, dict(base, LANG="C.UTF-8", ULVO_APPEARANCE="light"), english)
    run(program_path, log, shots, "dark", True, dict(base, LANG="C.UTF-8", ULVO_APPEARANCE="dark"), english)
    chinese = run(program_path, log, shots, "zh-CN", False, dict(base, LANG="zh_CN.UTF-8", ULVO_APPEARANCE="light"), ["UlvoTable", "\u6587\u4ef6"])
    with open(log, errors="replace") as file:
        check("i18n: locale zh-CN -> zh-CN" in file.read(), "the Chinese run chose zh-CN")
    if light is not None and chinese is not None:
        check(set(light) != set(chinese), "the File title is drawn in other letters in Chinese")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    sys.exit(1 if client.failures else 0)
