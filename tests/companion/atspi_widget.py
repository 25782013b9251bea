#!/usr/bin/python3
"""Finds the window titled argv[1] over AT-SPI and prints its frame name and the names of the
drawing areas inside it, one per line; with --click, clicks the first drawing area."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def main():
    title = sys.argv[1]
    deadline = time.time() + 30
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            for node in walk(app):
                if node.get_role() == Atspi.Role.FRAME and node.get_name() == title:
                    areas = [n for n in walk(node) if n.get_role() == Atspi.Role.DRAWING_AREA]
                    if not areas:
                        continue
                    print("frame:" + node.get_name())
                    for area in areas:
                        print("area:" + area.get_name())
                    if "--click" in sys.argv:
                        box = area.get_extents(Atspi.CoordType.SCREEN)
                        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")
                    sys.stdout.flush()
                    return 0
        time.sleep(0.2)
    print("not found")
    return 1


sys.exit(main())
