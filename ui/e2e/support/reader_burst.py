#!/usr/bin/env python3
"""A keyboard-wedge reader's burst on the X display of $DISPLAY: each character of the code as a
key press and release (Shift held around each capital and ":"), then Return, all handed to the server in
one write, as a reader's keys arrive together: a loaded machine cannot pull them apart into typing.
Each AFTER:MS stalls the sender after that many characters for that many milliseconds, as a busy
machine's sender stalls: the keys before it are written and the rest come that much later (0:MS
holds the whole burst back, as a person reaching for the reader after typing).

Usage: reader_burst.py CODE [AFTER:MS ...]
"""
import sys
import time

sys.dont_write_bytecode = True  # nothing left beside the tests
from xtest_input import keycode as keycode_on, open_display, tap as tap_on, x11, xtst

KEYSYM_NAMES = {"-": "minus", ":": "colon", " ": "space"}
# Characters typed with Shift on the key that bears them, besides the capitals.
SHIFTED = {":"}


def main() -> None:
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    stalls = dict((int(a), int(ms)) for a, ms in (arg.split(":") for arg in sys.argv[2:]))
    display = open_display()

    def keycode(name: str) -> int:
        return keycode_on(display, name)

    def tap(code: int) -> None:
        tap_on(display, code)

    def stall(at: int) -> None:
        if at in stalls:
            x11.XFlush(display)
            time.sleep(stalls[at] / 1000)

    shift = keycode("Shift_L")
    for i, ch in enumerate(sys.argv[1]):
        stall(i)
        key = keycode(KEYSYM_NAMES.get(ch, ch))
        shifted = ch.isupper() or ch in SHIFTED
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        tap(key)
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
    stall(len(sys.argv[1]))
    tap(keycode("Return"))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


main()
