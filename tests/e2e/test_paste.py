"""Pasted text end to end: many keys waiting at once reach the host whole,
in order and converted as when typed one by one; the traces stay one per
key; the host's output is shown while the paste goes on."""
import contextlib
import os
import random
import re
import select
import threading
import time

from harness import BIN, Client, Server, connected, keep_received, need, run_tests, sj, wait_until

CONNECTED = sj("[^@ でメニュー]\r\n")
TELNET_CMD = re.compile(rb"\xff[\xfb-\xfe].")


def paste_lines(size, seed=3):
    """Printable lines with CR at each end, as a terminal pastes them."""
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes(rnd.randrange(0x20, 0x7F) for _ in range(rnd.randrange(0, 90))) + b"\r"
    return bytes(out[:size - 1]) + b"\r"


def write_all(cl, data, timeout=60.0, each=None):
    """Writes data into the terminal as fast as it is taken, reading the
    program's output meanwhile; each(written) after every chunk."""
    end = time.time() + timeout
    view = memoryview(data)
    written = 0
    # A blocking write could wait for room while the program waits for its
    # echo to be read.
    os.set_blocking(cl.master, False)
    try:
        while written < len(data) and time.time() < end:
            r, w, _ = select.select([cl.master], [cl.master], [], 0.5)
            if r:
                cl._pump(0)
            if w:
                try:
                    written += os.write(cl.master, view[written:written + 4096])
                except BlockingIOError:
                    continue
                if each:
                    each(written)
    finally:
        os.set_blocking(cl.master, True)
    assert written == len(data), (written, len(data))


def collect(srv, want, cl, timeout=60.0):
    """Waits until the host has want data bytes (telnet commands not
    counted); the data bytes. The terminal is read meanwhile: a program
    still echoing the paste waits for its terminal to take the echo."""
    end = time.time() + timeout
    while True:
        with srv.lock:
            data = TELNET_CMD.sub(b"", bytes(srv.received))
        if len(data) >= want or time.time() >= end:
            return data
        cl._pump(0.05)


def received(conn, srv, seconds):
    """What the client sends, as keep_received gives it, once the host has
    said it is ready."""
    srv.ready.set()
    yield from keep_received(conn, srv, seconds)


def read_on(conn, srv):
    """Reads all the time, as a host does, until the client leaves."""
    for _ in received(conn, srv, 120):
        pass


@contextlib.contextmanager
def connected_client(args, host=read_on, binary=None, timeout=10):
    """A client connected to a host that runs host(conn, srv), once both
    have seen the connection."""
    with Server(host) as srv:
        srv.ready = threading.Event()
        with Client(args + ["127.0.0.1", str(srv.port)], binary=binary) as cl:
            assert cl.expect(CONNECTED, timeout), bytes(cl.output)
            assert srv.ready.wait(10)
            yield srv, cl


@contextlib.contextmanager
def traced_client(host, trace, name):
    """connected_client with /N under strace, which logs the system calls
    named in trace to the file yielded with them."""
    strace = need("strace", "strace")
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"zumoka-{name}-{os.getpid()}.strace")
    args = ["-qq", "-e", f"trace={trace}", "-o", log, BIN, "/N"]
    with connected_client(args, host, strace, 20) as (srv, cl):
        yield srv, cl, log


def logged_calls(log):
    with open(log, "rb") as f:
        return f.read().splitlines()


def test_paste_reaches_the_host_as_typed():
    lines = paste_lines(300_000)
    kanji = ("漢字のテキスト ｱｲｳ abc\r" * 2000).encode("cp932")
    cases = [
        # args, pasted bytes, what the host must receive
        (["/N"], lines, lines.replace(b"\r", b"\r\n")),
        (["/N", "/XJ"], lines, lines.replace(b"\r", b"\r\n")),
        (["/N", "/J"], kanji, kanji.decode("cp932").replace("\r", "\r\n").encode("euc_jp")),
    ]
    for args, pasted, want in cases:
        with connected_client(args) as (srv, cl):
            write_all(cl, pasted)
            got = collect(srv, len(want), cl)
            assert got == want, (args, len(got), len(want),
                                 next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None))


def test_traces_stay_one_per_key():
    """/VB: every typed key is still its own send, so its own trace."""
    keys = bytes(0x61 + i % 26 for i in range(600))
    with connected_client(["/N", "/VB"]) as (srv, cl):
        write_all(cl, keys)
        got = collect(srv, len(keys), cl)
        assert got == keys
        trace = sj("[送信]1bytes")
        end = time.time() + 10
        while bytes(cl.output).count(trace) < len(keys) and time.time() < end:
            cl._pump(0.2)
        assert bytes(cl.output).count(trace) == len(keys), bytes(cl.output).count(trace)


