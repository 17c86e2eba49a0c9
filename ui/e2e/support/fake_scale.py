"""A pty-backed MT-SICS scale that speaks only when asked: it prints its port path, then answers
every SI with the current reply. Each line on standard input becomes the reply from then on, as
an item placed on or taken off the platter changes what the scale reads. Each answer is also
printed, as "answered <reply>", so a test can wait until the lane has been told a reading."""
import os
import select
import sys

reply = (sys.argv[1] if len(sys.argv) > 1 else "S S     100.00 g").encode() + b"\r\n"
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
stdin = sys.stdin.fileno()
readers = [master, stdin]
buffer = b""
while True:
    ready, _, _ = select.select(readers, [], [])
    if stdin in ready:
        line = os.read(stdin, 1024)
        if line:
            reply = line.splitlines()[-1] + b"\r\n"
        else:
            readers.remove(stdin)
    if master not in ready:
        continue
    try:
        chunk = os.read(master, 1024)
    except OSError:
        break
    if not chunk:
        break
    buffer += chunk
    while b"\n" in buffer:
        line, buffer = buffer.split(b"\n", 1)
        if line.strip() == b"SI":
            os.write(master, reply)
            sys.stdout.write("answered " + reply.decode().strip() + "\n")
            sys.stdout.flush()
