#!/usr/bin/python3
"""A GTK 3 window for screen tests.

kind "form": a large heading, a button, a disabled button, an entry, a password entry, a check box and a label.
kind "plain": a window filled with one colour and no text.
Prints "ready <window id>" once the window is mapped and drawn; "raise" on standard input
brings it to the front, end of input closes it.
"""
import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GLib  # noqa: E402

# Before GTK starts, so the window class is Yelto-fixture.
GLib.set_prgname("yelto-fixture")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401

parser = argparse.ArgumentParser()
parser.add_argument("--title", default="Fixture")
parser.add_argument("--kind", choices=["form", "plain"], default="form")
parser.add_argument("--x", type=int, default=0)
parser.add_argument("--y", type=int, default=0)
parser.add_argument("--width", type=int, default=360)
parser.add_argument("--height", type=int, default=300)
parser.add_argument("--color", default="#d01010")
parser.add_argument("--heading", default="QUARTERLY REPORT")
parser.add_argument("--password", default="s3cret-PW-9")
args = parser.parse_args()

css = Gtk.CssProvider()
css.load_from_data(
    (
        "window.form { background: #ffffff; }"
        "label.heading { font-size: 26px; font-weight: bold; color: #000000; }"
        "window.plain { background: %s; }" % args.color
    ).encode()
)
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)

window = Gtk.Window(title=args.title)
window.get_style_context().add_class(args.kind)
window.set_default_size(args.width, args.height)
window.move(args.x, args.y)
window.connect("destroy", Gtk.main_quit)

if args.kind == "form":
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    box.set_border_width(12)
    heading = Gtk.Label(label=args.heading)
    heading.get_style_context().add_class("heading")
    box.pack_start(heading, False, False, 0)
    box.pack_start(Gtk.Button(label="Press me"), False, False, 0)
    unavailable = Gtk.Button(label="Not now")
    unavailable.set_sensitive(False)
    box.pack_start(unavailable, False, False, 0)
    entry = Gtk.Entry()
    entry.set_text("hello entry")
    box.pack_start(entry, False, False, 0)
    password = Gtk.Entry()
    password.set_visibility(False)
    password.set_text(args.password)
    box.pack_start(password, False, False, 0)
    box.pack_start(Gtk.CheckButton(label="Remember me"), False, False, 0)
    box.pack_start(Gtk.Label(label="Fixture label text"), False, False, 0)
    window.add(box)
else:
    window.add(Gtk.DrawingArea())

def announce(*_):
    clock = window.get_frame_clock()

    def painted(*_):
        clock.disconnect(handler)

        def ready():
            print("ready %d" % window.get_window().get_xid(), flush=True)
            return False

        # Let the first frame reach the server before saying so.
        GLib.timeout_add(150, ready)

    handler = clock.connect("after-paint", painted)
    window.queue_draw()
    return False


window.connect("map-event", announce)


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    if line.strip() == "raise":
        window.present_with_time(GdkX11.x11_get_server_time(window.get_window()))
        GLib.timeout_add(150, lambda: print("raised", flush=True) and False)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
