"""The log end to end: /L and the settings "log" line open a capture before
the connection, so the file holds the host's text from its first byte;
its name expanded from strftime conversions, &H and &P; appended to; in
the file while the session goes on; time stamps with TIMESTAMP."""
import datetime
import os
import re
import shutil
import tempfile
import threading
import time

from harness import (CONNECTED, Client, Server, connected, expect_after, hold_open, menu, released, removed,
                     run_tests, sj, wait_until)

STAMP = re.compile(rb"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] ")


def held(stop, first=b""):
    """A handler that sends first at once, before any key, then keeps the
    connection until stop is set or the client closes."""
    def handler(conn, srv):
        if first:
            conn.sendall(first)
        hold_open(stop)(conn, srv)
    return handler


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def quit_session(cl):
    menu(cl, b"1")
    return cl.wait(15)


def test_the_log_holds_the_banner_sent_before_any_key_and_the_name_is_expanded():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    stop = threading.Event()
    banner = b"\xff\xfb\x01Welcome to the router\r\n\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\r\nlogin: "
    srv = Server(held(stop, banner))
    before = datetime.datetime.now().replace(microsecond=0)
    with (removed(work),
          srv,
          Client(["/N", "/L" + work + "/%Y%m%d-%H%M%S-&H-&P.log", "127.0.0.1", str(srv.port)],
                 env={"ZUMOKA_MACHINE": "pc98"}) as cl,
          released(stop)):
        assert cl.expect(b"login: "), cl.output
        names = os.listdir(work)
        assert len(names) == 1, names
        m = re.fullmatch(r"(\d{8}-\d{6})-127\.0\.0\.1-%d\.log" % srv.port, names[0])
        assert m, names
        stamp = datetime.datetime.strptime(m.group(1), "%Y%m%d-%H%M%S")
        assert before <= stamp <= datetime.datetime.now(), (before, stamp)
        path = os.path.join(work, names[0])
        assert sj("[ログ: ") + path.encode() + b"]" in cl.output, cl.output
        # The banner from its first byte, the telnet command taken out.
        assert wait_until(lambda: file_bytes(path) == banner[3:], 5), file_bytes(path)
        assert quit_session(cl) == 0, cl.output


def test_a_settings_log_line_appends_and_a_host_cannot_lead_out_of_the_directory():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    os.mkdir(os.path.join(work, "logs"))
    stop = threading.Event()
    srv = Server(held(stop, b"second session\r\n"))
    hosts = os.path.join(work, "HOSTS")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 ../up/router\n")
    # The host as given names the file with its separators made '_'.
    log = os.path.join(work, "logs", "_._up_router-%d.log" % srv.port)
    with open(log, "wb") as f:
        f.write(b"first session\r\n")
    rc = os.path.join(work, "ZUMOKA.DEF")
    with open(rc, "w") as f:
        f.write("[default]\nlog logs/&H-&P.log\n")
    with (removed(work),
          srv,
          Client(["/N", "../up/router", str(srv.port)],
                 env={"ZUMOKA_MACHINE": "pc98", "ZUMOKARC": rc, "HOSTS": hosts, "ZUMOKA_CWD": work}) as cl,
          released(stop)):
        assert cl.expect(b"second session"), cl.output
        assert wait_until(lambda: file_bytes(log) == b"first session\r\nsecond session\r\n", 5), file_bytes(log)
        assert sorted(os.listdir(work)) == ["HOSTS", "ZUMOKA.DEF", "logs"], os.listdir(work)
        assert quit_session(cl) == 0, cl.output


def test_each_line_is_in_the_file_while_the_session_goes_on():
    # As tail -f would see it: the host sends a line and keeps the
    # connection; the file has it while the program still runs.
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "live.log")
    go = [threading.Event() for _ in range(3)]
    stop = threading.Event()

    def handler(conn, srv):
        for i, ev in enumerate(go):
            if not ev.wait(20):
                return
            conn.sendall(b"line %d\r\n" % i)
        held(stop)(conn, srv)

    with (removed(work),
          connected(handler, ["/N", "/L" + path], env={"ZUMOKA_MACHINE": "pc98"}) as (srv, cl),
          released(stop)):
        assert cl.expect(CONNECTED), cl.output
        want = b""
        for i, ev in enumerate(go):
            ev.set()
            want += b"line %d\r\n" % i
            assert wait_until(lambda: file_bytes(path) == want, 5), (i, file_bytes(path))
            assert cl.proc.poll() is None
        assert quit_session(cl) == 0, cl.output


