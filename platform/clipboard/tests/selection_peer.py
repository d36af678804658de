#!/usr/bin/python3
"""Another program on the CLIPBOARD selection, for the clipboard tests: it offers several targets at
once or misbehaves in ways xclip and xsel never do.

  selection_peer.py own TARGET=FILE... [--silent] [--chunk N] [--stall-after N] [--hint N]
      takes the selection offering each target with the file's bytes; prints "ready"; --silent
      answers no request; --chunk sends data over N bytes in pieces of N; --stall-after stops a
      transfer after that many pieces; --hint announces a transfer in pieces as N bytes.
  selection_peer.py owner
      prints the selection owner's window id.
  selection_peer.py request WINDOW TARGET
      sends a selection request straight to a window; prints "answered", "refused" or "silent".
  selection_peer.py stall-read TARGET
      asks the owner for a target, takes one piece of a transfer in pieces and then nothing more;
      prints "stalled" and waits to be killed.
"""
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


def atom(d, name):
    return d.intern_atom(name)


def next_event(d, deadline):
    while time.monotonic() < deadline:
        if d.pending_events():
            return d.next_event()
        time.sleep(0.005)
    return None


def own(args):
    d = display.Display()
    offers = {}
    silent = False
    chunk = 0
    stall_after = None
    hint = None
    rest = list(args)
    while rest:
        arg = rest.pop(0)
        if arg == "--silent":
            silent = True
        elif arg == "--chunk":
            chunk = int(rest.pop(0))
        elif arg == "--stall-after":
            stall_after = int(rest.pop(0))
        elif arg == "--hint":
            hint = int(rest.pop(0))
        else:
            name, path = arg.rsplit("=", 1)
            with open(path, "rb") as f:
                offers[atom(d, name)] = f.read()
    clipboard = atom(d, "CLIPBOARD")
    targets = atom(d, "TARGETS")
    incr = atom(d, "INCR")
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    window.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    transfers = {}
    while True:
        e = d.next_event()
        if e.type == X.SelectionClear:
            return
        if e.type == X.PropertyNotify and e.state == X.PropertyDelete:
            key = (e.window.id, e.atom)
            if key not in transfers:
                continue
            requestor, target, data, sent, pieces = transfers[key]
            if stall_after is not None and pieces >= stall_after:
                continue
            piece = data[sent:sent + chunk]
            requestor.change_property(e.atom, target, 8, piece)
            d.flush()
            if not piece:
                del transfers[key]
            else:
                transfers[key] = (requestor, target, data, sent + len(piece), pieces + 1)
            continue
        if e.type != X.SelectionRequest or silent:
            continue
        prop = e.property if e.property != X.NONE else e.target
        requestor = e.requestor
        answered = True
        if e.target == targets:
            requestor.change_property(prop, Xatom.ATOM, 32, [targets] + list(offers))
        elif e.target in offers:
            data = offers[e.target]
            if chunk and len(data) > chunk:
                requestor.change_attributes(event_mask=X.PropertyChangeMask)
                requestor.change_property(prop, incr, 32, [len(data) if hint is None else hint])
                transfers[(requestor.id, prop)] = (requestor, e.target, data, 0, 0)
            else:
                requestor.change_property(prop, e.target, 8, data)
        else:
            answered = False
        reply = event.SelectionNotify(time=e.time, requestor=requestor, selection=e.selection, target=e.target,
                                      property=prop if answered else X.NONE)
        requestor.send_event(reply)
        d.flush()


def owner():
    d = display.Display()
    print(d.get_selection_owner(atom(d, "CLIPBOARD")).id, flush=True)


def request(window_id, target):
    d = display.Display()
    mine = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    owner = d.create_resource_object("window", int(window_id))
    prop = atom(d, "ULVO_PEER")
    owner.send_event(event.SelectionRequest(time=X.CurrentTime, owner=owner, requestor=mine,
                                            selection=atom(d, "CLIPBOARD"), target=atom(d, target), property=prop))
    d.flush()
    deadline = time.monotonic() + 2
    while True:
        e = next_event(d, deadline)
        if e is None:
            print("silent", flush=True)
            return
        if e.type == X.SelectionNotify:
            print("refused" if e.property == X.NONE else "answered", flush=True)
            return


def stall_read(target):
    d = display.Display()
    mine = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
    prop = atom(d, "ULVO_PEER")
    mine.convert_selection(atom(d, "CLIPBOARD"), atom(d, target), prop, X.CurrentTime)
    d.flush()
    deadline = time.monotonic() + 5
    while True:
        e = next_event(d, deadline)
        if e is None:
            print("no answer", flush=True)
            return
        if e.type == X.SelectionNotify:
            break
    first = mine.get_full_property(prop, X.AnyPropertyType)
    if first is None or first.property_type != atom(d, "INCR"):
        print("not in pieces", flush=True)
        return
    # Deleting the size asks for the first piece; leaving that piece in place asks for no more.
    mine.delete_property(prop)
    d.flush()
    while True:
        e = next_event(d, deadline)
        if e is None:
            print("no piece", flush=True)
            return
        if e.type == X.PropertyNotify and e.atom == prop and e.state == X.PropertyNewValue:
            break
    print("stalled", flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    verb, args = sys.argv[1], sys.argv[2:]
    if verb == "own":
        own(args)
    elif verb == "owner":
        owner()
    elif verb == "request":
        request(*args)
    elif verb == "stall-read":
        stall_read(*args)
    else:
        sys.exit(2)
