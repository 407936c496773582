"""The session loop end to end: bulk data reaches the terminal unchanged,
NULs are dropped, a reset or a signal leaves the terminal as it was."""
import contextlib
import hashlib
import os
import random
import signal
import socket
import struct
import time

from harness import connected, run_tests, sj

CONNECTED = sj("[^@ でメニュー]\r\n")
PEER_CLOSE = sj("[相手からの切断要求]\r\n")
CLOSING = sj("[切断中]")


def shown_text(out, eol=b"\r\n"):
    """The host text between the connected message and the closing message.
    The close is reported on the turn it is seen, which may fall before the
    last received bytes are shown, so its line is taken out."""
    connected = CONNECTED.replace(b"\r\n", eol)
    peer_close = PEER_CLOSE.replace(b"\r\n", eol)
    start = out.index(connected) + len(connected)
    text = out[start:out.index(CLOSING)]
    assert text.count(peer_close) == 1, text[-200:]
    return text.replace(peer_close, b"")


def payload(size, seed=1):
    """Printable text with line ends, no NUL and no IAC."""
    rnd = random.Random(seed)
    line = bytes(rnd.randrange(0x20, 0x7F) for _ in range(4096)) + b"\n"
    reps = size // len(line) + 1
    return (line * reps)[:size]


def test_bulk_data_reaches_the_terminal_unchanged():
    size = 100 * 1024 * 1024
    data = payload(size)

    def handler(conn, srv):
        view = memoryview(data)
        for off in range(0, size, 1 << 20):
            conn.sendall(view[off:off + (1 << 20)])
        conn.shutdown(socket.SHUT_WR)
        srv.recv_some(conn, 10)

    # /R0: no LF to CR LF, so the terminal gets exactly the host's bytes.
    with connected(handler, ["/N", "/R0"]) as (srv, cl):
        assert cl.expect(CLOSING, 240), len(cl.output)
        assert cl.wait(30) == 0
        shown = shown_text(bytes(cl.output), eol=b"\n")
        assert len(shown) == size, (len(shown), size)
        assert hashlib.sha256(shown).digest() == hashlib.sha256(data).digest()
        assert cl.tty_now() == cl.tty_before


def test_only_nuls_show_nothing():
    def handler(conn, srv):
        conn.sendall(b"\0" * (1 << 20) + b"end")
        conn.shutdown(socket.SHUT_WR)
        srv.recv_some(conn, 5)

    with connected(handler, ["/N"]) as (srv, cl):
        assert cl.expect(CLOSING, 60)
        assert cl.wait(10) == 0
        assert shown_text(bytes(cl.output)) == b"end"


def test_reset_in_the_middle_of_a_block():
    def handler(conn, srv):
        conn.sendall(payload(300000))
        time.sleep(0.3)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()

    with connected(handler, ["/N"]) as (srv, cl):
        assert cl.wait(30) == 0, cl.output[-300:]
        out = bytes(cl.output)
        assert sj("[切断完了]") in out
        assert sj("[原因不明の切断]") in out or PEER_CLOSE in out
        assert cl.tty_now() == cl.tty_before


def signal_case(sig):
    def handler(conn, srv):
        conn.sendall(b"ready\r\n")
        srv.recv_some(conn, 20)

    with connected(handler, ["/N"]) as (srv, cl):
        assert cl.expect(b"ready", 10)
        assert cl.tty_now() != cl.tty_before  # raw while connected
        os.kill(cl.proc.pid, sig)
        assert cl.wait(10) == 128 + sig
        assert cl.tty_now() == cl.tty_before


def test_sigterm_restores_the_terminal():
    signal_case(signal.SIGTERM)


def test_sighup_restores_the_terminal():
    signal_case(signal.SIGHUP)


def test_sigint_is_not_an_end():
    def handler(conn, srv):
        conn.sendall(b"ready\r\n")
        srv.recv_until(conn, b"x", 10)
        conn.close()

    with connected(handler, ["/N"]) as (srv, cl):
        assert cl.expect(b"ready", 10)
        os.kill(cl.proc.pid, signal.SIGINT)
        time.sleep(0.2)
        cl.send(b"x")
        assert cl.wait(10) == 0
        assert srv.received == b"x"


@contextlib.contextmanager
def break_at_prompt(args):
    def handler(conn, srv):
        conn.sendall(b"ready\r\n")
        srv.recv_some(conn, 10)

    with connected(handler, args + ["/N"]) as (srv, cl):
        assert cl.expect(b"ready", 10)
        cl.send(b"\0")                       # CTRL+@: the menu
        assert cl.expect(b"[-- enter menu --]", 5)
        cl.send(b"6")
        assert cl.expect(b"Hex:", 5)
        assert cl.wait_line_mode(), cl.output
        cl.send(b"\x03")                     # Ctrl-C at the line prompt
        yield cl, srv


def test_break_at_a_prompt_ends_the_program_in_pc88va_mode():
    with break_at_prompt(["/VA"]) as (cl, srv):
        assert cl.wait(10) == 0
        assert sj("[切断中]") not in cl.output   # no close-down steps
        assert cl.tty_now() == cl.tty_before


def test_break_at_a_prompt_is_ignored_otherwise():
    with break_at_prompt([]) as (cl, srv):
        time.sleep(0.3)
        assert cl.proc.poll() is None
        cl.send(b"41\r")
        assert cl.expect(b"Hex:0x41", 5), cl.output[-200:]
        deadline = time.time() + 5
        while b"A" not in srv.received and time.time() < deadline:
            time.sleep(0.05)
        assert srv.received == b"A", srv.received


if __name__ == "__main__":
    run_tests()
