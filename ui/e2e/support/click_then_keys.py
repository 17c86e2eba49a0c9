#!/usr/bin/env python3
"""A click at X,Y on the X display of $DISPLAY, then, GAP milliseconds after it, the keys of TEXT
(digits and letters), each pressed and let go 20 ms apart: a person who clicks a field and types
at once. TEXT may instead name one key ("F3", "Return", "Tab"). The click is handed to the server
before the keys, so the server stamps it first.

Usage: click_then_keys.py X Y GAP TEXT
"""
import sys
import time

sys.dont_write_bytecode = True  # nothing left beside the tests
from xtest_input import keycode, open_display, tap, x11, xtst


def main() -> None:
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    x, y, gap, text = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    display = open_display()
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XSync(display, 0)
    time.sleep(gap / 1000)
    named = len(text) > 1 and x11.XStringToKeysym(text.encode()) != 0
    for ch in [text] if named else text:
        tap(display, keycode(display, ch))
        x11.XSync(display, 0)
        time.sleep(0.02)
    x11.XCloseDisplay(display)


main()
