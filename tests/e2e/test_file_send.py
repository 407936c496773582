"""Binary file send (menu item 2) of a file holding every byte value: on a
telnet connection each FFh travels as IAC IAC, so the copy that busybox
telnetd hands to `head` is exact; with /O0 the bytes travel unchanged."""
import os
import struct
import tempfile
import threading
import time

from harness import (PROMPT, SRC, Client, SmallWindowServer, connected, data_of, expect_after, free_port,
                     hold_open, menu, need_busybox_telnetd, peer_server, program_script, released, removed,
                     run_tests, settings_file, sj, wait_listening, wait_received)

ALL_BYTES = bytes(range(256)) * 64          # 16384 bytes, FFh at 255, 511, ...
DONE = sj("[ファイル送信終了]")


def write_sample(work):
    path = os.path.join(work, "all-bytes.bin")
    with open(path, "wb") as f:
        f.write(ALL_BYTES)
    return path


def send_binary(cl, path):
    """Menu item 2 with the file's name; waits for the end message."""
    m = menu(cl, b"2")
    assert expect_after(cl, m, sj("送信ファイル名>")), cl.output[m:]
    cl.send(path.encode() + b"\r")
    assert expect_after(cl, m, sj("[ESCで中止]\r\n[8192 bytes][16384 bytes]") + DONE, 30), \
        cl.output[m:]


def test_every_byte_value_through_busybox_telnetd_into_head():
    busybox = need_busybox_telnetd()
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    sample = write_sample(work)
    copy = os.path.join(work, "copy.bin")
    port = free_port()
    with (removed(work),
          peer_server([busybox, "telnetd", "-F", "-b", "127.0.0.1", "-p", str(port),
                       "-l", program_script(work)])):
        assert wait_listening(port), "busybox telnetd did not start listening"
        with Client(["/N", "127.0.0.1", str(port)], env={"ZUMOKA_MACHINE": "pc98"}) as cl:
            assert cl.expect(PROMPT, 15), cl.output
            # The markers are split by quotes so that the echoed command line
            # does not already hold them. A raw, silent pty hands every byte to
            # head; head stops after the file's length, so a lost byte shows as
            # a missing end marker.
            cl.send(f"stty raw -echo; echo RE''ADY; head -c {len(ALL_BYTES)} > {copy}; "
                    f"stty sane; echo SE''NT-$((6*7))\r".encode(), pause=0.002)
            assert cl.expect(b"READY", 10), cl.output
            send_binary(cl, sample)
            arrived = cl.expect(b"SENT-42", 20)
            with open(copy, "rb") as f:
                got = f.read()
            assert arrived and got == ALL_BYTES, (len(got), next(
                (i for i, (a, b) in enumerate(zip(got, ALL_BYTES)) if a != b), None))
            cl.send(b"exit\r")
            assert cl.wait(15) == 0, cl.output


def send_until_stalled(cl, path):
    """Once the host said ready, menu item 2 with path, to a host that does
    not read: waits for the retry message. Returns where the menu began."""
    assert cl.expect(b"ready", 10), cl.output
    m = menu(cl, b"2")
    assert expect_after(cl, m, sj("送信ファイル名>")), cl.output[m:]
    cl.send(path.encode() + b"\r")
    retry = sj("[送信失敗しました。送信できるまで再試行します。ESC で中止]")
    assert cl.expect(retry, 60), cl.output[-300:]
    return m


def scripted_send(args):
    """The sample sent with item 2 to a scripted server; what it received."""
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    sample = write_sample(work)
    stop = threading.Event()
    with (removed(work),
          connected(hold_open(stop), args + ["/N"], env={"ZUMOKA_MACHINE": "pc98"}) as (srv, cl),
          released(stop)):
        assert cl.expect(sj("[^@ でメニュー]")), cl.output
        send_binary(cl, sample)
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output
        # The server keeps reading until the client's close reaches it.
        srv.thread.join(15)
        with srv.lock:
            return bytes(srv.received)


def test_raw_connection_sends_the_bytes_unchanged():
    assert scripted_send(["/O0"]) == ALL_BYTES


def test_telnet_connection_doubles_every_ffh_on_the_wire():
    # No option is offered without /T, /W or /8: the stream is the data alone.
    assert scripted_send([]) == ALL_BYTES.replace(b"\xff", b"\xff\xff")


