"""Faults end to end: a listener that never accepts, a reset or a signal
while a capture runs, a peer that goes on sending after we close, the
terminal hanging up, a peer that stops reading during a file send. Each
ends without a crash, with the terminal modes put back and the capture
file holding every byte that was shown."""
import contextlib
import os
import random
import signal
import socket
import struct
import tempfile
import time

from harness import Client, NeverAccepting, SmallWindowServer, cancel_with_esc, connected, run_tests, sj

CONNECTED = sj("[^@ でメニュー]\r\n")
LEAVE_MENU = b"[-- leave menu --]\n"
CAPTURE_STARTED = sj("[ファイル受信開始]\n")
CLOSE_TEXTS = [sj("[相手からの切断要求]\n"), sj("[原因不明の切断]\n")]
CLOSING = sj("[切断中]\n")
CLOSED = sj("[切断完了]")
GO = b"g"


def payload(size, seed=7):
    """Printable text and line ends without "[" (so the program's own
    messages can be told apart), no NUL and no IAC."""
    rnd = random.Random(seed)
    alphabet = bytes(c for c in range(0x20, 0x7F) if c != 0x5B) + b"\n"
    line = bytes(rnd.choice(alphabet) for _ in range(65536))
    return (line * (size // len(line) + 1))[:size]


def start_capture(cl, path):
    """Menu item 4 with a file name; then the typed GO tells the peer to
    start, so every host byte comes after the marker returned."""
    cl.send(b"\x00")
    assert cl.expect(b"[-- enter menu --]", 10), cl.output[-300:]
    cl.send(b"4")
    assert cl.expect(sj("受信ファイル名>"), 10), cl.output[-300:]
    cl.send(path.encode() + b"\r")
    assert cl.expect(CAPTURE_STARTED + LEAVE_MENU, 10), cl.output[-300:]
    mark = bytes(cl.output).rindex(LEAVE_MENU) + len(LEAVE_MENU)
    cl.send(GO)
    return mark + len(GO)  # the local echo of GO


def shown_after(out, mark, end_at=None):
    """Host bytes on the terminal after mark: up to end_at (or the end of
    the output), without the one message about the peer's close."""
    seg = out[mark:]
    if end_at is not None and end_at in seg:
        seg = seg[:seg.index(end_at)]
    for text in CLOSE_TEXTS:
        if text in seg:
            seg = seg.replace(text, b"", 1)
            break
    return seg


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def flood_handler(total, chunk=65536, reset=False):
    """Waits for GO, then sends total bytes of payload (or sends until the
    peer goes away when total is None), then resets or closes."""
    data = payload(4 << 20)  # repeats every 64 KiB, so slices follow on

    def handler(conn, srv):
        conn.sendall(b"ready\n")
        assert srv.recv_until(conn, GO, 20)
        end = time.time() + 60
        off = 0
        try:
            while time.time() < end and (total is None or off < total):
                n = conn.send(data[off % len(data):off % len(data) + chunk])
                off += n
        except OSError:
            return
        if reset:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        else:
            conn.shutdown(socket.SHUT_WR)
            srv.recv_some(conn, 10)

    return handler


@contextlib.contextmanager
def session(handler, extra=()):
    with connected(handler, ["/N", "/R0"] + list(extra)) as (srv, cl):
        assert cl.expect(b"ready\n", 10), cl.output[-300:]
        yield srv, cl


def test_listener_that_never_accepts_is_cancelled_by_esc():
    with NeverAccepting() as listener:
        with Client(["/N", "127.0.0.1", str(listener.port)]) as cl:
            assert cl.expect(sj("[接続中・・・]"), 10)
            time.sleep(0.5)
            assert cl.proc.poll() is None
            cancel_with_esc(cl)


def test_reset_in_a_block_keeps_the_capture_whole():
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        with session(flood_handler(3 << 20, reset=True)) as (srv, cl):
            mark = start_capture(cl, cap)
            assert cl.wait(60) == 0, cl.output[-300:]
            shown = shown_after(bytes(cl.output), mark, CLOSING)
            assert len(shown) > 0
            assert read_file(cap) == shown, (len(read_file(cap)), len(shown))
            assert payload(3 << 20).startswith(shown)
            assert cl.tty_now() == cl.tty_before


def test_peer_that_sends_on_after_our_close():
    # We close (menu item 1) while the peer floods and never closes its
    # side; a key ends the wait for its close.
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        with session(flood_handler(None)) as (srv, cl):
            mark = start_capture(cl, cap)
            assert cl.expect(re_len(mark + 200000), 30)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"1")
            assert cl.expect(CLOSING, 10)
            time.sleep(1.0)
            assert cl.proc.poll() is None, (cl.proc.returncode, cl.output[-400:])  # still waiting for the peer's close
            cl.send(b"x")
            assert cl.wait(20) == 0, cl.output[-300:]
            out = bytes(cl.output)
            assert CLOSED in out, out[-300:]
            shown = out[mark:out.index(b"\n[-- enter menu --]", mark)]
            assert read_file(cap) == shown, (len(read_file(cap)), len(shown))
            assert payload(4 << 20).startswith(shown[:4 << 20])
            assert cl.tty_now() == cl.tty_before


class re_len:
    """An expect() pattern that matches once the output is n bytes long."""

    def __init__(self, n):
        self.n = n

    def search(self, out):
        return len(out) >= self.n


def signal_during_flood(sig):
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        with session(flood_handler(100 << 20)) as (srv, cl):
            mark = start_capture(cl, cap)
            assert cl.expect(re_len(mark + (1 << 20)), 60)
            os.kill(cl.proc.pid, sig)
            assert cl.wait(20) == 128 + sig
            shown = bytes(cl.output)[mark:]
            captured = read_file(cap)
            # Output still in the program's buffer at the signal may be
            # missing on the terminal; the capture holds all that was shown.
            assert captured.startswith(shown), (len(captured), len(shown))
            assert payload(4 << 20).startswith(captured[:4 << 20])
            assert cl.tty_now() == cl.tty_before
            print(f"signal {sig}: {len(captured)} bytes captured, {len(shown)} shown")


def test_sigterm_during_a_flood_keeps_the_capture():
    signal_during_flood(signal.SIGTERM)


def test_sighup_during_a_flood_keeps_the_capture():
    signal_during_flood(signal.SIGHUP)


def test_terminal_hang_up_while_connected():
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        with session(flood_handler(100 << 20)) as (srv, cl):
            mark = start_capture(cl, cap)
            assert cl.expect(re_len(mark + (1 << 20)), 60)
            shown = bytes(cl.output)[mark:]
            os.close(cl.master)  # the terminal goes away
            cl.master = os.open(os.devnull, os.O_RDONLY)
            try:
                rc = cl.proc.wait(20)
            except Exception:
                rc = None
            assert rc == 128 + signal.SIGHUP, rc
            assert read_file(cap).startswith(shown)


def test_peer_that_stops_reading_during_a_file_send():
    # Linux lets a loopback sender buffer some 3 MB whatever the peer's
    # window, so a 1 MB file would never stall: 8 MB does.
    size = 8 << 20
    # Each 4096-byte block of the file is twice its number, repeated: what
    # is missing on the host tells which block was given up, and with no
    # FFh in it the file goes out undoubled.
    data = b"".join(struct.pack(">I", 2 * i) * 1024 for i in range(size // 4096))
    resume = []

    def handler(conn, srv):
        conn.sendall(b"ready\n")
        # Reads nothing until the test has seen the retry and pressed ESC.
        end = time.time() + 60
        while not resume and time.time() < end:
            time.sleep(0.05)
        conn.settimeout(5)
        while len(srv.received) < size:
            if not srv.recv_some(conn, 5):
                break
        conn.close()

    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.bin")
        with open(path, "wb") as f:
            f.write(data)
        srv = SmallWindowServer(handler)
        with srv, Client(["/N", "127.0.0.1", str(srv.port)]) as cl:
            assert cl.expect(b"ready", 10)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"2")
            assert cl.expect(sj("送信ファイル名>"), 10)
            cl.send(path.encode() + b"\r")
            retry = sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]")
            assert cl.expect(retry, 60), cl.output[-300:]
            assert sj("[0]\r\n") * 16 + retry in cl.output
            cl.send(b"\x1b")
            time.sleep(0.3)
            resume.append(True)
            assert cl.expect(sj("[ファイル送信終了]"), 60), cl.output[-300:]
            assert cl.wait(30) == 0, cl.output[-300:]
            got = bytes(srv.received)
            # ESC ends the send: the host has a true beginning of the file,
            # with no hole where the given-up block was.
            assert 0 < len(got) < size, (len(got), bytes(cl.output[-200:]))
            assert got == data[:len(got)], next(i for i in range(len(got)) if got[i] != data[i])
            print(f"stalled reader: ESC ended the send after {len(got)} of {size} bytes")
            assert cl.tty_now() == cl.tty_before


def test_host_name_with_control_bytes_is_shown_safely():
    with Client(["/N", "\x1b[?1049h\x1bc\x07.invalid"]) as cl:
        assert cl.wait(30) == 0, cl.output[-300:]
        assert sj("[接続先指定] ?[?1049h?c?.invalid: ホストが見つかりません") in cl.output, cl.output
        assert b"\x1b" not in cl.output
        assert cl.tty_now() == cl.tty_before


if __name__ == "__main__":
    run_tests()
