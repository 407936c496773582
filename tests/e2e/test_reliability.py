"""Reliability end to end: a send the host never takes sleeps instead of
spinning and ends on a reset; every terminating signal and job control
give the terminal back; a blocked terminal or an endless data file does
not keep a signal from being acted on; the capture file is not inherited;
a full capture is only a failed write; the FFh escape of a key definition
keeps type-ahead; the key that ends the close wait is left for the shell;
long messages are printed whole."""
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time

from harness import BIN, Client, Server, connected, run_tests, sj, wait_until

RETRY = sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]")
RESET_TEXT = sj("[原因不明の切断]")
CLOSING = sj("[切断中]")
CLOSED = sj("[切断完了]")
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class StalledHost:
    """A host that never reads what it is sent, keeps sending a line every
    50 ms while told to, and at the end resets or stays silent."""

    def __init__(self):
        self.sending = threading.Event()
        self.sending.set()
        self.reset = threading.Event()
        self.done = threading.Event()
        self.srv = Server(self.handler)
        self.port = self.srv.port

    def handler(self, conn, srv):
        conn.sendall(b"ready\n")
        conn.setblocking(False)
        while not self.done.is_set():
            if self.reset.is_set():
                conn.setblocking(True)
                conn.sendall(b"last words\n")
                time.sleep(0.2)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            if self.sending.is_set():
                try:
                    conn.send(b"host keeps talking\n")
                except BlockingIOError:
                    pass
            time.sleep(0.05)

    def close(self):
        self.done.set()
        self.srv.close()


def start_file_send(cl, path):
    cl.send(b"\x00")
    assert cl.expect(b"[-- enter menu --]", 10)
    cl.send(b"2")
    assert cl.expect(sj("送信ファイル名>"), 10)
    cl.send(path.encode() + b"\r")
    assert cl.expect(RETRY, 60), cl.output[-300:]


def big_file(d, size=16 << 20):
    path = os.path.join(d, "big.bin")
    with open(path, "wb") as f:
        f.write(b"x" * size)
    return path


def test_stalled_host_that_keeps_sending_costs_no_cpu():
    host = StalledHost()
    with tempfile.TemporaryDirectory() as d:
        cl = Client(["/N", "127.0.0.1", str(host.port)])
        try:
            assert cl.expect(b"ready", 10)
            start_file_send(cl, big_file(d))
            before = cpu_seconds(cl.proc.pid)
            for _ in range(30):  # 3 s of retrying, the terminal read meanwhile
                cl._pump(0.1)
            used = cpu_seconds(cl.proc.pid) - before
            print(f"stalled host: {used:.2f} CPU s in 3 s of retrying")
            # A spinning retry uses the whole 3 s.
            assert used < 0.5, used
            cl.send(b"\x1b")
            assert cl.expect(sj("[ファイル送信終了]"), 30), cl.output[-300:]
            assert cl.proc.poll() is None
        finally:
            cl.close()
            host.close()


def test_reset_while_retrying_ends_the_connection():
    host = StalledHost()
    with tempfile.TemporaryDirectory() as d:
        cl = Client(["/N", "127.0.0.1", str(host.port)])
        try:
            assert cl.expect(b"ready", 10)
            start_file_send(cl, big_file(d))
            host.reset.set()
            assert cl.wait(20) == 0, cl.output[-300:]
            out = bytes(cl.output)
            tail = out[out.index(RETRY):]
            assert RESET_TEXT in tail, tail[-300:]
            assert sj("[相手からの切断要求]") not in tail
            assert CLOSED in tail
            assert cl.tty_now() == cl.tty_before
        finally:
            cl.close()
            host.close()


