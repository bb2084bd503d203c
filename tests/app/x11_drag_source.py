#!/usr/bin/python3
"""A native X11 drag source, as a Linux file manager would be one.

Usage: x11_drag_source.py TITLE X Y URI...

Opens a small GTK 3 window titled TITLE at (X, Y) whose body can be dragged;
the drag offers the URIs as text/uri-list only. Exits when the drag ends.
"""
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    title, x, y, uris = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
    window = Gtk.Window(title=title)
    window.set_default_size(200, 150)
    window.move(x, y)
    body = Gtk.EventBox()
    body.add(Gtk.Label(label='drag me'))
    window.add(body)
    body.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
    body.connect('drag-data-get', lambda widget, context, data, info, time: data.set_uris(uris))
    body.connect('drag-end', lambda *unused: Gtk.main_quit())
    window.connect('destroy', Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == '__main__':
    main()
