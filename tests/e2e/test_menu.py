"""The escape menu end to end: CTRL+@ opens it in the pseudo-terminal, and
its file send, capture, quit and child shell work against a loopback
server."""
import contextlib
import os
import select
import subprocess
import tempfile
import threading
import time

from harness import (BIN, CONNECTED, LEAVE, MENU, SRC, Server, connected, data_of, expect_after, hold_open,
                     menu, released, removed, run_tests, sj, wait_received)


@contextlib.contextmanager
def session(handler, env=None):
    """The program on a PC-98 keyboard, connected to a host that handler
    plays; yields (server, client) once the connected message is shown."""
    with connected(handler, ["/N"], env={"ZUMOKA_MACHINE": "pc98", **(env or {})}) as (srv, cl):
        assert cl.expect(CONNECTED), cl.output
        yield srv, cl


def test_text_file_send_reaches_the_server_with_lf_line_ends():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "note.txt")
    with open(path, "wb") as f:
        f.write(b"first line\r\nsecond \x82\xa0 line\r\n\x1a not sent\r\n")
    want = b"first line\nsecond \x82\xa0 line\n"

    stop = threading.Event()
    with removed(work), session(hold_open(stop)) as (srv, cl), released(stop):
        # A directory is no file to send, and the session goes on.
        m = menu(cl, b"2")
        assert expect_after(cl, m, sj("送信ファイル名>")), cl.output
        cl.send(work.encode() + b"\r")
        assert expect_after(cl, m, sj(f"[{work} がオープンできません]\r\n")), cl.output
        assert expect_after(cl, m, LEAVE)

        m = menu(cl, b"3")
        assert expect_after(cl, m, sj("送信ファイル名>")), cl.output
        cl.send(path.encode() + b"\r")
        assert expect_after(cl, m, sj("[ESCで中止]\r\n[ファイル送信終了]\r\n")), cl.output
        assert expect_after(cl, m, LEAVE)
        assert wait_received(srv, want), srv.received
        menu(cl, b"1")
        assert cl.wait(20) == 0, cl.output
        assert data_of(bytes(srv.received)) == want, srv.received
        assert cl.tty_now() == cl.tty_before, "terminal modes not restored"


def test_a_file_name_typed_ahead_of_the_prompt_is_taken():
    # Typed with the item key in one write, and typed the moment the prompt
    # shows, while the terminal may still be raw: both end at their CR.
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    stop = threading.Event()
    with removed(work), session(hold_open(stop)) as (srv, cl), released(stop):
        for n in range(6):
            cap = os.path.join(work, f"cap{n}.log").encode()
            if n % 2 == 0:
                m = menu(cl, b"4" + cap + b"\r")
            else:
                m = menu(cl, b"4")
                assert expect_after(cl, m, sj("受信ファイル名>")), cl.output[m:]
                cl.send(cap + b"\r")
            assert expect_after(cl, m, sj("[ファイル受信開始]\r\n[-- leave menu --]")), (n, cl.output[m:])
            m = menu(cl, b"5")
            assert expect_after(cl, m, sj("[ファイル受信終了]\r\n[-- leave menu --]")), (n, cl.output[m:])
            assert os.path.exists(cap), n
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output


def test_capture_holds_exactly_what_the_server_sent_between_4_and_5():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    cap = os.path.join(work, "capture.log")
    with open(cap, "wb") as f:
        f.write(b"kept\n")
    payload = b"captured \x82\xa0\x82\xa2 text\r\n\x1b[1mbold\x1b[m\tend \x7e\r\n"
    go_payload = threading.Event()
    go_after = threading.Event()
    stop = threading.Event()

    def handler(conn, srv):
        conn.sendall(b"before capture\r\n")
        if go_payload.wait(20):
            conn.sendall(payload + b"<<mark>>")
        if go_after.wait(20):
            conn.sendall(b"after capture\r\n")
        hold_open(stop)(conn, srv)

    with removed(work), session(handler) as (srv, cl), released(stop):
        assert cl.expect(b"before capture"), cl.output
        m = menu(cl, b"4")
        assert expect_after(cl, m, sj("受信ファイル名>")), cl.output
        cl.send(cap.encode() + b"\r")
        assert expect_after(cl, m, sj("[ファイル受信開始]\r\n[-- leave menu --]")), cl.output
        go_payload.set()
        assert cl.expect(b"<<mark>>"), cl.output
        m = menu(cl, b"5")
        assert expect_after(cl, m, sj("[ファイル受信終了]\r\n[-- leave menu --]")), cl.output
        go_after.set()
        assert cl.expect(b"after capture"), cl.output
        # Not part of the capture: the menu, the messages, what came after.
        with open(cap, "rb") as f:
            assert f.read() == b"kept\n" + payload + b"<<mark>>"
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output


