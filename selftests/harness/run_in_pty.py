#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal COLUMNS wide and copies what it writes there to stdout.

Usage: run_in_pty.py [--interrupt-after SECONDS] COLUMNS COMMAND [ARG...]. The terminal is raw,
so the bytes are the program's own (no line feed turned into CR LF). With --interrupt-after, the
command gets SIGINT after that many seconds, as from Ctrl-C. Exits with the command's exit status.
"""
import fcntl
import os
import selectors
import signal
import struct
import subprocess
import sys
import termios
import time
import tty


def main() -> int:
    args = sys.argv[1:]
    interrupt_at = None
    if args[0] == "--interrupt-after":
        interrupt_at = time.monotonic() + float(args[1])
        args = args[2:]
    columns = int(args[0])
    controller, terminal = os.openpty()
    tty.setraw(terminal)
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    child = subprocess.Popen(args[1:], stdin=terminal, stdout=terminal, stderr=terminal,
                             start_new_session=True)
    os.close(terminal)
    output = bytearray()
    selector = selectors.DefaultSelector()
    selector.register(controller, selectors.EVENT_READ)
    while True:
        timeout = None
        if interrupt_at is not None:
            timeout = max(0.0, interrupt_at - time.monotonic())
        if not selector.select(timeout):
            os.kill(child.pid, signal.SIGINT)
            interrupt_at = None
            continue
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO once the last writer has closed the terminal
            break
        if not chunk:
            break
        output += chunk
    sys.stdout.buffer.write(output)
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