def test_send_given_up_at_a_stalled_reader_leaves_no_lone_iac():
    # 8 MB of FFh, 16 MB on the wire: more than loopback buffers for a
    # reader that stops. However much the stack took when ESC came, the
    # host got whole IAC IAC pairs only.
    size = 8 << 20
    resume = threading.Event()

    def handler(conn, srv):
        conn.sendall(b"ready\n")
        resume.wait(60)
        while srv.recv_some(conn, 5):
            pass
        conn.close()

    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "ffs.bin")
    with open(path, "wb") as f:
        f.write(b"\xff" * size)
    srv = SmallWindowServer(handler)
    with (removed(work),
          srv,
          Client(["/N", "127.0.0.1", str(srv.port)], env={"ZUMOKA_MACHINE": "pc98"}) as cl,
          released(resume)):
        send_until_stalled(cl, path)
        cl.send(b"\x1b")
        time.sleep(0.3)
        resume.set()
        assert cl.expect(DONE, 60), cl.output[-300:]
        menu(cl, b"1")
        assert cl.wait(30) == 0, cl.output[-300:]
        srv.thread.join(15)
        got = bytes(srv.received)
        assert 0 < len(got) < 2 * size and len(got) % 2 == 0, len(got)
        assert got == b"\xff" * len(got)
        print(f"stalled reader: ESC ended the send after {len(got)} of {2 * size} bytes")


def local_text_send(code, content, typed_after=b"", words=("SEND_LOCAL",), locale="C"):
    """A text file sent with item 3 under the settings words (SEND_LOCAL) to
    a host of the given transmit code (/XJ, /XE, /XU) in the locale, then
    keys typed; what the host got as data."""
    shown = sj if locale == "C" else (lambda text: text.encode("utf-8"))
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "text.txt")
    with open(path, "wb") as f:
        f.write(content)
    stop = threading.Event()
    with (removed(work),
          connected(hold_open(stop), [code, "/N"], env=settings_file(work, list(words)),
                    locale=locale) as (srv, cl),
          released(stop)):
        assert cl.expect(shown("[^@ でメニュー]")), cl.output
        m = menu(cl, b"3")
        assert expect_after(cl, m, shown("送信ファイル名>")), cl.output[m:]
        cl.send(path.encode() + b"\r")
        assert expect_after(cl, m, shown("[ファイル送信終了]") + b"\r\n[-- leave menu --]", 30), cl.output[m:]
        if typed_after:
            cl.send(typed_after)
            assert wait_received(srv, typed_after), srv.received[-40:]
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output
        srv.thread.join(15)
        with srv.lock:
            return data_of(bytes(srv.received))


def test_keys_other_than_esc_during_a_send_are_lost_and_the_send_goes_on():
    # The reader stalls, so the send waits in its retries; Up, F1, Alt+x
    # and a letter typed then are lost, and once the reader reads again
    # the whole file arrives, with nothing of those keys in it. The sample
    # key file puts the program's strings in place, as a session has them.
    size = 8 << 20
    # Each 4096-byte block is its number, repeated; no FFh, so no doubling.
    data = b"".join(struct.pack(">I", 2 * i) * 1024 for i in range(size // 4096))
    resume = threading.Event()

    def handler(conn, srv):
        conn.sendall(b"ready\n")
        resume.wait(60)
        while len(srv.received) < size and srv.recv_some(conn, 5):
            pass
        hold_open(threading.Event())(conn, srv)

    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "big.bin")
    with open(path, "wb") as f:
        f.write(data)
    srv = SmallWindowServer(handler)
    env = {"ZUMOKA_MACHINE": "pc98", "ZUMOKAKEY": os.path.join(SRC, "examples", "ZUMOKA.KEY")}
    with removed(work), srv, Client(["/O0", "127.0.0.1", str(srv.port)], env=env) as cl, released(resume):
        m = send_until_stalled(cl, path)
        for key in [b"\x1b[A", b"\x1bOP", b"\x1bx", b"\x1b[23~", b"q"]:
            cl.send(key)
            time.sleep(0.2)
        assert DONE not in cl.output[m:], cl.output[-300:]
        resume.set()
        assert cl.expect(DONE, 60), cl.output[-300:]
        menu(cl, b"1")
        assert cl.wait(30) == 0, cl.output[-300:]
        srv.thread.join(15)
        got = bytes(srv.received)
        assert got == data, (len(got), next((i for i in range(min(len(got), size)) if got[i] != data[i]), None))


def test_local_text_of_lone_lead_bytes_reaches_a_jis_or_euc_host_whole():
    # Each line is a lead byte with a line feed for trail: the geta mark, and
    # for JIS the shifts around it, nine bytes for two.
    lines = b"\x81\n" * 3000
    for code, want in [("/XJ", b"\x1b$B\".\x1b(B\n" * 3000), ("/XE", b"\xa2\xae\n" * 3000)]:
        got = local_text_send(code, lines)
        assert got == want, (code, len(got), len(want), next(
            (i for i, (a, b) in enumerate(zip(got, want)) if a != b), None))


def test_a_lead_byte_ending_the_file_ends_with_it_and_the_next_key_is_its_own():
    for code, want in [("/XJ", b"abc\x1b$B\".\x1b(B"), ("/XE", b"abc\xa2\xae")]:
        got = local_text_send(code, b"abc\x82", typed_after=b"z")
        assert got == want + b"z", (code, got)


if __name__ == "__main__":
    run_tests()