def test_host_output_is_shown_while_pasting():
    flood = b"".join(b"host line %06d\r\n" % i for i in range(20_000)) + b"FLOOD-END\r\n"
    paste = paste_lines(4_000_000)

    def handler(conn, srv):
        srv.recv_some(conn, 10)          # the first pasted bytes
        conn.sendall(flood)
        while srv.recv_some(conn, 2):    # the rest of the paste
            pass

    with connected(handler, ["/N"]) as (srv, cl):
        assert cl.expect(CONNECTED, 10)
        seen_at = []

        def look(written):
            if not seen_at and b"FLOOD-END" in cl.output:
                seen_at.append(written)

        write_all(cl, paste, each=look)
        assert cl.expect(b"FLOOD-END", 30)
        # Shown while most of the paste was still to be typed.
        assert seen_at and seen_at[0] < len(paste) // 2, (seen_at, len(paste))


NODELAY_SET = re.compile(rb"setsockopt\(\d+, SOL_TCP, TCP_NODELAY, \[([01])\]")
# A wait for the keyboard and the host (the last one may be cut off where
# the program was stopped); its timeout.
POLL_WAIT = re.compile(rb"poll\(\[\{fd=0, events=POLLIN\}.*\], \d+, (-?\d+)(\)|$)")


def test_a_key_typed_after_a_paste_leaves_at_once():
    """While a paste streams in, the stack may join it into full segments;
    before the program sleeps again that is over and what it holds has
    left, so a key typed alone afterwards is not held back."""
    with traced_client(read_on, "setsockopt,sendto,poll", "paste") as (srv, cl, log):
        lines = paste_lines(1_000_000)
        write_all(cl, lines)
        want = lines.replace(b"\r", b"\r\n")
        assert collect(srv, len(want), cl) == want
        end = time.time() + 0.5               # the echo read, the program idle again
        while time.time() < end:
            cl._pump(0.05)
        cl.send(b"q")
        assert collect(srv, len(want) + 1, cl, timeout=10) == want + b"q"
        # strace writes each call as it is made: the program is left only
        # once it has gone back to sleep after the key.
        end = time.time() + 20
        while (found := sleep_after_key(log)) is None and time.time() < end:
            cl._pump(0.1)
    assert found, "no wait after the key's send"
    calls, lone, sleep = found
    os.unlink(log)
    # The paste was joined by the stack, and that was over by the first
    # wait for the keyboard after the lone key's send that could sleep (a
    # key typed while the paste is still being echoed may find the
    # coalescing on; that wait ends it and sends what the stack holds).
    settings = [(i, m.group(1)) for i, c in enumerate(calls) if (m := NODELAY_SET.search(c))]
    assert any(v == b"0" for _, v in settings), settings[:5]
    before = [v for i, v in settings if i < sleep]
    assert before[-1] == b"1", (before[-5:], calls[lone:sleep + 1][:10])


def sleep_after_key(log):
    """The calls in the log, where the send of the key "q" is, and the first
    keyboard wait after it that could sleep; None while there is none."""
    calls = logged_calls(log)
    sends = [i for i, c in enumerate(calls) if c.startswith(b"sendto(") and b'"q"' in c]
    if not sends:
        return None
    sleep = next((i for i, c in enumerate(calls)
                  if i > sends[-1] and (m := POLL_WAIT.match(c)) and m.group(1) != b"0"), None)
    return None if sleep is None else (calls, sends[-1], sleep)


def echo_capitals(conn, srv):
    """A host in character mode that echoes each letter as its capital."""
    conn.sendall(b"\xff\xfb\x01\xff\xfb\x03")   # WILL ECHO, WILL SGA
    for data in received(conn, srv, 60):
        letters = bytes(b - 0x20 for b in data if 0x61 <= b <= 0x7A)
        if letters:
            conn.sendall(letters)


def test_a_lone_key_and_its_echo_wait_for_nothing():
    """A key typed alone is sent as soon as it is read, and the host's echo
    is shown as soon as it is received: no look at the terminal or the
    socket for more comes between them."""
    keys = b"abcdefgh"
    with traced_client(echo_capitals, "read,write,sendto,recvfrom,poll", "key") as (srv, cl, log):
        # Keys typed while the client still answers the host's offers
        # would race with that exchange: the host's echo starts after it.
        assert wait_until(lambda: b"\xff\xfd\x01" in srv.received and b"\xff\xfd\x03" in srv.received, 10), \
            srv.received
        for k in keys:
            cl.send(bytes([k]))
            assert cl.expect(bytes([k - 0x20]), 10), (k, bytes(cl.output)[-200:])
            time.sleep(0.02)
    calls = logged_calls(log)
    os.unlink(log)
    for k in keys:
        key, echo = b'"%c"' % k, b'"%c"' % (k - 0x20)
        read = next(i for i, c in enumerate(calls) if c.startswith(b"read(0, " + key))
        assert calls[read + 1].startswith(b"sendto(") and key in calls[read + 1], calls[read:read + 4]
        got = next(i for i, c in enumerate(calls) if c.startswith(b"recvfrom(") and echo in c)
        assert calls[got + 1].startswith(b"write(1, " + echo), calls[got:got + 4]


if __name__ == "__main__":
    run_tests()
