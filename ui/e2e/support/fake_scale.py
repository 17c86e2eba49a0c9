"""A pty-backed MT-SICS scale: prints its port path, then answers every SI with a fixed reply."""
import os
import sys

reply = (sys.argv[1] if len(sys.argv) > 1 else "S S     100.00 g").encode() + b"\r\n"
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
buffer = b""
while True:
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
