"""Drives a private headless office through the engine's own Python bridge, for what the engine tests
cannot ask of the kit: saving with a password, and loading with document macros allowed.

usage: headless_office.py encrypt <profile-dir> <source> <target> <password>
       headless_office.py load-with-macros <profile-dir> <source>

`encrypt` stores the source as an ODF spreadsheet encrypted with the password. `load-with-macros`
loads the source the way a desktop user who allows every macro would, and prints the text of cell B1
of the first sheet once the load is done.

The office runs on its own profile in the given folder, with its temporary files there too, in its
own process group, and is ended before the script returns, whatever happened.
"""

import os
import signal
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

OFFICE = "/usr/lib/libreoffice/program/soffice"
CONNECT_LIMIT = 60.0
# css.document.MacroExecMode.ALWAYS_EXECUTE_NO_WARN
ALWAYS_EXECUTE_NO_WARN = 4


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


class Office:
    def __init__(self, profile):
        self.pipe = "ulvo-test-%d" % os.getpid()
        # Its temporary files go beside the profile, so even a killed office leaves none behind.
        temporary = os.path.join(profile, "tmp")
        os.makedirs(temporary, exist_ok=True)
        self.process = subprocess.Popen(
            [OFFICE, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=" + url(profile),
             "--accept=pipe,name=%s;urp;" % self.pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, TMPDIR=temporary), start_new_session=True)
        self.desktop = None

    def __enter__(self):
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + CONNECT_LIMIT
        while True:
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("the headless office did not come up")
                time.sleep(0.05)
        self.desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)
        return self

    def __exit__(self, *_):
        try:
            if self.desktop is not None:
                self.desktop.terminate()
        except Exception:
            # The bridge goes down with the office; terminate may not see its own reply.
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        # The launcher may leave the office binary behind: end the whole group.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.process.poll() is None:
            self.process.wait()
        # An office that was killed leaves its pipe's socket behind.
        try:
            os.unlink("/tmp/OSL_PIPE_%d_%s" % (os.getuid(), self.pipe))
        except FileNotFoundError:
            pass

    def load(self, path, *properties):
        document = self.desktop.loadComponentFromURL(url(path), "_blank", 0, tuple(properties))
        if document is None:
            raise RuntimeError("the office did not load %s" % path)
        return document


def encrypt(office, source, target, password):
    document = office.load(source, prop("Hidden", True))
    try:
        document.storeToURL(url(target), (prop("FilterName", "calc8"), prop("Password", password)))
    finally:
        document.close(True)


def load_with_macros(office, source):
    # The load event fires when the document's view comes up; a hidden load never shows one, so
    # the view is made (headless, it draws nowhere).
    document = office.load(source, prop("Hidden", False),
                           prop("MacroExecutionMode", ALWAYS_EXECUTE_NO_WARN))
    try:
        print(document.Sheets.getByIndex(0).getCellByPosition(1, 0).String)
    finally:
        document.close(True)


def main(argv):
    commands = {"encrypt": (encrypt, 3), "load-with-macros": (load_with_macros, 1)}
    if len(argv) < 3 or argv[1] not in commands or len(argv) - 3 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    command, _ = commands[argv[1]]
    with Office(argv[2]) as office:
        command(office, *argv[3:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