def test_item_1_ends_the_session_with_the_closing_messages():
    closed = threading.Event()

    def handler(conn, srv):
        end = time.time() + 20
        while time.time() < end:
            conn.settimeout(0.2)
            try:
                data = conn.recv(4096)
            except OSError:
                continue
            if data == b"":
                closed.set()
                break
        conn.close()

    with session(handler) as (srv, cl):
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output
        out = bytes(cl.output)
        after = out[out.rfind(MENU):]
        for text in ["[切断中]", "[切断完了]"]:
            assert sj(text) in after, (text, after)
        # Quitting leaves without the leave line, and the peer saw the close.
        assert LEAVE not in after
        assert closed.wait(5)
        assert cl.tty_now() == cl.tty_before, "terminal modes not restored"


def test_item_e_runs_a_shell_that_returns_to_the_session():
    stop = threading.Event()
    with (session(hold_open(stop), env={"COMSPEC": "/bin/sh", "SHELL": "/bin/sh", "PS1": "child$ "})
          as (srv, cl),
          released(stop)):
        m = menu(cl, b"E")
        assert expect_after(cl, m, b"child$ "), cl.output
        # The child has the terminal in its own (canonical, echoing) mode.
        cl.send(b"echo ran-$((6*7))\n")
        assert cl.expect(b"ran-42"), cl.output
        cl.send(b"exit\n")
        assert expect_after(cl, m, LEAVE), cl.output
        # Raw again: one key reaches the server at once, without a line end.
        cl.send(b"z")
        assert wait_received(srv, b"z"), srv.received
        assert data_of(bytes(srv.received)) == b"z"
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output
        assert cl.tty_now() == cl.tty_before, "terminal modes not restored"


def test_a_terminal_key_at_the_menu_is_no_item():
    # Up, F1, Page Up, Alt+x, F11, a paste marker and a double-byte
    # character are each one key that is no item: the menu is left and
    # nothing of the key reaches the host. With /N the keys send the
    # terminal's own sequences; with the sample key file the program's
    # strings are in place and the keys are unbound.
    keys = [b"\x1b[A", b"\x1bOP", b"\x1b[5~", b"\x1bx", b"\x1b[23~", b"\x1b[200~", b"\x82\xa0"]
    sample = {"ZUMOKAKEY": os.path.join(SRC, "examples", "ZUMOKA.KEY")}
    for args, env in [(["/N"], {}), ([], sample)]:
        stop = threading.Event()
        with (connected(hold_open(stop), args, env=dict(env, ZUMOKA_MACHINE="pc98")) as (srv, cl),
              released(stop)):
            assert cl.expect(CONNECTED), cl.output
            for key in keys:
                m = menu(cl, key)
                assert expect_after(cl, m, LEAVE), (args, key, cl.output[m:])
            cl.send(b"z")
            assert wait_received(srv, b"z"), srv.received
            time.sleep(0.2)
            with srv.lock:
                assert data_of(bytes(srv.received)) == b"z", (args, bytes(srv.received))
            menu(cl, b"1")
            assert cl.wait(15) == 0, cl.output