def test_send_with_the_keyboard_ended_gives_up():
    # Standard input a pipe that ends right after starting a file send: no
    # ESC can come, so the retry ends by itself, the send with it, and the
    # session goes on until the host ends it.
    host = StalledHost()
    env = dict(os.environ, LC_ALL="C", XDG_CONFIG_HOME="/nonexistent/zumoka-test-config")
    for var in ("ZUMOKARC", "ZUMOKAKEY", "HOSTS", "SERVICES", "TEEN"):
        env.pop(var, None)
    with tempfile.TemporaryDirectory() as d:
        path = big_file(d)
        proc = subprocess.Popen([BIN, "/N", "127.0.0.1", str(host.port)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        try:
            proc.stdin.write(b"\x002" + path.encode() + b"\r")
            proc.stdin.close()
            out = bytearray()
            done = sj("[ファイル送信終了]")
            end = time.time() + 30
            while done not in out and time.time() < end and proc.poll() is None:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                out += chunk
            assert RETRY in out, out[-300:]
            assert done in out, out[-300:]
            assert proc.poll() is None  # the session goes on
            host.reset.set()
            end = time.time() + 20
            while time.time() < end:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                out += chunk
            assert proc.wait(10) == 0
            assert RESET_TEXT in out, out[-300:]
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait(5)
            host.close()


def idle_session(extra_env=None, args=()):
    return connected(lambda conn, srv: (conn.sendall(b"ready\n"), srv.recv_some(conn, 30)),
                     ["/N"] + list(args), env=extra_env)


def test_every_terminating_signal_restores_the_terminal():
    import signal
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF):
        with idle_session() as (srv, cl):
            assert cl.expect(b"ready", 10), (sig, cl.output[-200:])
            assert cl.tty_now() != cl.tty_before  # raw while connected
            os.kill(cl.proc.pid, sig)
            assert cl.wait(10) == 128 + sig, (sig, cl.rc)
            assert cl.tty_now() == cl.tty_before, sig


def test_signals_ignored_at_start_stay_ignored():
    # As under nohup: SIGHUP (and here SIGTERM, SIGINT, SIGSEGV) ignored by
    # the invoker; sent to the program, nothing happens and the session
    # goes on, and the child interpreter gets the first three ignored too.
    import signal
    passed_on = (signal.SIGHUP, signal.SIGTERM, signal.SIGINT)
    ignored = passed_on + (signal.SIGSEGV,)
    with tempfile.TemporaryDirectory() as d:
        child = os.path.join(d, "child.sh")
        with open(child, "w") as f:
            f.write("#!/bin/sh\ngrep SigIgn /proc/$$/status\necho CHILD-DONE\n")
        os.chmod(child, 0o755)
        srv = Server(ready_then_read_until(b"still here", 30))
        # A sanitizer build's own SIGSEGV handler would take the signal the
        # invoker ignored; the program's rule is what is tested here.
        asan = (os.environ.get("ASAN_OPTIONS", "") + ":handle_segv=0").lstrip(":")
        with (srv,
              Client(["/N", "127.0.0.1", str(srv.port)], env={"COMSPEC": child, "ASAN_OPTIONS": asan},
                     ignored=ignored) as cl):
            assert cl.expect(b"ready", 10), cl.output[-200:]
            for sig in ignored:
                os.kill(cl.proc.pid, sig)
            time.sleep(0.3)
            assert cl.proc.poll() is None, (cl.rc, cl.output[-200:])
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"e")
            assert cl.expect(b"CHILD-DONE", 10), cl.output[-300:]
            out = bytes(cl.output)
            mask = int(out[out.rindex(b"SigIgn:"):].split()[1], 16)
            for sig in passed_on:
                assert mask & (1 << (sig - 1)), (sig, hex(mask))
            cl.send(b"still here")
            assert wait_until(lambda: b"still here" in srv.received, 10), bytes(srv.received)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"1")
            assert cl.wait(10) == 0, cl.output[-200:]
            assert cl.tty_now() == cl.tty_before


def test_crash_signal_restores_the_terminal_and_ends_by_it():
    import signal
    for sig in (signal.SIGSEGV, signal.SIGABRT):
        with idle_session() as (srv, cl):
            assert cl.expect(b"ready", 10), (sig, cl.output[-200:])
            assert cl.tty_now() != cl.tty_before
            os.kill(cl.proc.pid, sig)
            assert cl.wait(10) == -sig, (sig, cl.rc)
            assert cl.tty_now() == cl.tty_before, sig


