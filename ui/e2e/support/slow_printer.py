"""A pty-backed printer on a device file that takes its bytes slowly, as one low on paper would:
it prints its device path, then reads at most 2 KiB every quarter of a second, printing
"marked <n>" each time the count of 0xA5 bytes it has read changes. A line "drain" on standard
input makes it read everything at once from then on; the end of standard input ends it."""
import os
import select
import sys

master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
stdin = sys.stdin.fileno()
draining = False
marked = 0
while True:
    ready, _, _ = select.select([stdin], [], [], 0 if draining else 0.25)
    if stdin in ready:
        line = os.read(stdin, 1024)
        if not line:
            break
        draining = draining or b"drain" in line
    if not select.select([master], [], [], 0.05)[0]:
        continue
    got = os.read(master, 1 << 16 if draining else 2048)
    if got.count(0xA5):
        marked += got.count(0xA5)
        print(f"marked {marked}", flush=True)
