"""Kanji code conversion end to end: an EUC-JP (or JIS) host's text on the
terminal as Shift_JIS bytes under LC_ALL=C and as UTF-8 under a UTF-8
locale, and Japanese typed in UTF-8 reaching the host in its own code."""
import time

from harness import connected, host_sends, run_tests, sj

HOST_TEXT = "日本語のテキスト、カタカナとﾊﾝｶｸ。漢字もＯＫ"
TYPED = "日本語ｶﾅ"


def shown(args, data, locale):
    # The host stays until the client has shown the text; the test closes it.
    return connected(host_sends(data, stay=8), args + ["/N"], locale=locale)


def test_euc_text_shows_as_shift_jis_under_c_locale():
    with shown(["/J"], HOST_TEXT.encode("euc_jp") + b"\r\n", "C") as (srv, cl):
        assert cl.expect(sj(HOST_TEXT) + b"\r\r\n"), bytes(cl.output)
        # Half-width katakana stay single bytes.
        assert sj("ﾊﾝｶｸ") == b"\xca\xdd\xb6\xb8"


def test_euc_text_shows_as_utf8_under_utf8_locale():
    with shown(["/J"], HOST_TEXT.encode("euc_jp") + b"\r\n", "C.UTF-8") as (srv, cl):
        assert cl.expect(HOST_TEXT.encode("utf-8") + b"\r\r\n"), bytes(cl.output)
        assert sj(HOST_TEXT) not in cl.output


def test_jis_text_cut_in_small_writes():
    data = ("JIS: " + HOST_TEXT.replace("ﾊﾝｶｸ", "") + "\r\n").encode("iso2022_jp")

    def handler(conn, srv):
        # One byte at a time, so escape sequences and pairs are split.
        for b in data:
            conn.sendall(bytes([b]))
            time.sleep(0.002)
        srv.recv_until(conn, b"\x00never", timeout=8)

    with connected(handler, ["/RJ", "/N"]) as (srv, cl):
        expected = sj("JIS: " + HOST_TEXT.replace("ﾊﾝｶｸ", "")) + b"\r\r\n"
        assert cl.expect(expected, timeout=15), bytes(cl.output)


def test_sjis_host_pair_cut_between_writes_and_line_ends_with_and_without_r0():
    # Text mode writes LF as CR LF; /R0 leaves the host's CR LF as it is.
    data = sj(HOST_TEXT) + b"\r\n"
    cut = data.index(sj("語")) + 1   # right behind a lead byte
    for args, eol in [([], b"\r\r\n"), (["/R0"], b"\r\n")]:
        def handler(conn, srv):
            conn.sendall(data[:cut])
            time.sleep(0.3)
            conn.sendall(data[cut:])
            srv.recv_until(conn, b"\x00never", timeout=8)

        with connected(handler, args + ["/N"]) as (srv, cl):
            assert cl.expect(sj(HOST_TEXT) + eol), (args, bytes(cl.output))
            assert sj(HOST_TEXT) + b"\r" + eol not in cl.output, args


def typed_reaches_host(args, wanted, pause=0.03):
    def handler(conn, srv):
        conn.sendall(b"login: ")
        srv.recv_until(conn, wanted, timeout=10)
        time.sleep(0.2)
        conn.close()

    with connected(handler, args + ["/N"], locale="C.UTF-8") as (srv, cl):
        assert cl.expect(b"login: "), bytes(cl.output)
        typed = TYPED.encode("utf-8")
        # The first character in one write, the rest a byte at a time, so
        # characters are split across reads.
        cl.send(typed[:3])
        cl.send(typed[3:], pause=pause)
        cl.send(b"\r")
        assert cl.wait(15) == 0, bytes(cl.output)
        assert srv.error is None, srv.error
        assert bytes(srv.received) == wanted, bytes(srv.received)


def test_typed_utf8_reaches_euc_host_as_euc():
    wanted = TYPED.encode("euc_jp") + b"\r\n"
    assert b"\x8e\xb6" in wanted  # half-width katakana after single shift 2
    typed_reaches_host(["/J"], wanted)


def test_typed_utf8_bytes_far_apart_still_make_their_character():
    # Longer than the lone-ESC pause between the bytes of one character.
    typed_reaches_host(["/J"], TYPED.encode("euc_jp") + b"\r\n", pause=0.12)


def test_typed_utf8_reaches_jis_host_as_jis():
    # Half-width katakana go out after "ESC ( J" as 8-bit bytes.
    wanted = "日本語".encode("iso2022_jp")[:-3] + b"\x1b(J" + sj("ｶﾅ") + b"\x1b(B\r\n"
    typed_reaches_host(["/XJ"], wanted)


if __name__ == "__main__":
    run_tests()
