#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal COLUMNS wide and copies what it writes there to stdout.

Usage: run_in_pty.py [--interrupt-after SECONDS | --job-control] COLUMNS COMMAND [ARG...]. The
terminal is raw, so the bytes are the program's own (no line feed turned into CR LF). With
--interrupt-after, the command gets SIGINT after that many seconds, as from Ctrl-C. With
--job-control, the terminal is the controlling terminal of a session whose leader acts as an
interactive shell does: the command runs in a process group of its own, in the terminal's
foreground; when it is stopped (by SIGTTOU, say) it is killed, and a line
"run_in_pty: the command was stopped by signal N" ends the output. Exits with the command's exit
status (128 + N when a signal ended it).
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


def exit_code(status: int) -> int:
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def run_as_shell(terminal: int, command: list, report: int) -> None:
    """In a new session with `terminal` as its controlling terminal, runs the command in the
    foreground as a group of its own, waits for it and ends with its status."""
    os.setsid()
    fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
    # Handing the foreground to a group is done from outside the foreground.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(terminal, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        for fd in (0, 1, 2):
            os.dup2(terminal, fd)
        os.closerange(3, 256)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    try:
        os.setpgid(child, child)
        os.tcsetpgrp(terminal, child)
    except OSError:
        pass  # the child did both itself already
    os.close(terminal)
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            os._exit(exit_code(status))
        os.write(report, f"run_in_pty: the command was stopped by signal {os.WSTOPSIG(status)}\n"
                 .encode())
        os.kill(child, signal.SIGKILL)


def main() -> int:
    args = sys.argv[1:]
    interrupt_at = None
    job_control = False
    if args[0] == "--interrupt-after":
        interrupt_at = time.monotonic() + float(args[1])
        args = args[2:]
    elif args[0] == "--job-control":
        job_control = True
        args = args[1:]
    columns = int(args[0])
    controller, terminal = os.openpty()
    tty.setraw(terminal)
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    report_read = None
    if job_control:
        report_read, report_write = os.pipe()
        shell = os.fork()
        if shell == 0:
            os.close(report_read)
            os.close(controller)
            run_as_shell(terminal, args[1:], report_write)
        os.close(report_write)
        child = None
    else:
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
    if child is None:
        with os.fdopen(report_read, "rb") as report:
            output += report.read()
        sys.stdout.buffer.write(output)
        return exit_code(os.waitpid(shell, 0)[1])
    sys.stdout.buffer.write(output)
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
