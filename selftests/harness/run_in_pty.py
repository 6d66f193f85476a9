#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal COLUMNS wide and copies what it writes there to stdout.

Usage: run_in_pty.py COLUMNS COMMAND [ARG...]. The terminal is raw, so the bytes are the
program's own (no line feed turned into CR LF). Exits with the command's exit status.
"""
import fcntl
import os
import struct
import subprocess
import sys
import termios
import tty


def main() -> int:
    columns = int(sys.argv[1])
    controller, terminal = os.openpty()
    tty.setraw(terminal)
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    child = subprocess.Popen(sys.argv[2:], stdin=terminal, stdout=terminal, stderr=terminal,
                             start_new_session=True)
    os.close(terminal)
    output = bytearray()
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO once the last writer has closed the terminal
            break
        if not chunk:
            break
        output += chunk
    sys.stdout.buffer.write(output)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