def test_timestamp_begins_every_line_once_and_leaves_the_text_as_it_was():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "stamped.log")
    rc = os.path.join(work, "ZUMOKA.DEF")
    with open(rc, "w") as f:
        f.write("[default]\noptions TIMESTAMP\n")
    stop = threading.Event()
    # A line cut across two receives, a control sequence, an empty line
    # and one the host leaves open.
    pieces = [b"first line\r\n", b"cut ", b"across\r\n\x1b[1mbold\x1b[m\r\n\r\n", b"prompt> "]
    sent = [threading.Event() for _ in pieces]

    def handler(conn, srv):
        for i, p in enumerate(pieces):
            conn.sendall(p)
            sent[i].wait(20)
        held(stop)(conn, srv)

    srv = Server(handler)
    before = datetime.datetime.now() - datetime.timedelta(seconds=1)
    with (removed(work),
          srv,
          Client(["/N", "/L" + path, "127.0.0.1", str(srv.port)],
                 env={"ZUMOKA_MACHINE": "pc98", "ZUMOKARC": rc}) as cl,
          released(stop)):
        for i, p in enumerate(pieces):
            # Each piece reaches the file on its own receive.
            so_far = b"".join(pieces[:i + 1])
            assert wait_until(lambda: STAMP.sub(b"", file_bytes(path)) == so_far, 5), (i, file_bytes(path))
            sent[i].set()
        data = file_bytes(path)
        lines = data.split(b"\n")
        assert len(lines) == 5, lines
        texts = []
        for line in lines:
            m = STAMP.match(line)
            assert m, line
            t = datetime.datetime.strptime(m.group(1).decode(), "%Y-%m-%d %H:%M:%S.%f")
            assert before <= t <= datetime.datetime.now(), (before, t)
            texts.append(line[m.end():])
            assert not STAMP.search(texts[-1]), line
        assert b"\n".join(texts) == b"".join(pieces), texts
        assert quit_session(cl) == 0, cl.output


def test_menu_items_5_and_4_stop_the_log_and_start_a_capture():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    log = os.path.join(work, "session.log")
    cap = os.path.join(work, "later.log")
    go = threading.Event()
    stop = threading.Event()

    def handler(conn, srv):
        conn.sendall(b"to the log\r\n")
        if go.wait(20):
            conn.sendall(b"to the capture\r\n")
        held(stop)(conn, srv)

    srv = Server(handler)
    cl = Client(["/N", "/L" + log, "127.0.0.1", str(srv.port)], env={"ZUMOKA_MACHINE": "pc98"})

    def item(key, needle):
        mark = menu(cl, key)
        assert expect_after(cl, mark, needle), cl.output[mark:]

    try:
        assert cl.expect(b"to the log"), cl.output
        item(b"4", sj("[受信中です。]"))
        item(b"5", sj("[ファイル受信終了]"))
        item(b"4", sj("受信ファイル名>"))
        cl.send(cap.encode() + b"\r")
        assert cl.expect(sj("[ファイル受信開始]\r\n[-- leave menu --]")), cl.output
        go.set()
        assert cl.expect(b"to the capture"), cl.output
        assert wait_until(lambda: file_bytes(cap) == b"to the capture\r\n", 5), file_bytes(cap)
        assert file_bytes(log) == b"to the log\r\n"
        assert quit_session(cl) == 0, cl.output
    finally:
        stop.set()
        cl.close()
        srv.close()
        shutil.rmtree(work, ignore_errors=True)


def test_a_log_that_cannot_be_written_ends_nothing():
    # A full disk, and a FIFO whose reader goes away (EPIPE): the text is
    # lost, the session goes on.
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    try:
        for target in ("/dev/full", fifo):
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if target == fifo else None
            stop = threading.Event()
            go = threading.Event()

            def handler(conn, srv):
                conn.sendall(b"a line the file cannot take\r\n")
                if go.wait(20):
                    conn.sendall(b"and the session goes on\r\n")
                hold_open(stop)(conn, srv)

            srv = Server(handler)
            cl = Client(["/N", "/L" + target, "127.0.0.1", str(srv.port)], env={"ZUMOKA_MACHINE": "pc98"})
            try:
                assert cl.expect(b"the file cannot take"), (target, cl.output)
                if reader is not None:
                    got = b""
                    end = time.time() + 5
                    while b"cannot take" not in got and time.time() < end:
                        try:
                            got += os.read(reader, 4096)
                        except BlockingIOError:
                            time.sleep(0.05)
                    assert b"cannot take" in got, got
                    os.close(reader)
                    reader = None
                go.set()
                assert cl.expect(b"and the session goes on"), (target, cl.output)
                assert quit_session(cl) == 0, (target, cl.output)
            finally:
                if reader is not None:
                    os.close(reader)
                stop.set()
                cl.close()
                srv.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests()
