"""Holds the lane database's write lock from a second process, as a backup tool or a second copy
of the program would, until its standard input closes.

In WAL mode SQLite's writers take a POSIX lock on byte 120 of the -shm file (the WAL write lock);
while another process holds it, the host's writes wait out their busy timeout and fail with
"database is locked".
"""
import fcntl
import os
import sys

WAL_WRITE_LOCK = 120

fd = os.open(sys.argv[1] + "-shm", os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, WAL_WRITE_LOCK)
print("locked", flush=True)
sys.stdin.read()