def test_ctrl_backslash_at_a_prompt_does_not_end_the_program():
    with idle_session() as (srv, cl):
        assert cl.expect(b"ready", 10)
        cl.send(b"\x00")
        assert cl.expect(b"[-- enter menu --]", 10)
        cl.send(b"4")
        assert cl.expect(sj("受信ファイル名>"), 10)
        assert cl.wait_line_mode(), cl.output
        cl.send(b"\x1c")  # Ctrl-\ : SIGQUIT from the terminal in line mode
        time.sleep(0.3)
        assert cl.proc.poll() is None, cl.output[-200:]
        cl.send(b"\r")
        assert cl.expect(b"[-- leave menu --]", 10)
        cl.send(b"\x00")
        assert cl.expect(b"[-- enter menu --]", 10)
        cl.send(b"1")
        assert cl.wait(10) == 0
        assert cl.tty_now() == cl.tty_before


def test_sigterm_with_the_terminal_unread():
    import signal

    def flood(conn, srv):
        conn.sendall(b"ready\n")
        try:
            while True:
                conn.sendall(b"flood " * 1000)
        except OSError:
            pass

    with connected(flood, ["/N"]) as (srv, cl):
        assert cl.expect(b"ready", 10)
        time.sleep(1.0)  # not read any more: the program's output blocks
        os.kill(cl.proc.pid, signal.SIGTERM)
        try:
            rc = cl.proc.wait(5)  # still without reading the terminal
        except subprocess.TimeoutExpired:
            rc = None
        assert rc == 128 + signal.SIGTERM, rc
        assert cl.tty_now() == cl.tty_before


def test_endless_key_file_does_not_hang_the_start():
    import signal
    with idle_session({"ZUMOKAKEY": "/dev/zero"}) as (srv, cl):
        assert cl.expect(b"ready", 20), cl.output[-200:]
        os.kill(cl.proc.pid, signal.SIGTERM)
        assert cl.wait(10) == 128 + signal.SIGTERM
        assert cl.tty_now() == cl.tty_before


def test_capture_at_the_file_size_limit_is_a_failed_write():
    text = b"".join(b"line %06d of the host text\n" % i for i in range(4000))

    def handler(conn, srv):
        conn.sendall(b"ready\n")
        assert srv.recv_until(conn, b"g", 20)
        conn.sendall(text + b"the end\n")
        conn.shutdown(socket.SHUT_WR)
        srv.recv_some(conn, 10)

    srv = Server(handler)
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        # ulimit -f counts 512-byte blocks in dash: 8 KiB.
        cl = Client(["-c", 'ulimit -f 16; exec "$0" "$@"', BIN, "/N", "127.0.0.1", str(srv.port)],
                    binary="/bin/sh")
        try:
            assert cl.expect(b"ready", 10)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"4")
            assert cl.expect(sj("受信ファイル名>"), 10)
            cl.send(cap.encode() + b"\r")
            assert cl.expect(b"[-- leave menu --]", 10)
            cl.send(b"g")
            assert cl.wait(20) == 0, cl.output[-300:]
            assert b"the end" in cl.output
            size = os.path.getsize(cap)
            assert 0 < size <= 8192, size
            assert cl.tty_now() == cl.tty_before
        finally:
            cl.close()
            srv.close()


def test_child_interpreter_inherits_no_capture_or_socket():
    with tempfile.TemporaryDirectory() as d:
        cap = os.path.join(d, "cap.txt")
        child = os.path.join(d, "child.sh")
        with open(child, "w") as f:
            f.write("#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"FD $f $(readlink $f)\"; done\n"
                    "echo CHILD-DONE\n")
        os.chmod(child, 0o755)
        with idle_session({"COMSPEC": child}) as (srv, cl):
            assert cl.expect(b"ready", 10)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"4")
            assert cl.expect(sj("受信ファイル名>"), 10)
            cl.send(cap.encode() + b"\r")
            assert cl.expect(b"[-- leave menu --]", 10)
            cl.send(b"\x00")
            assert cl.expect(b"[-- enter menu --]", 10)
            cl.send(b"e")
            assert cl.expect(b"CHILD-DONE", 10), cl.output[-300:]
            out = bytes(cl.output)
            listing = out[out.rindex(b"[-- enter menu --]"):out.index(b"CHILD-DONE")]
            assert b"FD " in listing
            assert cap.encode() not in listing, listing
            assert b"socket:" not in listing, listing


