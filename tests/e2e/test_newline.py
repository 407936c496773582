"""What Enter sends, end to end: a settings "newline" line chooses it per
host in character mode; without one it is CR LF, in line mode, with the
host in binary mode and with the local echo alike."""
import os
import tempfile
import threading
import time

from harness import (Client, Server, data_of, expect_after, hold_open, menu, released, removed, run_tests,
                     wait_until)

IAC, DO, WILL = 0xFF, 0xFD, 0xFB
BINARY = 0


def test_what_enter_sends():
    rows = [
        # newline line, line mode, host asks for binary, what the host gets
        (None, False, False, b"ab\r\n"),
        ("crlf", False, False, b"ab\r\n"),
        ("cr", False, False, b"ab\r"),
        ("CRNUL", False, False, b"ab\r\x00"),
        ("lf", False, False, b"ab\n"),
        (None, True, False, b"ab\r\n"),
        ("cr", True, False, b"ab\r\n"),
        ("lf", True, False, b"ab\r\n"),
        (None, False, True, b"ab\r\n"),
        ("cr", False, True, b"ab\r"),
        ("crnul", False, True, b"ab\r\x00"),
    ]
    for newline, line_mode, binary, want in rows:
        case = (newline, line_mode, binary)
        work = tempfile.mkdtemp(prefix="zumoka-e2e-")
        rc = os.path.join(work, "ZUMOKA.DEF")
        with open(rc, "w") as f:
            f.write("[default]\n" + (f"newline {newline}\n" if newline else ""))
        stop = threading.Event()

        def handler(conn, srv):
            if binary:
                conn.sendall(bytes([IAC, DO, BINARY, IAC, WILL, BINARY]))
            conn.sendall(b"ready>")
            hold_open(stop)(conn, srv)

        srv = Server(handler)
        args = ["/N"] + (["/8"] if binary else []) + ["127.0.0.1", str(srv.port)]
        with (removed(work),
              srv,
              Client(args, env={"ZUMOKA_MACHINE": "pc98", "ZUMOKARC": rc}) as cl,
              released(stop)):
            assert cl.expect(b"ready>"), (case, cl.output)
            if binary:
                # The client's answer to DO BINARY: it sends in binary now.
                assert wait_until(lambda: bytes([IAC, WILL, BINARY]) in srv.received, 5), (case, srv.received)
            if line_mode:
                mark = menu(cl, b"9")
                assert expect_after(cl, mark, b"[-- leave menu --]"), (case, cl.output)
            mark = len(cl.output)
            cl.send(b"ab\r")
            assert wait_until(lambda: data_of(bytes(srv.received)).endswith(want[-1:]), 5), (case, srv.received)
            time.sleep(0.2)   # anything more Enter would send
            with srv.lock:
                got = data_of(bytes(srv.received))
            assert got == want, (case, got)
            # The local echo ends the line on the screen whatever was sent.
            assert cl.expect(b"ab\r\n"), (case, cl.output[mark:])
            menu(cl, b"1")
            assert cl.wait(15) == 0, (case, cl.output)


if __name__ == "__main__":
    run_tests()
