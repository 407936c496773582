"""A host whose code is not named: build/zumoka /RA in a UTF-8 pty shows the
samples of tests/data/detect in each host code correctly, writes nothing of
its own into the host's picture (the /VO trace and the escape menu tell the
code), and sends typed Japanese back in the host's code; its own echoed text
decides nothing, a weak verdict turns when the host's bytes say otherwise,
held text is shown while the host keeps sending and before the close is
told; a capture and a text file send in the locale's code (UTF-8) round-trip
Japanese text exactly."""
import os
import pathlib
import re
import tempfile
import threading
import time

from harness import (Client, Server, connected, data_of, expect_after, hold_open, host_sends, menu, released,
                     removed, run_tests, settings_file, wait_received)

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "data" / "detect"
CODECS = {"euc": ("euc_jp", "EUC-JP"), "jis": ("iso2022_jp", "JIS"), "sjis": ("cp932", "Shift_JIS")}
ANNOUNCE = re.compile("\\[受信漢字コード: ([A-Za-z0-9_-]+)\\]\r\n".encode("utf-8"))
TRACE = re.compile("\\[受信コード判定\\] ([A-Za-z0-9_-]+) \\(([^,]+), (\\d+) バイト目\\)\r\n".encode("utf-8"))
END = b"<<end of sample>>"
CONNECTED = "[^@ でメニュー]".encode("utf-8")


def shown_text(output):
    """The host's text as shown, the program's own lines about the code
    taken out."""
    return TRACE.sub(b"", ANNOUNCE.sub(b"", bytes(output)))


def test_each_sample_in_each_code_is_shown_as_its_text():
    rows = []
    for path in sorted(SAMPLES.iterdir()):
        suffix = path.suffix.lstrip(".")
        if suffix not in CODECS:
            continue
        codec, name = CODECS[suffix]
        data = path.read_bytes()
        # What the terminal shows: the text in UTF-8, LF written as CR LF.
        # The mail sample's Subject stays MIME-encoded in each code, so it is
        # its own reference; Python's ISO-2022-JP decoder stops following
        # designations after the man sample's ESC [ sequences, so the others
        # are compared with their UTF-8 original.
        text = data.decode(codec) if path.stem == "mail" else path.with_suffix(".utf8").read_text("utf-8")
        want = text.replace("\n", "\r\n").encode("utf-8") + END
        with connected(host_sends(data + END), ["/RA", "/VO", "/N"], locale="C.UTF-8") as (srv, cl):
            assert cl.expect(END, timeout=15), (path.name, bytes(cl.output))
            out = bytes(cl.output)
            trace = TRACE.search(out)
            assert not ANNOUNCE.search(out), (path.name, out)
            assert trace and trace.group(1) == name.encode(), (path.name, trace)
            assert want in shown_text(out), (path.name, shown_text(out))
            rows.append((name, path.stem, int(trace.group(3)), trace.group(2).decode("utf-8"), len(data)))
    print("code       sample  settled at byte  by          of bytes")
    for r in rows:
        print("%-10s %-7s %15d  %-10s  %d" % r)


def test_a_lone_kanji_before_a_quiet_spell_is_shown_without_more_data():
    # "ログイン:" has only ambiguous pairs: held, then shown after the pause.
    prompt = "ログイン:".encode("euc_jp")
    with connected(host_sends(prompt), ["/RA", "/N"], locale="C.UTF-8") as (srv, cl):
        assert cl.expect("ログイン:".encode("utf-8"), timeout=10), bytes(cl.output)
        assert not ANNOUNCE.search(bytes(cl.output)), bytes(cl.output)


def typed_goes_back(sample, codec, typed, wanted, chosen=None):
    """The host sends a sample and a prompt; what is typed there reaches it
    in the detected code, or in the code chosen by hand at the menu."""
    data = (SAMPLES / sample).read_bytes()

    def handler(conn, srv):
        conn.sendall(data + b"login: ")
        srv.recv_until(conn, wanted, timeout=15)
        time.sleep(0.2)
        conn.close()

    with connected(handler, ["/RA", "/N"], locale="C.UTF-8") as (srv, cl):
        assert cl.expect(b"login: ", timeout=15), bytes(cl.output)
        if chosen:
            m = menu(cl, b"R")
            assert expect_after(cl, m, "A.自動判定]>".encode("utf-8")), bytes(cl.output)
            cl.send(chosen)
            assert expect_after(cl, m, b"[-- leave menu --]"), bytes(cl.output)
        cl.send(typed.encode("utf-8"), pause=0.02)
        cl.send(b"\r")
        assert cl.wait(20) == 0, bytes(cl.output)
        assert srv.error is None, srv.error
        assert bytes(srv.received) == wanted, (sample, bytes(srv.received))


