#!/usr/bin/env python3
"""A keyboard-wedge reader's burst of CODE and Return on the X display of $DISPLAY, each key
pressed and let go GAP milliseconds after the one before (as `xdotool type --delay GAP`), with a
click at X,Y AFTER milliseconds after the burst began: a cashier who taps the screen while the
reader sends.

Usage: burst_and_click.py CODE X Y AFTER GAP
"""
import sys
import time

sys.dont_write_bytecode = True  # nothing left beside the tests
from xtest_input import keycode, open_display, tap, x11, xtst


def main() -> None:
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    code, x, y, after, gap = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    display = open_display()
    keys = [keycode(display, ch) for ch in code] + [keycode(display, "Return")]
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)
    start = time.monotonic()
    clicked = False
    for key in keys:
        if not clicked and (time.monotonic() - start) * 1000 >= after:
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
            clicked = True
        tap(display, key)
        x11.XSync(display, 0)
        time.sleep(gap / 1000)
    x11.XCloseDisplay(display)


main()
