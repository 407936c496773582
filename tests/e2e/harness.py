r"""Shared pieces of the end-to-end tests: the real binary in a
pseudo-terminal, scripted loopback servers, peers from Debian packages.

Every wait is bounded; every process started here is stopped by its pid.

A script's tests are its functions named test_*, run in file order by
run_tests; the fixtures close what they start however a test ends:

    with connected(host_sends(b"hello\r\n"), ["/N"]) as (srv, cl):
        assert cl.expect(b"hello")
"""
import contextlib
import fcntl
import inspect
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ.get("ZUMOKA_SRC", os.path.abspath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("ZUMOKA_BIN", os.path.join(SRC, "build", "zumoka"))
SKIP = 77


class Skip(Exception):
    pass


def need(program, package):
    """The path of a peer program, or a skip that names its Debian package
    (a failure under CI=true, where every peer must be installed)."""
    path = shutil.which(program) or (program if os.path.exists(program) else None)
    if path:
        return path
    msg = f"{program} not installed (Debian package {package})"
    if os.environ.get("CI") == "true":
        raise AssertionError(msg)
    raise Skip(msg)


def need_busybox_telnetd():
    """The path of a busybox with telnetd in it; the plain busybox package
    is built without it (a skip, or a failure under CI=true)."""
    busybox = need("busybox", "busybox-static")
    probe = subprocess.run([busybox, "telnetd", "--help"], capture_output=True, timeout=10)
    if b"applet not found" in probe.stdout + probe.stderr:
        msg = "busybox has no telnetd (Debian package busybox-static)"
        if os.environ.get("CI") == "true":
            raise AssertionError(msg)
        raise Skip(msg)
    return busybox


class Server:
    """A loopback TCP server that runs handler(conn, server) for each
    connection in a thread and keeps every byte it received."""

    def __init__(self, handler, accept=True, backlog=4):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(backlog)
        self.port = self.sock.getsockname()[1]
        self.received = bytearray()
        self.lock = threading.Lock()
        self.handler = handler
        self.conns = []
        self.error = None
        self.thread = None
        if accept:
            self.thread = threading.Thread(target=self._run, daemon=True)
            self.thread.start()

    def _run(self):
        try:
            self.sock.settimeout(30)
            conn, _ = self.sock.accept()
            conn.settimeout(30)
            self.conns.append(conn)
            self.handler(conn, self)
        except Exception as e:  # reported by the test through .error
            self.error = e

    def recv_some(self, conn, timeout=5.0):
        conn.settimeout(timeout)
        try:
            data = conn.recv(65536)
        except socket.timeout:
            return b""
        with self.lock:
            self.received += data
        return data

    def recv_until(self, conn, needle, timeout=10.0):
        end = time.time() + timeout
        while needle not in self.received and time.time() < end:
            if not self.recv_some(conn, max(0.05, end - time.time())):
                if needle not in self.received and time.time() >= end:
                    break
        return needle in self.received

    def close(self):
        for c in self.conns:
            try:
                c.close()
            except OSError:
                pass
        self.sock.close()
        if self.thread:
            self.thread.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Client:
    """build/zumoka in a pseudo-terminal."""

    def __init__(self, args, env=None, rows=24, cols=80, locale="C", binary=None, ignored=()):
        """ignored: signals the program starts with ignored, as under nohup."""
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.tty_before = termios.tcgetattr(slave)
        e = dict(os.environ)
        e.pop("ZUMOKARC", None)
        e.pop("ZUMOKAKEY", None)
        # The data-file search also looks at these; a test names them itself.
        for var in ("HOSTS", "SERVICES", "TEEN"):
            e.pop(var, None)
        e["XDG_CONFIG_HOME"] = "/nonexistent/zumoka-test-config"
        e["LC_ALL"] = locale
        e["LANG"] = locale
        # The terminal type follows TERM: the data-path tests use a terminal
        # that names none, so the host sees only what they type; tests of the
        # terminal type set TERM themselves.
        e["TERM"] = "dumb"
        if env:
            e.update(env)
        self.proc = subprocess.Popen(
            [binary or BIN] + list(args), stdin=slave, stdout=slave, stderr=slave, env=e,
            start_new_session=True, cwd=e.get("ZUMOKA_CWD", None),
            preexec_fn=lambda: self._start(ignored))
        os.close(slave)
        self.output = bytearray()
        self.rc = None

    @staticmethod
    def _start(ignored):
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        for sig in ignored:
            signal.signal(sig, signal.SIG_IGN)

    def _pump(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.output += data
        return True

    def expect(self, pattern, timeout=10.0):
        """Waits until pattern (bytes, or a compiled bytes regex) appears in
        the output; returns True when it did. A bytes pattern is looked for
        only in what arrived since the last look, so a long output costs no
        more than its length."""
        end = time.time() + timeout
        seen = 0

        def found():
            nonlocal seen
            if isinstance(pattern, bytes):
                start = max(0, seen - len(pattern))
                seen = len(self.output)
                return self.output.find(pattern, start) >= 0
            return bool(pattern.search(self.output))

        while True:
            if found():
                return True
            left = end - time.time()
            if left <= 0:
                return False
            if not self._pump(min(left, 0.2)) and self.proc.poll() is not None:
                while self._pump(0.05):
                    pass
                return found()

    def send(self, data, pause=0.0):
        if pause:
            for b in data:
                os.write(self.master, bytes([b]))
                time.sleep(pause)
        else:
            os.write(self.master, data)

    def tty_now(self):
        return termios.tcgetattr(self.master)

    def wait_line_mode(self, timeout=10.0):
        """Waits until the program has put the terminal in canonical mode
        (a line prompt reads), draining its output; True once it has."""
        end = time.time() + timeout
        while time.time() < end:
            if self.tty_now()[3] & termios.ICANON:
                return True
            self._pump(0.02)
        return False

    def wait(self, timeout=10.0):
        """Waits for the program to end, draining its output; the exit
        status, or None when it is still running (then it is killed)."""
        end = time.time() + timeout
        while time.time() < end:
            self._pump(0.05)
            if self.proc.poll() is not None:
                while self._pump(0.05):
                    pass
                self.rc = self.proc.returncode
                return self.rc
        self.kill()
        return None

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(5)

    def close(self):
        self.kill()
        try:
            os.close(self.master)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@contextlib.contextmanager
def connected(handler, options=(), **client_args):
    """A scripted host (handler runs its side, as for Server) and the
    program connected to it on loopback: options, then the host's address
    and port. Yields (server, client); both are closed on the way out,
    the client first."""
    with Server(handler) as srv:
        with Client(list(options) + ["127.0.0.1", str(srv.port)], **client_args) as cl:
            yield srv, cl


def host_sends(*writes, pause=0.0, stay=10):
    """A host handler that sends each piece in its own write, pausing
    between them, then stays (at most stay seconds) until the test closes
    it."""
    def handler(conn, srv):
        for w in writes:
            conn.sendall(w)
            if pause:
                time.sleep(pause)
        srv.recv_until(conn, b"\x00never", timeout=stay)
    return handler


def keep_received(conn, srv, seconds):
    """What the client sends, each piece kept in srv.received as it comes
    and handed on, until the client leaves or the time is up."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            data = conn.recv(65536)
        except OSError:
            return
        if not data:
            return
        with srv.lock:
            srv.received += data
        yield data


def wait_until(cond, timeout):
    """Whether cond() came true within timeout seconds, looked at every 50 ms."""
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


def sj(text):
    """The Shift_JIS bytes of a text, as the program prints it under LC_ALL=C."""
    return text.encode("cp932")


# The program's lines around the escape menu, as it prints them under LC_ALL=C.
MENU = sj("[-- enter menu --]")
LEAVE = b"[-- leave menu --]"
CONNECTED = sj("[^@ でメニュー]")


def expect_after(cl, mark, needle, timeout=10.0):
    """Waits until needle appears in the output after position mark."""
    end = time.time() + timeout
    while needle not in cl.output[mark:]:
        left = end - time.time()
        if left <= 0 or (not cl._pump(min(left, 0.2)) and cl.proc.poll() is not None):
            return needle in cl.output[mark:]
    return True


def menu(cl, item):
    """CTRL+@, then the item key once the list is shown."""
    mark = len(cl.output)
    cl.send(b"\x00")
    assert expect_after(cl, mark, MENU), cl.output[mark:]
    cl.send(item)
    return mark


def hold_open(stop):
    """A handler that keeps every byte it gets until stop is set or the
    client closes."""
    def handler(conn, srv):
        end = time.time() + 60
        conn.settimeout(0.1)
        while not stop.is_set() and time.time() < end:
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            with srv.lock:
                srv.received += data
        conn.close()
    return handler


def data_of(raw):
    """What the client sent, without its telnet commands."""
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] != 0xFF:
            out.append(raw[i])
            i += 1
        elif i + 1 < len(raw) and raw[i + 1] == 0xFA:
            j = raw.find(b"\xff\xf0", i + 2)
            i = len(raw) if j < 0 else j + 2
        elif i + 1 < len(raw) and raw[i + 1] >= 0xFB:
            i += 3
        else:
            i += 2
    return bytes(out)


def wait_received(srv, want, timeout=10.0):
    """Whether want, telnet commands taken out, reached the server in time."""
    end = time.time() + timeout
    while time.time() < end:
        with srv.lock:
            if want in data_of(bytes(srv.received)):
                return True
        time.sleep(0.05)
    return False


@contextlib.contextmanager
def released(event):
    """Sets event on the way out, first of all when it is the last item of
    a with-statement: a handler waiting on it lets its connection go."""
    try:
        yield event
    finally:
        event.set()


@contextlib.contextmanager
def removed(path):
    """Removes the directory tree at path on the way out."""
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


# The prompt of program_script's shell.
PROMPT = b"ZSH> "


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, timeout=10.0):
    """True once something listens on 127.0.0.1:port (read from
    /proc/net/tcp, so no connection is made to the server)."""
    want = f"0100007F:{port:04X}"
    end = time.time() + timeout
    while time.time() < end:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1] == want and fields[3] == "0A":
                    return True
        time.sleep(0.05)
    return False


def program_script(tmp):
    """The login program of the servers: a shell with a known prompt."""
    path = os.path.join(tmp, "login.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nunset ENV\nPS1='ZSH> ' exec /bin/sh -i\n")
    os.chmod(path, 0o755)
    return path


def start_server(argv):
    """Starts a server in its own process group, so it and every process it
    forks for a connection can be stopped by that group's id."""
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop_server(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(5)


@contextlib.contextmanager
def peer_server(argv):
    """A peer server started as start_server starts it, stopped with every
    process it forked on the way out."""
    proc = start_server(argv)
    try:
        yield proc
    finally:
        stop_server(proc)


def settings_file(work, words):
    path = os.path.join(work, "ZUMOKA.DEF")
    with open(path, "w", encoding="ascii") as f:
        f.write("[default]\n" + "".join("opt %s\n" % w for w in words))
    return {"ZUMOKA_MACHINE": "pc98", "ZUMOKARC": path}


class NeverAccepting:
    """A loopback port whose listener's accept queue is full: further SYNs
    are dropped, so a connect to it never completes."""

    def __enter__(self):
        self.lst = socket.socket()
        self.lst.bind(("127.0.0.1", 0))
        self.lst.listen(0)
        self.port = self.lst.getsockname()[1]
        self.fillers = []
        try:
            for _ in range(16):
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", self.port))
                self.fillers.append(s)
                _, w, _ = select.select([], [s], [], 0.3)
                if not w:
                    return self
            raise AssertionError("the listener's queue never filled")
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *exc):
        for s in self.fillers:
            s.close()
        self.lst.close()


def cancel_with_esc(cl):
    """ESC while connecting: the program gives up and ends as it should."""
    cl.send(b"\x1b")
    assert cl.wait(10) == 0, cl.output[-300:]
    assert sj("[キャンセル]") in cl.output, cl.output[-300:]
    assert cl.tty_now() == cl.tty_before


class SmallWindowServer(Server):
    """A Server whose connection has a small receive buffer, set before
    listen so the window stays small: a peer that stops reading then
    stops the sender soon."""

    def __init__(self, handler):
        super().__init__(handler, accept=False)
        self.sock.close()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()


def type_line(cl, text):
    """Types a line at a shell, a key at a time, and Enter."""
    cl.send(text + b"\r", pause=0.02)


def project_version():
    """The version CMakeLists.txt gives the project."""
    text = open(os.path.join(SRC, "CMakeLists.txt")).read()
    m = re.search(r"project\(zumoka\s+VERSION\s+([0-9.]+)", text)
    assert m, "no project version in CMakeLists.txt"
    return m.group(1)


def script_tests(namespace):
    """The functions named test_* that a script defines, in file order."""
    name = namespace.get("__name__")
    found = [f for n, f in namespace.items()
             if n.startswith("test_") and inspect.isfunction(f) and f.__module__ == name]
    return sorted(found, key=lambda f: f.__code__.co_firstlineno)


def run_tests(*listed):
    """Runs the calling script's tests (script_tests); prints one line per
    test and the closing count line. Exit status 77 when every test was
    skipped."""
    if listed:
        raise TypeError("run_tests finds the script's test_* functions itself: drop the list")
    tests = script_tests(inspect.stack()[1].frame.f_globals)
    assert tests, "no test_* function in the script"
    passed = failed = skipped = 0
    for t in tests:
        name = t.__name__
        try:
            t()
            passed += 1
            print(f"PASS {name}")
        except Skip as s:
            skipped += 1
            print(f"SKIP {name}: {s}")
        except Exception:
            failed += 1
            print(f"FAIL {name}")
            traceback.print_exc()
        sys.stdout.flush()
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        sys.exit(1)
    if skipped and not passed:
        sys.exit(SKIP)
    sys.exit(0)
