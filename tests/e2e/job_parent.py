"""A small job-control shell for the end-to-end tests. It runs a command
in a process group of its own in the foreground of its terminal, as a
shell does, and each time the command stops: takes the terminal back,
tells how the command stopped and whether the terminal is as it was
before the command ran, sets the window to ROWS x COLS, gives the
terminal back and continues the command (as fg does).

usage: job_parent.py ROWS COLS COMMAND ARG...
"""
import fcntl
import os
import signal
import struct
import sys
import termios


def main():
    rows, cols, argv = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    # A shell in the background of nothing: it may set the foreground.
    for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
        signal.signal(sig, signal.SIG_IGN)
    before = termios.tcgetattr(0)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
            signal.signal(sig, signal.SIG_DFL)
        os.execv(argv[0], argv)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass   # the child has done it and gone on to exec
    os.tcsetpgrp(0, pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            same = termios.tcgetattr(0) == before
            print(f"JOB STOPPED {os.WSTOPSIG(status)} {'SANE' if same else 'CHANGED'}", flush=True)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
            print("JOB CONTINUED", flush=True)
        else:
            print(f"JOB ENDED {os.waitstatus_to_exitcode(status)}", flush=True)
            return


if __name__ == "__main__":
    main()
