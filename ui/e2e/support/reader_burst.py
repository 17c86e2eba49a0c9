#!/usr/bin/env python3
"""A keyboard-wedge reader's burst on the X display of $DISPLAY: each character of the code as a
key press and release (Shift held around each capital and ":"), then Return, all handed to the server in
one write, as a reader's keys arrive together: a loaded machine cannot pull them apart into typing.
Each AFTER:MS stalls the sender after that many characters for that many milliseconds, as a busy
machine's sender stalls: the keys before it are written and the rest come that much later (0:MS
holds the whole burst back, as a person reaching for the reader after typing).

Usage: reader_burst.py CODE [AFTER:MS ...]
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

KEYSYM_NAMES = {"-": "minus", ":": "colon", " ": "space"}
# Characters typed with Shift on the key that bears them, besides the capitals.
SHIFTED = {":"}


def main() -> None:
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    stalls = dict((int(a), int(ms)) for a, ms in (arg.split(":") for arg in sys.argv[2:]))
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")

    def keycode(name: str) -> int:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
        if code == 0:
            sys.exit(f"no key for {name!r} on this display")
        return code

    def tap(code: int) -> None:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)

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
