"""A UTF-8 host (/U) end to end: its characters on a UTF-8 terminal as it
sent them, all of Unicode, a character cut by a pause kept whole, malformed
bytes as U+FFFD (one per maximal subpart) and never raw; under LC_ALL=C the
Shift_JIS console gets CP932 with one stand-in per missing character; and
EUC-JP's three-byte characters shown as one character each."""
import time

from harness import Client, Server, run_tests, sj

REPLACEMENT = "\ufffd".encode("utf-8")
# Two bytes, three (JIS X 0208 and beyond it), four, and Hangul.
CHARACTERS = ["é", "日", "丂", "😀", "한"]


def serve(writes, pause=0.0):
    """A host that sends each piece in its own write, pausing between them,
    then stays until the test closes it."""
    def handler(conn, srv):
        for w in writes:
            conn.sendall(w)
            if pause:
                time.sleep(pause)
        srv.recv_until(conn, b"\x00never", timeout=15)
    return handler


def run(args, writes, expected, locale="C.UTF-8", pause=0.0, timeout=15):
    srv = Server(serve(writes, pause))
    cl = Client(args + ["/N", "127.0.0.1", str(srv.port)], locale=locale)
    try:
        ok = cl.expect(expected, timeout=timeout)
        return ok, bytes(cl.output)
    finally:
        cl.close()
        srv.close()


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


if __name__ == "__main__":
    run_tests([test_every_split_point_of_a_character_across_a_pause,
               test_all_of_unicode_passes_as_it_came,
               test_each_malformed_form_is_one_replacement_per_maximal_subpart,
               test_malformed_form_cut_by_a_pause_is_still_one_replacement,
               test_c_locale_gets_shift_jis_with_one_stand_in_per_missing_character,
               test_c_locale_malformed_bytes_are_stand_ins_too,
               test_euc_three_byte_characters_are_one_character_each,
               test_euc_three_byte_character_cut_at_each_point])
