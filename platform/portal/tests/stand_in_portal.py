#!/usr/bin/env python3
"""A stand-in for the desktop portal's Print and FileChooser interfaces, on a private bus.

Usage: stand_in_portal.py ADDRESS SCENARIO.json OUT_DIR

It owns org.freedesktop.portal.Desktop, answers PreparePrint, Print, OpenFile and SaveFile the way
the scenario says and records every call in OUT_DIR/calls.json (a file given for printing goes
beside it). Scenario keys, all optional:
  prepare, print: {"code": 0, "token": ["u"|"t"|"vu", n] or null, "settings": {...} or null,
                   "page_setup": {...} or null}   (the results of a print request's Response)
  code: the file chooser's Response code (0 chosen, 1 cancelled, 2 other)
  uris: the "uris" of the file chooser's Response (a list of texts), or null for none
  uris_type: "as" (default) or "s", the type the uris are sent as
  hold: true            Responses wait for the control method Release()
  wrong_handle: true    a request answers with a path the caller cannot have predicted
  forge: "broadcast" or "unicast"
                        another connection sends a successful Response on the predicted path
                        before the portal's own (n-copies 5 for printing, /forged.ods chosen)
  vanish: true          the portal leaves the bus instead of answering a file chooser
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
held = []

A4_SETUP = {"Width": 210.0, "Height": 297.0, "Orientation": "portrait"}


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
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, (dbus.UInt32, dbus.UInt64, dbus.Int32, dbus.Byte, int)):
        return int(value)
    return str(value)


def dictionary(values):
    return dbus.Dictionary(
        {k: dbus.Double(v) if isinstance(v, float) else dbus.String(v) for k, v in values.items()}, signature="sv")


def print_results(step):
    out = {}
    token = step.get("token", ["u", 7])
    if token is not None:
        kind, value = token
        out["token"] = {"u": dbus.UInt32(value), "t": dbus.UInt64(value),
                        "vu": dbus.UInt32(value, variant_level=1)}[kind]
    if step.get("settings", {}) is not None:
        out["settings"] = dictionary(step.get("settings", {}))
    if step.get("page_setup", A4_SETUP) is not None:
        out["page-setup"] = dictionary(step.get("page_setup", A4_SETUP))
    return dbus.Dictionary(out, signature="sv")


def chooser_results(uris):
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


def answer(sender, path, code, values, forged):
    def send():
        response(bus, path, code, values)
        return False

    forge = scenario.get("forge")
    if forge:
        # The forgery goes first; the portal's own answer comes once it had time to arrive.
        response(forger, path, 0, forged, sender if forge == "unicast" else None)
        forger.flush()
        GLib.timeout_add(200, send)
    elif scenario.get("hold"):
        held.append(send)
    else:
        GLib.idle_add(send)


def request_path(sender, token):
    return "/org/freedesktop/portal/desktop/request/%s/%s" % (sender.lstrip(":").replace(".", "_"), token)


def handed_back(path):
    if scenario.get("wrong_handle"):
        return dbus.ObjectPath(path + "_elsewhere")
    return dbus.ObjectPath(path)


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Print", in_signature="ssa{sv}a{sv}a{sv}", out_signature="o",
                         sender_keyword="sender")
    def PreparePrint(self, parent, title, settings, page_setup, options, sender=None):
        path = request_path(sender, str(options["handle_token"]))
        record({"method": "PreparePrint", "sender": sender, "parent": parent, "title": title, "path": path,
                "settings": plain(settings), "page_setup": plain(page_setup), "options": plain(options),
                "page_setup_order": [str(k) for k in page_setup.keys()]})
        step = scenario.get("prepare", {})
        answer(sender, path, step.get("code", 0), print_results(step), print_results({"settings": {"n-copies": "5"}}))
        return handed_back(path)

    @dbus.service.method("org.freedesktop.portal.Print", in_signature="ssha{sv}", out_signature="o",
                         sender_keyword="sender")
    def Print(self, parent, title, fd, options, sender=None):
        path = request_path(sender, str(options["handle_token"]))
        number = fd.take()
        link = os.readlink("/proc/self/fd/%d" % number)
        offset = os.lseek(number, 0, os.SEEK_CUR)
        printed = os.path.join(OUT_DIR, "printed-%d.pdf" % len(calls))
        with os.fdopen(number, "rb") as source, open(printed, "wb") as target:
            target.write(source.read())
        record({"method": "Print", "sender": sender, "parent": parent, "title": title, "path": path,
                "options": plain(options), "fd_link": link, "offset": offset, "file": printed})
        step = scenario.get("print", {})
        answer(sender, path, step.get("code", 0), print_results(step), print_results({"settings": {"n-copies": "5"}}))
        # A print request is answered on the path the caller predicted, whatever the scenario says
        # of preparing.
        return dbus.ObjectPath(path)

    def choose(self, method, parent, title, options, sender):
        path = request_path(sender, str(options["handle_token"]))
        record({"method": method, "sender": sender, "parent": parent, "title": title, "path": path,
                "options": plain(options)})
        if scenario.get("vanish"):
            GLib.timeout_add(100, lambda: os._exit(0))
        else:
            answer(sender, path, scenario.get("code", 0), chooser_results(scenario.get("uris", ["file:///chosen/Book.ods"])),
                   chooser_results(["file:///forged.ods"]))
        return handed_back(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.choose("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.choose("SaveFile", parent, title, options, sender)


class Control(dbus.service.Object):
    @dbus.service.method("org.ulvo.TestPortal", in_signature="", out_signature="")
    def Release(self):
        while held:
            held.pop(0)()


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
Control(bus, "/org/ulvo/TestPortal")
print("ready", flush=True)
GLib.MainLoop().run()
