"""Menu item Z and the window size end to end: under a small job-control
shell the program stops itself with SIGTSTP with the terminal restored,
is raw again once continued, and reports a window size changed while it
was stopped by NAWS at once; the same for a size changed while menu
item E's shell (one with job control) had the terminal."""
import os
import re
import sys
import tempfile
import termios
import threading

from harness import BIN, HERE, LEAVE, Client, Server, keep_received, removed, run_tests, sj, wait_until

DO_NAWS = b"\xff\xfd\x1f"
NAWS_REPORT = re.compile(rb"\xff\xfa\x1f(.)(.)(.)(.)\xff\xf0", re.S)


def naws_host(conn, srv):
    """Asks for the window size, then keeps what the client sends."""
    conn.sendall(DO_NAWS + b"ready\r\n")
    for _ in keep_received(conn, srv, 60):
        pass


def reports(srv):
    """The window sizes the host was told, as (columns, rows)."""
    with srv.lock:
        got = bytes(srv.received)
    return [(a * 256 + b, c * 256 + d) for a, b, c, d in
            ((m.group(i)[0] for i in range(1, 5)) for m in NAWS_REPORT.finditer(got))]


def open_menu_item(cl, key):
    cl.send(b"\x00")
    assert cl.expect(b"[-- enter menu --]", 10), bytes(cl.output)
    assert cl.expect(sj("Z.一時停止"), 10), bytes(cl.output)
    cl.send(key)


def test_item_z_stops_under_job_control_and_the_new_size_is_told_on_return():
    # Run by the shell itself, and by a wrapper script in the same job: the
    # whole job stops, as with Ctrl+Z, so that the shell gets its terminal back.
    for command in ([BIN], ["/bin/sh", "-c", f'{BIN} "$@"; echo WRAPPER DONE', "wrapper"]):
        stop_and_continue(command)


def stop_and_continue(command):
    srv = Server(naws_host)
    parent = os.path.join(HERE, "job_parent.py")
    with (srv,
          Client([parent, "30", "100"] + command + ["/N", "127.0.0.1", str(srv.port)],
                 binary=sys.executable) as cl):
        assert cl.expect(b"ready", 15), bytes(cl.output)
        assert wait_until(lambda: reports(srv) == [(80, 24)], 10), reports(srv)
        raw = cl.tty_now()
        assert not raw[3] & termios.ICANON
        open_menu_item(cl, b"z")
        # Stopped by SIGTSTP, the terminal as the shell had it.
        assert cl.expect(b"JOB STOPPED %d SANE" % 20, 15), bytes(cl.output)
        assert cl.expect(b"JOB CONTINUED", 10), bytes(cl.output)
        assert cl.expect(LEAVE, 10), bytes(cl.output)
        # The size set while it was stopped reached the host, once.
        assert wait_until(lambda: reports(srv) == [(80, 24), (100, 30)], 10), reports(srv)
        assert wait_until(lambda: cl.tty_now() == raw, 10), cl.tty_now()
        cl.send(b"k")  # one key, no Enter: raw again
        assert wait_until(lambda: srv.received.endswith(b"k"), 10), bytes(srv.received)
        open_menu_item(cl, b"1")
        assert cl.expect(b"JOB ENDED 0", 15), bytes(cl.output)
        assert reports(srv) == [(80, 24), (100, 30)], reports(srv)


def test_size_changed_under_item_e_is_told_on_return():
    srv = Server(naws_host)
    tmp = tempfile.mkdtemp(prefix="zumoka-e2e-")
    shell = os.path.join(tmp, "child-shell")
    with open(shell, "w") as f:
        f.write(f"#!/bin/sh\nexec {sys.executable} {os.path.join(HERE, 'job_child.py')}\n")
    os.chmod(shell, 0o755)
    with (removed(tmp),
          srv,
          Client(["/N", "127.0.0.1", str(srv.port)],
                 env={"COMSPEC": shell, "ZUMOKA_CHILD_SIZE": "33 90"}) as cl):
        assert cl.expect(b"ready", 15), bytes(cl.output)
        assert wait_until(lambda: reports(srv) == [(80, 24)], 10), reports(srv)
        open_menu_item(cl, b"e")
        assert cl.expect(b"CHILD RESIZED", 15), bytes(cl.output)
        assert cl.expect(LEAVE, 10), bytes(cl.output)
        assert wait_until(lambda: reports(srv) == [(80, 24), (90, 33)], 10), reports(srv)
        # Back in the session: raw, and the host still reached.
        cl.send(b"k")
        assert wait_until(lambda: srv.received.endswith(b"k"), 10), bytes(srv.received)
        assert reports(srv) == [(80, 24), (90, 33)], reports(srv)


if __name__ == "__main__":
    run_tests()
