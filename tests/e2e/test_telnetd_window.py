"""The window size and the Synch against real telnet servers on loopback,
with no relay between (a relay would drop the urgent byte): busybox
telnetd's shell sees the terminal's real size and a resize at once, and an
inetutils telnetd Ctrl-C echo, sent behind an urgent IAC DM, shows as ^C."""
import fcntl
import re
import struct
import tempfile
import termios

from harness import (PROMPT, Client, free_port, need, need_busybox_telnetd, peer_server, program_script,
                     run_tests, type_line, wait_listening)


def resize(cl, rows, cols):
    """Sets the pty's size; the kernel sends SIGWINCH to the client."""
    fcntl.ioctl(cl.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def with_server(argv_for, title, args, rows, cols, checks):
    with tempfile.TemporaryDirectory() as tmp:
        port = free_port()
        with peer_server(argv_for(port, program_script(tmp))):
            assert wait_listening(port), f"{title} did not start listening"
            with Client(args + ["127.0.0.1", str(port)], rows=rows, cols=cols) as cl:
                assert cl.expect(PROMPT, 15), cl.output
                checks(cl)
                type_line(cl, b"exit")
                assert cl.wait(15) == 0, cl.output


def busybox_argv():
    busybox = need_busybox_telnetd()
    return lambda port, prog: [busybox, "telnetd", "-F", "-b", "127.0.0.1", "-p", str(port),
                               "-l", prog]


def test_window_size_and_resize_reach_the_shell():
    argv_for = busybox_argv()

    def checks(cl):
        type_line(cl, b"stty size")
        assert cl.expect(b"30 100\r", 10), cl.output
        resize(cl, 20, 60)
        type_line(cl, b"stty size")
        assert cl.expect(b"20 60\r", 10), cl.output[-400:]

    with_server(argv_for, "busybox telnetd", ["/N"], 30, 100, checks)


def test_ctrl_c_echo_behind_a_synch():
    need("socat", "socat")
    telnetd = need("/usr/sbin/telnetd", "inetutils-telnetd")

    def argv_for(port, prog):
        return ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                f"EXEC:{telnetd} -E {prog},nofork"]

    def checks(cl):
        type_line(cl, b"sleep 30")
        assert cl.expect(b"sleep 30\r\r\n", 10), cl.output
        start = len(cl.output)
        cl.send(b"\x03")
        assert cl.expect(re.compile(rb"\^C.*" + re.escape(PROMPT), re.S), 10), cl.output[start:]
        after = bytes(cl.output[start:])
        # Neither the IAC nor the DM of the Synch reaches the screen.
        assert b"\xff" not in after and b"\xf2" not in after, after

    with_server(argv_for, "inetutils telnetd", ["/N", "/Tvt100"], 24, 80, checks)


if __name__ == "__main__":
    run_tests()