def test_typed_japanese_goes_back_in_the_detected_code():
    typed_goes_back("prose.euc", "euc_jp", "日本語ｶﾅ", "日本語ｶﾅ".encode("euc_jp") + b"\r\n")
    typed_goes_back("prose.jis", "iso2022_jp", "日本語", "日本語".encode("iso2022_jp") + b"\r\n")
    typed_goes_back("prose.sjis", "cp932", "日本語ｶﾅ", "日本語ｶﾅ".encode("cp932") + b"\r\n")
    # A UTF-8 host gets what was typed, characters Shift_JIS lacks too.
    typed_goes_back("prose.utf8", "utf-8", "日本語ｶﾅé😀", "日本語ｶﾅé😀".encode("utf-8") + b"\r\n")
    typed_goes_back("prose.euc", "utf-8", "日本語é😀", "日本語é😀".encode("utf-8") + b"\r\n", chosen=b"U")
    typed_goes_back("prose.utf8", "euc_jp", "日本語", "日本語".encode("euc_jp") + b"\r\n", chosen=b"E")


JAPANESE = (SAMPLES / "prose.utf8").read_text("utf-8")


def test_capture_in_the_local_code_holds_the_text_as_utf8():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    cap = os.path.join(work, "capture.txt")
    go = threading.Event()
    stop = threading.Event()
    payload = JAPANESE.replace("\n", "\r\n").encode("euc_jp") + END

    def handler(conn, srv):
        conn.sendall(b"ready\r\n")
        if go.wait(20):
            conn.sendall(payload)
        hold_open(stop)(conn, srv)

    with (removed(work),
          connected(handler, ["/RA", "/N"], env=settings_file(work, ["CAPTURE_LOCAL"]),
                    locale="C.UTF-8") as (srv, cl),
          released(stop)):
        assert cl.expect(CONNECTED) and cl.expect(b"ready"), bytes(cl.output)
        m = menu(cl, b"4")
        assert expect_after(cl, m, "受信ファイル名>".encode("utf-8")), bytes(cl.output)
        cl.send(cap.encode() + b"\r")
        assert expect_after(cl, m, "[ファイル受信開始: UTF-8]\r\n".encode("utf-8")), bytes(cl.output)
        go.set()
        assert cl.expect(END, timeout=15), bytes(cl.output)
        m = menu(cl, b"5")
        assert expect_after(cl, m, "[ファイル受信終了]".encode("utf-8")), bytes(cl.output)
        with open(cap, "rb") as f:
            got = f.read()
        assert got == JAPANESE.replace("\n", "\r\n").encode("utf-8") + END, got
        menu(cl, b"1")
        assert cl.wait(15) == 0, bytes(cl.output)


def test_text_file_send_in_the_local_code_reaches_an_euc_host_as_euc():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    path = os.path.join(work, "note.txt")
    # Long enough for several blocks, with a character cut by each block
    # boundary; CR LF line ends leave as LF.
    text = ("x" + JAPANESE) * 6
    raw = text.replace("\n", "\r\n").encode("utf-8")
    assert raw[4096] & 0xC0 == 0x80 or raw[8192] & 0xC0 == 0x80
    with open(path, "wb") as f:
        f.write(raw)
    want = text.encode("euc_jp")

    stop = threading.Event()
    with (removed(work),
          connected(hold_open(stop), ["/J", "/N"], env=settings_file(work, ["SEND_LOCAL"]),
                    locale="C.UTF-8") as (srv, cl),
          released(stop)):
        assert cl.expect(CONNECTED), bytes(cl.output)
        m = menu(cl, b"3")
        assert expect_after(cl, m, "送信ファイル名>".encode("utf-8")), bytes(cl.output)
        cl.send(path.encode() + b"\r")
        assert expect_after(cl, m, "[ファイル送信終了]".encode("utf-8")), bytes(cl.output)
        assert wait_received(srv, want), srv.received
        menu(cl, b"1")
        assert cl.wait(20) == 0, bytes(cl.output)
        assert data_of(bytes(srv.received)) == want, srv.received


