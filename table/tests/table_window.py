"""What the screen reader clients of the spreadsheet program share: its main window's frame, its
log, a click where a node shows, and its end. Imported beside a11y_client, whose path the caller
puts first."""
import subprocess

import a11y_client as client
import pyatspi


def said(log, text):
    """Whether the program's log holds `text` yet."""
    try:
        with open(log, errors="replace") as file:
            return text in file.read()
    except FileNotFoundError:
        return False


def main_frame(pid=None):
    """The program's window; with `pid`, only that process's (an ended run's may still be listed)."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or (pid is not None and app.get_process_id() != pid):
            continue
        for frame in app:
            if frame is not None and frame.getRole() == pyatspi.ROLE_FRAME and "UlvoTable" in (frame.name or ""):
                return frame
    return None


def click(node, button=1):
    """The real pointer's click in the middle of the node, where the screen shows it."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", str(button)], check=False)


def end(program):
    """Asks a program still running to end, and kills it when it has not within the patience."""
    if program.poll() is not None:
        return
    program.terminate()
    try:
        program.wait(timeout=client.PATIENCE)
    except subprocess.TimeoutExpired:
        program.kill()
