#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens a screen cast of the compositor's primary monitor through GNOME's own screen-cast API
# (the cursor as metadata, as the portal asks for it), runs the given command with every "{node}"
# replaced by the stream's PipeWire node, and ends the cast when the command ends.
# usage: mutter-cast.py COMMAND ARGS...   (needs python3-gi and the session bus of that compositor)
import subprocess, sys, time
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
name = 'org.gnome.Mutter.ScreenCast'


def call(path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None, 0, 10000, None)


session = call('/org/gnome/Mutter/ScreenCast', name, 'CreateSession', GLib.Variant('(a{sv})', ({},)), '(o)')[0]
stream = call(session, name + '.Session', 'RecordMonitor',
              GLib.Variant('(sa{sv})', ('', {'cursor-mode': GLib.Variant('u', 2)})), '(o)')[0]
node = []
bus.signal_subscribe(name, name + '.Stream', 'PipeWireStreamAdded', stream, None, 0, lambda *a: node.append(a[5][0]))
call(session, name + '.Session', 'Start', None, None)
context = GLib.MainContext.default()
deadline = time.time() + 10
while not node and time.time() < deadline:
    context.iteration(False)
    time.sleep(0.02)
if not node:
    sys.exit('the compositor announced no PipeWire stream')
status = subprocess.call([a.replace('{node}', str(node[0])) for a in sys.argv[1:]])
call(session, name + '.Session', 'Stop', None, None)
sys.exit(status)
