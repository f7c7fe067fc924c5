#!/usr/bin/env python3
"""A small window at X Y whose button drags the given addresses as text/uri-list,
the way a file manager drags files. Prints "ready" once it is on screen.

Usage: drag_source.py X Y URI...
"""
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]

win = Gtk.Window(title='vesk-drag-source')
win.set_decorated(False)
win.set_default_size(140, 60)
win.move(x, y)
button = Gtk.Button(label='drag')
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)],
                       Gdk.DragAction.COPY)
button.connect('drag-data-get', lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
win.add(button)
win.connect('destroy', Gtk.main_quit)
win.connect('map-event', lambda *_: GLib.idle_add(lambda: print('ready', flush=True)) and False)
win.show_all()
Gtk.main()