def test_end_of_input_in_the_menu_leaves_it_and_the_session_goes_on():
    # Standard input is a pipe that ends right after CTRL+@: no key will
    # ever come, so the menu is left and the host's text is still shown.
    go = threading.Event()

    def handler(conn, srv):
        go.wait(20)
        conn.sendall(b"still here\r\n")
        time.sleep(0.3)
        conn.close()

    srv = Server(handler)
    env = dict(os.environ, LC_ALL="C", LANG="C", ZUMOKA_MACHINE="pc98")
    proc = subprocess.Popen([BIN, "/N", "127.0.0.1", str(srv.port)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    try:
        proc.stdin.write(b"\x00")
        proc.stdin.close()
        out = b""
        end = time.time() + 20
        while time.time() < end:
            # The host speaks only once the menu has been left, however
            # slowly the program got there.
            if not go.is_set() and MENU in out and LEAVE in out[out.index(MENU):]:
                go.set()
            r, _, _ = select.select([proc.stdout], [], [], 0.2)
            if r:
                data = os.read(proc.stdout.fileno(), 65536)
                if not data:
                    break
                out += data
        assert proc.wait(5) == 0, out
        assert MENU + b"\n" in out, out
        after = out[out.index(MENU):]
        assert after.index(LEAVE) < after.index(b"still here"), after
        assert sj("[切断完了]") in after, after
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(5)
        srv.close()


def test_break_at_a_file_name_prompt_ends_the_program_in_pc88va_mode():
    # Items 2 and 3 with a capture running, which must keep what it got;
    # item 4 with none (a running one would not prompt).
    for item, capturing in [(b"2", True), (b"3", True), (b"4", False)]:
        work = tempfile.mkdtemp(prefix="zumoka-e2e-")
        cap = os.path.join(work, "capture.log")
        go = threading.Event()

        def handler(conn, srv):
            conn.sendall(b"ready\r\n")
            if go.wait(20):
                conn.sendall(b"kept text\r\n")
            srv.recv_some(conn, 20)

        with removed(work), connected(handler, ["/VA", "/N"], env={"ZUMOKA_MACHINE": "pc98"}) as (srv, cl):
            assert cl.expect(b"ready"), cl.output
            if capturing:
                m = menu(cl, b"4")
                assert expect_after(cl, m, sj("受信ファイル名>")), cl.output
                cl.send(cap.encode() + b"\r")
                assert expect_after(cl, m, LEAVE), cl.output
            go.set()
            assert cl.expect(b"kept text"), cl.output
            m = menu(cl, item)
            prompt = sj("受信ファイル名>" if item == b"4" else "送信ファイル名>")
            assert expect_after(cl, m, prompt), (item, cl.output[m:])
            assert cl.wait_line_mode(), cl.output
            cl.send(b"\x03")
            assert cl.wait(10) == 0, (item, cl.output[m:])
            assert sj("[切断中]") not in cl.output[m:], item
            assert cl.tty_now() == cl.tty_before, item
            if capturing:
                with open(cap, "rb") as f:
                    assert f.read() == b"kept text\r\n", item


def test_a_fifo_at_either_file_prompt_cannot_be_opened_and_the_session_goes_on():
    # Nobody writes or reads the FIFO: an open that waited for its other end
    # would stop the session for good.
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    stop = threading.Event()
    with removed(work), session(hold_open(stop)) as (srv, cl), released(stop):
        send_refusal = sj(f"[{fifo} がオープンできません]\r\n")
        for item, prompt, refusal in [(b"2", "送信ファイル名>", send_refusal),
                                      (b"3", "送信ファイル名>", send_refusal),
                                      (b"4", "受信ファイル名>", sj(f"[{fifo} がオープンできません。]\r\n"))]:
            m = menu(cl, item)
            assert expect_after(cl, m, sj(prompt)), (item, cl.output[m:])
            cl.send(fifo.encode() + b"\r")
            assert expect_after(cl, m, refusal + LEAVE), (item, cl.output[m:])
        cl.send(b"k")
        assert wait_received(srv, b"k"), srv.received
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output
        assert data_of(bytes(srv.received)) == b"k", srv.received


if __name__ == "__main__":
    run_tests()
