"""A child interpreter for menu item E that behaves as an interactive
shell with job control does: it puts itself in a process group of its
own in the foreground (so a resize signals it, not the program that
started it), sets the window to the size in ZUMOKA_CHILD_SIZE
("ROWS COLS"), and gives the terminal back before it ends."""
import fcntl
import os
import signal
import struct
import termios


def main():
    rows, cols = (int(x) for x in os.environ["ZUMOKA_CHILD_SIZE"].split())
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    owner = os.tcgetpgrp(0)
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    print("CHILD RESIZED", flush=True)
    os.tcsetpgrp(0, owner)


if __name__ == "__main__":
    main()