def test_a_code_named_in_a_hosts_entry_wins_over_detection_by_default():
    # Detection in [default]; the host's entry names its code, Shift_JIS as
    # much as EUC: no detection runs, nothing is announced, the text is right.
    for word, codec in [("RX_SJIS", "cp932"), ("RX_EUC", "euc_jp")]:
        work = tempfile.mkdtemp(prefix="zumoka-e2e-")
        srv = Server(host_sends(JAPANESE.encode(codec) + END))
        path = os.path.join(work, "ZUMOKA.DEF")
        with open(path, "w", encoding="ascii") as f:
            f.write(f"[default]\nopt RX_AUTO\n\n[named]\nhost 127.0.0.1\nport {srv.port}\nopt {word}\n")
        with (removed(work),
              srv,
              Client(["/N", "/VO", "named"], env={"ZUMOKARC": path}, locale="C.UTF-8") as cl):
            assert cl.expect(END, timeout=15), (word, bytes(cl.output))
            out = bytes(cl.output)
            assert not ANNOUNCE.search(out) and not TRACE.search(out), (word, out)
            assert JAPANESE.replace("\n", "\r\n").encode("utf-8") + END in out, (word, out)


REAL = SAMPLES / "real"


def traced_codes(output):
    return [m.group(1).decode() for m in TRACE.finditer(bytes(output))]


def scripted(steps):
    """A host that sends each step's bytes; a number is a quiet spell of that
    many seconds, a threading.Event a wait for the test."""
    def handler(conn, srv):
        for st in steps:
            if isinstance(st, (int, float)):
                time.sleep(st)
            elif isinstance(st, threading.Event):
                st.wait(20)
            else:
                conn.sendall(st)
        srv.recv_until(conn, b"\x00never", timeout=10)
    return handler


def detect_session(handler, *extra):
    """The program detecting the code of the host handler plays, its
    verdicts traced."""
    return connected(handler, ["/RA", "/VO", "/N", *extra], locale="C.UTF-8")


def test_the_echo_of_typed_japanese_decides_nothing():
    # Japanese typed before the host shows any goes out as Shift_JIS and
    # comes back as it went; the host's own text is EUC-JP.
    typed = "日本".encode("cp932")
    host_text = "ログインしました\r\n".encode("euc_jp")

    def handler(conn, srv):
        conn.sendall(b"name: ")
        srv.recv_until(conn, typed, timeout=15)
        conn.sendall(typed + b"\r\n" + host_text + END)
        srv.recv_until(conn, b"\x00never", timeout=10)

    with detect_session(handler) as (srv, cl):
        assert cl.expect(b"name: "), bytes(cl.output)
        cl.send("日本".encode("utf-8"))
        assert cl.expect(END, timeout=15), bytes(cl.output)
        assert traced_codes(cl.output) == ["EUC-JP"], bytes(cl.output)
        # The echo as it went (after the local echo), the host's text as EUC-JP.
        assert "日本日本\r".encode("utf-8") in bytes(cl.output), bytes(cl.output)
        assert "ログインしました\r".encode("utf-8") in bytes(cl.output), bytes(cl.output)


def test_a_weak_verdict_turns_and_the_text_from_there_on_is_shown_right():
    rows = [
        # ﾛｰｶﾙ alone reads as EUC-JP; the Shift_JIS lead of の turns it.
        ("cp932", "ﾛｰｶﾙ", "の設定を読み込みます。", ["EUC-JP", "Shift_JIS"]),
        # 挿絵 alone reads as Shift_JIS (ﾁﾞ); the EUC-JP kana that follow turn it.
        ("euc_jp", "挿絵", "です。ファイルを開きます。ファイルを閉じます。", ["Shift_JIS", "EUC-JP"]),
    ]
    for codec, first, rest, codes in rows:
        writes = [first.encode(codec), 1.5, ("\r\n" + rest + "\r\n").encode(codec) + END]
        with detect_session(scripted(writes)) as (srv, cl):
            assert cl.expect(END, timeout=15), bytes(cl.output)
            assert traced_codes(cl.output) == codes, (first, bytes(cl.output))
            tail = rest[-8:] + "\r"
            assert tail.encode("utf-8") in bytes(cl.output), (first, bytes(cl.output))


