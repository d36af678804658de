#!/usr/bin/env python3
"""A stand-in for the desktop portal's FileChooser interface, on a private bus.

Usage: stand_in_chooser.py ADDRESS SCENARIO.json OUT_DIR

It owns org.freedesktop.portal.Desktop, answers OpenFile and SaveFile the way the scenario says and
records every call in OUT_DIR/calls.json. Scenario keys, all optional:
  code: the Response's code (0 chosen, 1 cancelled, 2 other)
  uris: the "uris" of the Response (a list of texts), or null for none
  uris_type: "as" (default) or "s", the type the uris are sent as
  wrong_handle: true    the call answers with a request path the caller cannot have predicted
  forge: "broadcast" or "unicast"
                        another connection sends a Response choosing /forged.ods on the predicted
                        path before the portal's own
  vanish: true          the portal leaves the bus instead of answering
"""

import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ADDRESS, SCENARIO, OUT_DIR = sys.argv[1:4]
with open(SCENARIO) as f:
    scenario = json.load(f)

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(ADDRESS)
forger = dbus.bus.BusConnection(ADDRESS)
calls = []


def record(entry):
    calls.append(entry)
    path = os.path.join(OUT_DIR, "calls.json")
    with open(path + ".new", "w") as f:
        json.dump(calls, f)
    os.rename(path + ".new", path)


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, dbus.Array)):
        if isinstance(value, dbus.Array) and value.signature == "y":
            return [int(v) for v in value]
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.UInt64, dbus.Int32, dbus.Byte, int)):
        return int(value)
    return str(value)


def results(uris):
    out = {}
    if uris is not None:
        if scenario.get("uris_type") == "s":
            out["uris"] = dbus.String(uris[0])
        else:
            out["uris"] = dbus.Array(uris, signature="s")
    return dbus.Dictionary(out, signature="sv")


def response(connection, path, code, values, destination=None):
    message = dbus.lowlevel.SignalMessage(path, "org.freedesktop.portal.Request", "Response")
    if destination:
        message.set_destination(destination)
    message.append(dbus.UInt32(code), values, signature="ua{sv}")
    connection.send_message(message)


def answer(sender, path):
    def send():
        response(bus, path, scenario.get("code", 0), results(scenario.get("uris", ["file:///chosen/Book.ods"])))
        return False

    forge = scenario.get("forge")
    if scenario.get("vanish"):
        GLib.timeout_add(100, lambda: os._exit(0))
    elif forge:
        response(forger, path, 0, results(["file:///forged.ods"]), sender if forge == "unicast" else None)
        forger.flush()
        GLib.timeout_add(200, send)
    else:
        GLib.idle_add(send)


def request_path(sender, token):
    return "/org/freedesktop/portal/desktop/request/%s/%s" % (sender.lstrip(":").replace(".", "_"), token)


class Chooser(dbus.service.Object):
    def handle(self, method, parent, title, options, sender):
        token = str(options["handle_token"])
        path = request_path(sender, token)
        record({"method": method, "sender": sender, "parent": parent, "title": title, "path": path,
                "options": plain(options)})
        answer(sender, path)
        if scenario.get("wrong_handle"):
            return dbus.ObjectPath(path + "_elsewhere")
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.handle("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.handle("SaveFile", parent, title, options, sender)


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Chooser(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
