#!/usr/bin/env python3
"""A stand-in for the desktop portal's Settings interface, on a private bus.

Usage: stand_in_settings.py ADDRESS SCHEME [MODE [DELAY_MS]]

It owns org.freedesktop.portal.Desktop and answers for "org.freedesktop.appearance"
"color-scheme" with SCHEME. MODE "new" (default) offers ReadOne and Read, "old" only Read (whose
answer is a variant inside a variant, as the portal of Debian 12 gives it). DELAY_MS holds every
answer back that long. Prints "ready" once it owns the name. Lines on standard input:
  set N        the portal's own connection announces N through SettingChanged
  forge N      another connection of the bus sends the same signal
  other N      the portal announces N under another key
Each command prints "done" once the signal is sent.
"""

import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ADDRESS, SCHEME = sys.argv[1], int(sys.argv[2])
MODE = sys.argv[3] if len(sys.argv) > 3 else "new"
DELAY = int(sys.argv[4]) if len(sys.argv) > 4 else 0

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(ADDRESS)
forger = dbus.bus.BusConnection(ADDRESS)
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
state = {"scheme": SCHEME}


def later(reply, value):
    if DELAY:
        GLib.timeout_add(DELAY, lambda: (reply(value), False)[1])
    else:
        reply(value)


class Settings(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Read(self, namespace, key, reply, error):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            error(dbus.DBusException("not found", name="org.freedesktop.portal.Error.NotFound"))
            return
        later(reply, dbus.UInt32(state["scheme"], variant_level=1) if MODE == "old" else dbus.UInt32(state["scheme"]))


class NewSettings(Settings):
    @dbus.service.method(IFACE, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def ReadOne(self, namespace, key, reply, error):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            error(dbus.DBusException("not found", name="org.freedesktop.portal.Error.NotFound"))
            return
        later(reply, dbus.UInt32(state["scheme"]))


def announce(connection, key, value):
    message = dbus.lowlevel.SignalMessage(PATH, IFACE, "SettingChanged")
    message.append("org.freedesktop.appearance", key, dbus.UInt32(value, variant_level=1), signature="ssv")
    connection.send_message(message)
    connection.flush()


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    verb, value = line.split()
    if verb == "set":
        state["scheme"] = int(value)
        announce(bus, "color-scheme", int(value))
    elif verb == "forge":
        announce(forger, "color-scheme", int(value))
    elif verb == "other":
        announce(bus, "contrast", int(value))
    print("done", flush=True)
    return True


# Both kept: the name is given up when its object goes.
exported = (NewSettings if MODE == "new" else Settings)(bus, PATH)
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
loop = GLib.MainLoop()
print("ready", flush=True)
loop.run()