def test_odd_half_width_katakana_at_a_quiet_spell_are_shift_jis():
    # ﾄﾞｷｭﾒﾝﾄ is seven bytes in Shift_JIS: read as EUC-JP it ends inside a
    # character, which a host does not pause in.
    word = (REAL / "kana_documents.sjis").read_bytes()
    with detect_session(scripted([b"dir: " + word])) as (srv, cl):
        assert cl.expect((REAL / "kana_documents.utf8").read_bytes(), timeout=10), bytes(cl.output)
        assert traced_codes(cl.output) == ["Shift_JIS"], bytes(cl.output)


def test_a_utf8_host_is_recognised_and_shown_as_it_sent():
    # Text from Debian packages in UTF-8, each with a pause after it: the
    # code is UTF-8, settled within 16 bytes of the first Japanese byte, and
    # the text reaches the terminal as the host sent it.
    for name in ("prose", "ls", "prompt_password", "word_yes"):
        data = (REAL / (name + ".utf8")).read_bytes()
        with detect_session(scripted([data, 1.0, END])) as (srv, cl):
            assert cl.expect(END, timeout=15), bytes(cl.output)
            out = bytes(cl.output)
            m = TRACE.search(out)
            assert m and m.group(1) == b"UTF-8", (name, out)
            first = next(i for i, b in enumerate(data) if b >= 0x80)
            assert int(m.group(3)) <= first + 16, (name, m.group(3))
            assert data.replace(b"\n", b"\r\n") in shown_text(out), (name, out)


def test_held_text_is_shown_while_the_host_keeps_sending_ascii():
    # One ambiguous kanji, then ASCII at 20 bytes a second for up to 20 s:
    # it is shown while the host is still sending.
    seen = threading.Event()
    stopped_early = []

    def handler(conn, srv):
        conn.sendall("ロ".encode("euc_jp"))
        end = time.time() + 20
        while not seen.is_set() and time.time() < end:
            conn.sendall(b".")
            time.sleep(0.05)
        stopped_early.append(seen.is_set())
        conn.sendall(END)
        srv.recv_until(conn, b"\x00never", timeout=10)

    with detect_session(handler) as (srv, cl), released(seen):
        if cl.expect("ロ".encode("utf-8"), timeout=25):
            seen.set()
        assert cl.expect(END, timeout=25), bytes(cl.output)
        assert stopped_early == [True], bytes(cl.output)


def test_held_text_is_shown_before_the_close_is_told():
    def handler(conn, srv):
        conn.sendall(b"p: " + "ロ".encode("euc_jp"))
        time.sleep(0.1)
        conn.close()

    with connected(handler, ["/RA", "/N"], locale="C.UTF-8") as (srv, cl):
        assert cl.wait(15) == 0, bytes(cl.output)
        out = bytes(cl.output)
        assert "p: ロ[相手からの切断要求]".encode("utf-8") in out, out


def test_the_code_stays_out_of_the_picture_and_the_menu_switches_it():
    # A full-screen program's picture: the detection writes nothing into it;
    # the menu shows the detected code, and S switches to Shift_JIS by hand.
    go = threading.Event()
    screen = (b"\x1b[H\x1b[2J" + "設定ファイルを読み込みます。".encode("euc_jp") + b"\x1b[24;1H\"memo\" 1L"
              + b"\x1b[1;1H")
    with (connected(scripted([screen, go, "シフトJISの行です。".encode("cp932") + END]), ["/RA", "/N"],
                    locale="C.UTF-8") as (srv, cl),
          released(go)):
        assert cl.expect(b"\"memo\" 1L\x1b[1;1H"), bytes(cl.output)
        picture = bytes(cl.output)
        assert b"\x1b[H\x1b[2J" + "設定ファイルを読み込みます。".encode("utf-8") + b"\x1b[24;1H" in picture, picture
        assert not ANNOUNCE.search(picture), picture
        m = menu(cl, b"R")
        assert expect_after(cl, m, "R.受信ｺｰﾄﾞ切替 [受信漢字コード: EUC-JP (自動判定)]".encode("utf-8")), bytes(cl.output)
        assert expect_after(cl, m, "[J.JIS E.EUC-JP S.Shift_JIS U.UTF-8 A.自動判定]>".encode("utf-8")), bytes(cl.output)
        cl.send(b"S")
        assert expect_after(cl, m, b"[-- leave menu --]"), bytes(cl.output)
        go.set()
        assert cl.expect("シフトJISの行です。".encode("utf-8") + END, timeout=15), bytes(cl.output)
        m = menu(cl, b"Z")
        assert expect_after(cl, m, "[受信漢字コード: Shift_JIS]".encode("utf-8")), bytes(cl.output)


if __name__ == "__main__":
    run_tests()
