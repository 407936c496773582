"""Keep-alive and reconnect end to end against scripted hosts on loopback:
IAC NOP after each quiet period from a silent host and none without the
line, SO_KEEPALIVE on the socket; a reset and a refused connect are tried
again, a logout and menu item 1 are not, ESC during the pause gives up,
and a capture goes on in the same file."""
import os
import re
import shutil
import socket
import struct
import tempfile
import threading
import time

from harness import BIN, CONNECTED, Client, need, run_tests, sj, wait_until

NOP = b"\xff\xf1"
CONNECTING = sj("[接続中・・・]")
RESET_TEXT = sj("[原因不明の切断]")
PEER_CLOSE = sj("[相手からの切断要求]")
REFUSED = sj("[接続失敗：相手が接続を拒否]")
CANCELLED = sj("[キャンセル]")
TICKS = os.sysconf("SC_CLK_TCK")


def told(pause, n, tries):
    return sj(f"[{pause} 秒後に再接続します ({n}/{tries})。ESC で中止]")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Hosts:
    """A loopback listener that plays one handler per connection in turn
    (the last one for every further connection) and keeps what each
    connection received. listen=False: the port is chosen but nothing
    listens on it until listen() is called."""

    def __init__(self, handlers, listen=True):
        self.handlers = handlers
        self.received = []          # bytes per connection
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.error = None
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.sock = None
        self.thread = None
        if listen:
            self.listen()

    def listen(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", self.port))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            while not self.done.is_set():
                try:
                    conn, _ = self.sock.accept()
                except socket.timeout:
                    continue
                with self.lock:
                    n = len(self.received)
                    self.received.append(bytearray())
                handler = self.handlers[min(n, len(self.handlers) - 1)]
                conn.settimeout(0.2)
                try:
                    handler(self, conn, n)
                finally:
                    conn.close()
        except Exception as e:  # reported through .error
            self.error = e

    def connections(self):
        with self.lock:
            return len(self.received)

    def got(self, n):
        with self.lock:
            return bytes(self.received[n]) if n < len(self.received) else b""

    def read_until(self, conn, n, stop, timeout=30):
        """Keeps what the client sends until stop() or the client closes."""
        end = time.time() + timeout
        while time.time() < end and not self.done.is_set() and not stop():
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received[n] += data

    def close(self):
        self.done.set()
        if self.thread:
            self.thread.join(5)
        if self.sock:
            self.sock.close()


def silent(hosts, conn, n):
    conn.sendall(b"ready\r\n")
    hosts.read_until(conn, n, lambda: False)


def logout(hosts, conn, n):
    conn.sendall(b"bye now\r\n")
    time.sleep(0.2)
    conn.shutdown(socket.SHUT_WR)
    hosts.read_until(conn, n, lambda: False, timeout=10)


def reset_after(event):
    """Says its line, waits for event, then resets the connection."""
    def handler(hosts, conn, n):
        conn.sendall(b"first host\r\n")
        hosts.read_until(conn, n, event.is_set)
        conn.sendall(b"last words\r\n")
        time.sleep(0.2)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    return handler


class Settings:
    """A ZUMOKA.DEF of the given text, named by ZUMOKARC."""

    def __init__(self, text):
        self.dir = tempfile.mkdtemp(prefix="zumoka-e2e-")
        self.path = os.path.join(self.dir, "ZUMOKA.DEF")
        with open(self.path, "w") as f:
            f.write(text)
        self.env = {"ZUMOKARC": self.path}

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def stop_all(cl, hosts, settings):
    cl.close()
    hosts.close()
    settings.close()


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def traced(hosts, settings, name):
    """The client under strace, which logs its setsockopt calls."""
    strace = need("strace", "strace")
    log = os.path.join(settings.dir, f"{name}.strace")
    cl = Client(["-qq", "-e", "trace=setsockopt", "-o", log, BIN, "/N", "127.0.0.1", str(hosts.port)],
                env=settings.env, binary=strace)
    return cl, log


def test_keepalive_sends_nop_after_each_quiet_period():
    hosts = Hosts([silent])
    settings = Settings("[default]\nkeepalive 1\n")
    cl, log = traced(hosts, settings, "keepalive")
    try:
        assert cl.expect(b"ready", 15), bytes(cl.output)
        assert wait_until(lambda: hosts.got(0).count(NOP) >= 3, 20), hosts.got(0)
        got = hosts.got(0)
        # From the first NOP on there is nothing else, one NOP a period.
        assert got[got.index(NOP):].replace(NOP, b"") == b"", got
        # Asleep between the periods.
        before = cpu_seconds(cl.proc.pid)
        for _ in range(20):
            cl._pump(0.1)
        used = cpu_seconds(cl.proc.pid) - before
        print(f"keepalive 1: {used:.2f} CPU s in 2 s idle")
        assert used < 0.5, used
        assert hosts.got(0).count(NOP) >= 4, hosts.got(0)
        with open(log, "rb") as f:
            assert b"SO_KEEPALIVE, [1]" in f.read()
    finally:
        stop_all(cl, hosts, settings)
    assert hosts.error is None, hosts.error


def test_no_nop_and_no_probes_without_the_line():
    hosts = Hosts([silent])
    settings = Settings("[default]\nverbose NO\n")
    cl, log = traced(hosts, settings, "none")
    try:
        assert cl.expect(b"ready", 15), bytes(cl.output)
        for _ in range(30):  # three periods of the shortest keep-alive
            cl._pump(0.1)
        assert NOP not in hosts.got(0), hosts.got(0)
        assert cl.proc.poll() is None
        with open(log, "rb") as f:
            assert b"SO_KEEPALIVE" not in f.read()
    finally:
        stop_all(cl, hosts, settings)


def test_reconnect_after_a_reset_keeps_the_capture():
    go = threading.Event()
    hosts = Hosts([reset_after(go), logout])
    settings = Settings("[default]\nreconnect 3\n")
    capture = os.path.join(settings.dir, "capture.txt")
    cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
    try:
        assert cl.expect(b"first host", 15), bytes(cl.output)
        cl.send(b"\x00")
        assert cl.expect(b"[-- enter menu --]", 10)
        cl.send(b"4")
        assert cl.expect(sj("受信ファイル名>"), 10)
        cl.send(capture.encode() + b"\r")
        assert cl.expect(sj("[ファイル受信開始]"), 10), bytes(cl.output)
        go.set()
        assert cl.wait(30) == 0, bytes(cl.output)
        out = bytes(cl.output)
        assert hosts.connections() == 2, hosts.connections()
        assert out.count(CONNECTING) == 2 and out.count(CONNECTED) == 2, out
        first_end = out.index(RESET_TEXT)
        assert out.index(told(1, 1, 3)) > first_end, out
        assert out.index(b"bye now") > out.index(told(1, 1, 3)), out
        assert PEER_CLOSE in out, out
        kept = file_bytes(capture)
        # Both hosts' text after the start, in the one file.
        assert b"last words" in kept and b"bye now" in kept, kept
        assert kept.index(b"last words") < kept.index(b"bye now"), kept
    finally:
        stop_all(cl, hosts, settings)
    assert hosts.error is None, hosts.error


def test_reconnect_keeps_the_log_of_a_log_line():
    go = threading.Event()
    go.set()
    hosts = Hosts([reset_after(go), logout])
    settings = Settings("")
    log = os.path.join(settings.dir, "session.log")
    with open(settings.path, "w") as f:
        f.write(f"[default]\nreconnect 2\nlog {log}\n")
    cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
    try:
        assert cl.wait(30) == 0, bytes(cl.output)
        assert hosts.connections() == 2, bytes(cl.output)
        kept = file_bytes(log)
        # Both connections, from the first host's first byte, in one file.
        assert kept.startswith(b"first host"), kept
        assert kept.index(b"last words") < kept.index(b"bye now"), kept
    finally:
        stop_all(cl, hosts, settings)
    assert hosts.error is None, hosts.error


def cut_prompt_then_reset(hosts, conn, n):
    """A router's banner and prompt, the prompt's line never ended, then a reset."""
    conn.sendall(b"Welcome 1\r\nRouter> ")
    time.sleep(0.2)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def test_the_next_connection_after_a_drop_mid_line_has_a_stamp_of_its_own():
    hosts = Hosts([cut_prompt_then_reset, logout])
    settings = Settings("")
    log = os.path.join(settings.dir, "session.log")
    with open(settings.path, "w") as f:
        f.write(f"[default]\nreconnect 2\nlog {log}\noptions TIMESTAMP\n")
    cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
    try:
        assert cl.wait(30) == 0, bytes(cl.output)
        assert hosts.connections() == 2, bytes(cl.output)
        kept = file_bytes(log)
        stamp = rb"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] "
        assert re.match(stamp + rb"Welcome 1\r\n" + stamp + rb"Router> " + stamp + rb"bye now\r\n$", kept), kept
    finally:
        stop_all(cl, hosts, settings)
    assert hosts.error is None, hosts.error


def test_reconnect_after_a_refused_connect():
    hosts = Hosts([logout], listen=False)
    settings = Settings("[default]\nreconnect 6\n")
    cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
    try:
        assert cl.expect(REFUSED, 15), bytes(cl.output)
        assert cl.expect(told(1, 1, 6), 10), bytes(cl.output)
        hosts.listen()
        assert cl.expect(b"bye now", 60), bytes(cl.output)
        assert cl.wait(30) == 0, bytes(cl.output)
        out = bytes(cl.output)
        # Each failed try was told, and the pauses grew.
        fails = out.count(REFUSED)
        assert 1 <= fails <= 5, out
        for i in range(1, fails + 1):
            assert told(2 ** (i - 1), i, 6) in out, (i, out)
        assert out.count(CONNECTING) == fails + 1, out
        assert hosts.connections() == 1
    finally:
        stop_all(cl, hosts, settings)


def test_no_reconnect_after_a_logout_or_menu_item_1():
    for how in ("logout", "item 1"):
        hosts = Hosts([logout if how == "logout" else silent, silent])
        settings = Settings("[default]\nreconnect 3\n")
        cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
        try:
            assert cl.expect(b"bye now" if how == "logout" else b"ready", 15), bytes(cl.output)
            if how == "item 1":
                cl.send(b"\x00")
                assert cl.expect(b"[-- enter menu --]", 10)
                cl.send(b"1")
            assert cl.wait(30) == 0, (how, bytes(cl.output))
            out = bytes(cl.output)
            assert out.count(CONNECTING) == 1, (how, out)
            assert sj("再接続") not in out, (how, out)
            assert hosts.connections() == 1, how
        finally:
            stop_all(cl, hosts, settings)


def test_esc_during_the_pause_gives_up():
    hosts = Hosts([logout], listen=False)
    settings = Settings("[default]\nreconnect 5\n")
    cl = Client(["/N", "127.0.0.1", str(hosts.port)], env=settings.env)
    try:
        assert cl.expect(told(1, 1, 5), 15), bytes(cl.output)
        cl.send(b"\x1b")
        assert cl.expect(CANCELLED, 30), bytes(cl.output)
        assert cl.wait(10) == 0, bytes(cl.output)
        out = bytes(cl.output)
        # Given up before the tries ran out: at most one more try came
        # between the message and the key.
        assert out.count(CONNECTING) <= 2, out
        assert out.index(CANCELLED) > out.rindex(sj("ESC で中止]")), out
        assert cl.tty_now() == cl.tty_before
    finally:
        stop_all(cl, hosts, settings)


if __name__ == "__main__":
    run_tests()
