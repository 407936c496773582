"""A UTF-8 host (/U) end to end: its characters on a UTF-8 terminal as it
sent them, all of Unicode, a character cut by a pause kept whole, malformed
bytes as U+FFFD (one per maximal subpart) and never raw; under LC_ALL=C the
Shift_JIS console gets CP932 with one stand-in per missing character;
EUC-JP's three-byte characters shown as one character each; what is typed
reaches the host as typed, key-file strings and hex entry in UTF-8; and the
capture holds what the Shift_JIS screen shows, or with CAPTURE_LOCAL every
character."""
import os
import shutil
import tempfile
import threading

from harness import (connected, data_of, expect_after, hold_open, host_sends, menu, released, removed,
                     run_tests, sj, wait_received)
from test_detect import typed_goes_back
from test_file_send import local_text_send
from test_keyboard import session, with_key_file

CONNECTED = "[^@ でメニュー]".encode("utf-8")

REPLACEMENT = "\ufffd".encode("utf-8")
# Two bytes, three (JIS X 0208 and beyond it), four, and Hangul.
CHARACTERS = ["é", "日", "丂", "😀", "한"]


def run(args, writes, expected, locale="C.UTF-8", pause=0.0, timeout=15):
    with connected(host_sends(*writes, pause=pause, stay=15), args + ["/N"], locale=locale) as (srv, cl):
        ok = cl.expect(expected, timeout=timeout)
        return ok, bytes(cl.output)


def test_every_split_point_of_a_character_across_a_pause():
    # Each character cut at each of its inner points, the two halves in two
    # writes with a pause between: shown whole, the ASCII around it intact.
    writes, shown = [], b""
    for ch in CHARACTERS:
        data = ch.encode("utf-8")
        for cut in range(1, len(data)):
            tag = f"<{ch}{cut}:".encode("ascii", "backslashreplace")
            writes += [tag + data[:cut], data[cut:] + b">\r\n"]
            shown += tag + data + b">\r\r\n"
    writes.append(b"end\r\n")
    ok, out = run(["/U"], writes, shown + b"end", pause=0.15)
    assert ok, out
    assert REPLACEMENT not in out, out


def test_all_of_unicode_passes_as_it_came():
    text = "café Ελληνικά Русский 日本語 ｶﾀｶﾅ 丂 한국어 😀👍 ∀x∈ℝ ①"
    ok, out = run(["/U"], [text.encode("utf-8") + b"\r\n"], text.encode("utf-8") + b"\r\r\n")
    assert ok, out


# Malformed forms, each between ASCII, and how many U+FFFD stand for it.
MALFORMED = [
    ("lone continuation", b"\x80", 1),
    ("two continuations", b"\x80\xbf", 2),
    ("truncated 2-byte", b"\xc3", 1),
    ("truncated 3-byte", b"\xe6\x97", 1),
    ("truncated 4-byte", b"\xf0\x9f\x98", 1),
    ("overlong C0h", b"\xc0\xaf", 2),
    ("overlong E0h", b"\xe0\x80\xaf", 3),
    ("overlong F0h", b"\xf0\x80\x80\xaf", 4),
    ("surrogate", b"\xed\xa0\x80", 3),
    ("past U+10FFFF", b"\xf4\x90\x80\x80", 4),
    ("F5h", b"\xf5", 1),
    ("FFh", b"\xff", 1),
    ("maximal subparts", b"\xf1\x80\x80\xe1\x80\xc2", 3),
]


def test_each_malformed_form_is_one_replacement_per_maximal_subpart():
    data = b"".join(b"[" + name.encode() + b"|" + bad + b"|]\r\n" for name, bad, _ in MALFORMED) + b"end\r\n"
    ok, out = run(["/U"], [data], b"end")
    assert ok, out
    for name, bad, count in MALFORMED:
        line = b"[" + name.encode() + b"|" + REPLACEMENT * count + b"|]\r\r\n"
        assert line in out, (name, out)
    # Nothing the host sent malformed reaches the terminal raw.
    out.decode("utf-8")


