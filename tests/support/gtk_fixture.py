#!/usr/bin/python3
"""A GTK 3 window for screen tests.

kind "form": a large heading, a button, a disabled button, an entry, a password entry, a check box and a label.
kind "plain": a window filled with one colour and no text.
With --count N, N such windows in one process, titled "TITLE 1" to "TITLE N" and cascaded.
Prints "ready <window id> ..." once every window is mapped and drawn; "raise" on standard
input brings the first to the front, end of input closes them all.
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
parser.add_argument("--count", type=int, default=1)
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

def make_window(title, x, y):
    window = Gtk.Window(title=title)
    window.get_style_context().add_class(args.kind)
    window.set_default_size(args.width, args.height)
    window.move(x, y)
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
    window.connect("map-event", announce)
    return window


painted_windows = set()


def announce(window, *_):
    clock = window.get_frame_clock()

    def painted(*_):
        clock.disconnect(handler)
        painted_windows.add(window)
        if len(painted_windows) < len(windows):
            return

        def ready():
            ids = " ".join(str(w.get_window().get_xid()) for w in windows)
            print("ready " + ids, flush=True)
            return False

        # Let the first frames reach the server before saying so.
        GLib.timeout_add(150, ready)

    handler = clock.connect("after-paint", painted)
    window.queue_draw()
    return False


if args.count == 1:
    windows = [make_window(args.title, args.x, args.y)]
else:
    windows = [make_window("%s %d" % (args.title, i + 1), args.x + 8 * i, args.y + 6 * i) for i in range(args.count)]
window = windows[0]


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
for w in windows:
    w.show_all()
Gtk.main()