def ready_then_read_until(marker, timeout):
    """A host that says "ready" and then reads until marker has come."""
    def handler(conn, srv):
        conn.sendall(b"ready\n")
        end = time.time() + timeout
        while marker not in srv.received and time.time() < end:
            srv.recv_some(conn, 1)
    return handler


def test_key_definition_ending_in_ff_keeps_type_ahead():
    with tempfile.TemporaryDirectory() as d:
        keyfile = os.path.join(d, "ZUMOKA.KEY")
        with open(keyfile, "w") as f:
            f.write("[default]\na \\XFF\n")
        with connected(ready_then_read_until(b"q", 20), env={"ZUMOKAKEY": keyfile}) as (srv, cl):
            assert cl.expect(b"ready", 10)
            cl.send(b"aq")  # one write: q waits behind a
            assert wait_until(lambda: b"q" in srv.received, 10), bytes(srv.received)
            assert bytes(srv.received).endswith(b"\xffq"), bytes(srv.received)
            assert b"[INTERNAL ESCAPED ERROR]" not in cl.output


def test_key_that_ends_the_close_wait_is_left_for_the_shell():
    # The host never closes its side; under a shell the key typed during
    # the close wait ends it and is then read by the shell.
    srv = Server(lambda conn, srv: (conn.sendall(b"ready\n"), srv.recv_some(conn, 30),
                                    time.sleep(30)))
    with srv, Client(["-i"], binary="/bin/dash", env={"PS1": "$ "}) as cl:
        assert cl.expect(b"$ ", 10)
        cl.send(f"{BIN} /N 127.0.0.1 {srv.port}; echo AFTER\n".encode())
        assert cl.expect(b"ready", 10), cl.output[-300:]
        cl.send(b"\x00")
        assert cl.expect(b"[-- enter menu --]", 10)
        cl.send(b"1")
        assert cl.expect(CLOSING, 10)
        time.sleep(0.5)
        cl.send(b"echo LEFT-FOR-SHELL\n")
        assert cl.expect(b"\nAFTER\r\n", 10), cl.output[-300:]
        # Typed while the terminal was raw, so not echoed: only its output.
        assert cl.expect(b"$ LEFT-FOR-SHELL\r\n", 10), bytes(cl.output[cl.output.rindex(CLOSING):])


def test_stop_and_continue_under_a_job_control_shell():
    import signal
    with Server(ready_then_read_until(b"Z", 30)) as srv, \
            Client(["-i"], binary="/bin/dash", env={"PS1": "$ "}) as cl:
        assert cl.expect(b"$ ", 10)
        shell_tty = cl.tty_now()
        cl.send(f"{BIN} /N 127.0.0.1 {srv.port}\n".encode())
        assert cl.expect(b"ready", 10), cl.output[-300:]
        assert cl.tty_now() != shell_tty
        children = []
        for task in os.listdir(f"/proc/{cl.proc.pid}/task"):
            with open(f"/proc/{cl.proc.pid}/task/{task}/children") as f:
                children += [int(p) for p in f.read().split()]
        assert len(children) == 1, children
        os.kill(children[0], signal.SIGTSTP)
        mark = len(cl.output)
        assert cl.expect(b"$ ", 10), cl.output[-300:]
        assert wait_until(lambda: cl.tty_now() == shell_tty, 5), (cl.tty_now(), shell_tty)
        cl.send(b"fg\n")
        assert wait_until(lambda: cl.tty_now() != shell_tty, 10)
        cl.send(b"x")  # one key, no Enter: the session's raw modes are back
        assert wait_until(lambda: b"x" in srv.received, 10), bytes(srv.received)
        cl.send(b"\x1aZ")  # Ctrl-Z in the session is a byte for the host
        assert wait_until(lambda: b"Z" in srv.received, 10), bytes(srv.received)
        assert bytes(srv.received).endswith(b"x\x1aZ"), bytes(srv.received)
        assert mark > 0


def test_long_host_text_in_a_message_is_printed_whole():
    name = "h" * 2000 + ".invalid"
    with Client(["/N", name]) as cl:
        assert cl.wait(30) == 0, cl.output[-300:]
        assert sj(f"[接続先指定] {name}: ホストが見つかりません") in cl.output, cl.output[-200:]


if __name__ == "__main__":
    run_tests()