def test_malformed_form_cut_by_a_pause_is_still_one_replacement():
    # E6h 97h then, after a pause, an ASCII byte: the start was cut short.
    ok, out = run(["/U"], [b"<\xe6", b"\x97", b"x>\r\n"], b"<" + REPLACEMENT + b"x>\r\r\n", pause=0.2)
    assert ok, out


def test_c_locale_gets_shift_jis_with_one_stand_in_per_missing_character():
    # é and ñ are narrow, 😀 and 한 wide: the stand-ins keep the columns;
    # ‰ is in CP932.
    text = "café 日本 ｶﾅ 😀 한 ñ ‰ end"
    expected = b"caf? " + sj("日本 ｶﾅ 〓 〓") + b" ? " + sj("‰") + b" end"
    ok, out = run(["/U"], [text.encode("utf-8")], expected, locale="C")
    assert ok, out


def test_c_locale_malformed_bytes_are_stand_ins_too():
    ok, out = run(["/U"], [b"<\x80\xe6\x97>end"], b"<??>end", locale="C")
    assert ok, out


def test_euc_three_byte_characters_are_one_character_each():
    # glibc's EUC-JP "café": é is JIS X 0212, 8Fh ABh B1h.
    data = b"caf\x8f\xab\xb1 \x8f\xb0\xa1 \xa4\xa2txt\r\n"
    ok, out = run(["/J"], [data], "café 丂 あtxt".encode("utf-8") + b"\r\r\n")
    assert ok, out
    ok, out = run(["/J"], [data], b"caf? " + sj("〓") + b" " + sj("あ") + b"txt\r\r\n", locale="C")
    assert ok, out


def test_euc_three_byte_character_cut_at_each_point():
    data = b"\x8f\xab\xb1"
    writes = []
    for cut in (1, 2):
        writes += [b"<" + data[:cut], data[cut:] + b">\r\n"]
    writes.append(b"end")
    ok, out = run(["/J"], writes, "<é>\r\r\n<é>\r\r\nend".encode("utf-8"), pause=0.15)
    assert ok, out


def typed_reaches_host(args, keys, wanted, env=None):
    """Types each key (bytes; a tuple: its writes 5 ms apart) at a host
    that echoes nothing; the host must receive exactly wanted."""
    session(args, keys, wanted, env=env)


def test_typed_text_reaches_a_utf8_host_as_typed():
    # é and 😀 are no Shift_JIS characters; 〜 (U+301C) would come back as
    # U+FF5E through CP932.
    for args in (["/XU"], ["/U"]):
        keys = ["é".encode(), "😀".encode(), "日本".encode(), "〜".encode(), b"a", b"\r"]
        wanted = "é😀日本〜a".encode() + b"\r\n"
        typed_reaches_host(args, keys, wanted, env={"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})


def test_typed_character_in_bytes_far_apart_is_one_character():
    keys = [tuple(bytes([b]) for b in "😀日".encode()), b"\r"]
    typed_reaches_host(["/XU"], keys, "😀日".encode() + b"\r\n", env={"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})


def test_key_file_strings_go_to_a_utf8_host_in_utf8():
    # a sends the Shift_JIS of 日本 and a half-width katakana; b ASCII.
    entry = b"[u8] Shift_JIS strings\n/sub default\na \\X93\\XFA\\X96\\X7B\\XB1\nb ok\n"
    d, env = with_key_file(entry)
    env.update({"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
    try:
        typed_reaches_host(["/Ku8", "/XU"], [b"a", "é".encode(), b"b", b"\r"], "日本ｱéok".encode() + b"\r\n", env=env)
    finally:
        shutil.rmtree(d)


def test_typing_follows_a_detected_utf8_host():
    # /RA names UTF-8 from the host's text; what is typed then goes as typed.
    typed_goes_back("prose.utf8", "utf-8", "é😀日本", "é😀日本".encode("utf-8") + b"\r\n")


def hex_byte(cl, digits):
    m = menu(cl, b"6")
    assert cl.wait_line_mode(), bytes(cl.output[m:])
    cl.send(digits + b"\r")


def test_hex_entry_follows_the_transmit_code():
    # 82h A0h is あ, B1h ｱ; 41h passes as it is.
    stop = threading.Event()
    with connected(hold_open(stop), ["/XU", "/N"], locale="C.UTF-8") as (srv, cl), released(stop):
        assert cl.expect(CONNECTED), bytes(cl.output)
        for digits in (b"82", b"A0", b"B1", b"41"):
            hex_byte(cl, digits)
        wanted = "あｱA".encode()
        assert wait_received(srv, wanted), bytes(srv.received)
        assert data_of(bytes(srv.received)) == wanted, bytes(srv.received)


def text_file_sent(words, content):
    """A text file sent with menu item 3 to a /XU host in a UTF-8 locale,
    with the settings words; what the host got as data."""
    return local_text_send("/XU", content, b"<typed>", words=words, locale="C.UTF-8")


def test_text_files_go_to_a_utf8_host_in_utf8():
    # A file in the locale's code (SEND_LOCAL) goes as it is, characters
    # Shift_JIS lacks among them, not through Shift_JIS; without the word
    # the file's bytes go unconverted, as to any host. CR is dropped either
    # way, as item 3 does.
    got = text_file_sent([], sj("日本ｱ") + b"ok\r\n")
    assert got == sj("日本ｱ") + b"ok\n<typed>", got
    got = text_file_sent(["SEND_LOCAL"], "café 😀 日本\r\n".encode("utf-8"))
    assert got == "café 😀 日本\n<typed>".encode("utf-8"), got


def capture(words, locale, text):
    """What a capture of the host's text holds, with the settings words."""
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    cap = os.path.join(work, "capture.txt")
    settings = os.path.join(work, "ZUMOKA.DEF")
    with open(settings, "w", encoding="ascii") as f:
        f.write("[default]\n" + "".join("opt %s\n" % w for w in words))
    go, stop = threading.Event(), threading.Event()

    def handler(conn, srv):
        conn.sendall(b"ready\r\n")
        if go.wait(20):
            conn.sendall(text + b"<end>")
        hold_open(stop)(conn, srv)

    with (removed(work),
          connected(handler, ["/U", "/N"], env={"ZUMOKARC": settings}, locale=locale) as (srv, cl),
          released(stop)):
        assert cl.expect(b"[^@ ") and cl.expect(b"ready"), bytes(cl.output)
        m = menu(cl, b"4")
        assert cl.wait_line_mode(), bytes(cl.output[m:])
        cl.send(cap.encode() + b"\r")
        code = "utf-8" if "UTF-8" in locale else "cp932"
        assert expect_after(cl, m, "開始".encode(code)), bytes(cl.output[m:])
        go.set()
        assert cl.expect(b"<end>", timeout=15), bytes(cl.output)
        m = menu(cl, b"5")
        assert expect_after(cl, m, "[ファイル受信終了]".encode(code)), bytes(cl.output[m:])
        with open(cap, "rb") as f:
            return f.read(), bytes(cl.output)


def test_capture_holds_what_the_shift_jis_screen_shows_or_every_character():
    # A malformed byte among them: U+FFFD on the UTF-8 screen, a stand-in in Shift_JIS.
    text = "café 日本 😀 ".encode("utf-8") + b"\x80|\r\n"
    shift_jis = b"caf? " + sj("日本 〓") + b" ?|\r\n<end>"
    for locale in ("C.UTF-8", "C"):
        got, out = capture([], locale, text)
        assert got == shift_jis, (locale, got)
    got, out = capture(["CAPTURE_LOCAL"], "C.UTF-8", text)
    assert got == "café 日本 😀 \ufffd|\r\n<end>".encode("utf-8"), got
    # In the C locale the locale's code is the Shift_JIS of the screen.
    got, out = capture(["CAPTURE_LOCAL"], "C", text)
    assert got == shift_jis, got


if __name__ == "__main__":
    run_tests()
