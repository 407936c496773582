"""The terminal as a PC-98 keyboard, end to end: xterm keys, Alt as GRPH and
CTRL+@ through the key tables and the program's function-key strings, with
examples/ZUMOKA.KEY and a test entry that includes its default entry."""
import os
import shutil
import tempfile
import time

from harness import (SRC, Client, NeverAccepting, cancel_with_esc, connected, free_port, need,
                     need_busybox_telnetd, peer_server, removed, run_tests, sj, wait_listening)

EXAMPLE_KEY = os.path.join(SRC, "examples", "ZUMOKA.KEY")

TEST_ENTRY = b"""[test] includes the sample's default entry
/sub default
F1 hello\\X21
/shift GRPH S+GRPH
A alt-a ALT-A
"""

BAD_WORDS = ["無効なキー設定", "不明なキー名", "謎の /SHIFT ORDER", "不正な機能名", "エントリが見つかりません"]


def key_dir(extra=b""):
    """A folder holding ZUMOKA.KEY: the sample file followed by extra."""
    d = tempfile.mkdtemp(prefix="zumoka_keys_")
    with open(EXAMPLE_KEY, "rb") as f:
        text = f.read()
    with open(os.path.join(d, "ZUMOKA.KEY"), "wb") as f:
        f.write(text + b"\n" + extra)
    return d


def session(args, keys, expect, env=None, menu_close=True, greeting=b"", terminal_sees=None):
    """Connects, types each of keys (bytes) in its own write, checks that the
    host received exactly expect, then ends with CTRL+@ 1 (the menu's close)
    or lets the host close. A key given as a tuple of bytes is typed as
    writes 5 ms apart. The host first sends greeting; with terminal_sees,
    typing waits until the terminal was shown that. Returns the terminal
    output."""
    got = {}

    def handler(conn, srv):
        if greeting:
            conn.sendall(greeting)
        ok = srv.recv_until(conn, expect, timeout=10)
        got["ok"] = ok
        if menu_close:
            # The client ends the connection itself: wait for its FIN.
            end = time.time() + 10
            while time.time() < end:
                conn.settimeout(max(0.05, end - time.time()))
                try:
                    data = conn.recv(4096)
                except OSError:
                    break
                if not data:
                    got["fin"] = True
                    break
                srv.received += data
        conn.close()

    with connected(handler, args, env=env) as (srv, cl):
        # "[^@ でメニュー]" or, on kind 8 (English), "[^@ to menu]".
        assert cl.expect(b"[^@ "), cl.output
        if terminal_sees:
            assert cl.expect(terminal_sees), cl.output
        time.sleep(0.2)
        for k in keys:
            for part in (k if isinstance(k, tuple) else (k,)):
                cl.send(part)
                time.sleep(0.005)
            time.sleep(0.15)
        if menu_close:
            end = time.time() + 10
            while "ok" not in got and time.time() < end:
                time.sleep(0.05)
            cl.send(b"\x00")
            time.sleep(0.15)
            cl.send(b"1")
        assert cl.wait(15) == 0, cl.output
        srv.thread.join(10)
        assert got.get("ok"), (bytes(srv.received), expect)
        assert bytes(srv.received) == expect, (bytes(srv.received), expect)
        if menu_close:
            assert got.get("fin"), "the menu's 1 did not end the connection"
        assert cl.tty_now() == cl.tty_before, "terminal modes not restored"
        return bytes(cl.output)


def with_key_file(extra=b""):
    d = key_dir(extra)
    env = {"ZUMOKAKEY": os.path.join(d, "ZUMOKA.KEY"), "ZUMOKA_CWD": d}
    return d, env


def test_keys_through_the_sample_default_entry():
    d, env = with_key_file(TEST_ENTRY)
    try:
        # SHIFT+F3 as the Linux console sends it, SHIFT+F2 as old VTE does.
        keys = [b"\x1b[A", b"\x1bOP", b"\x1ba", b"\x1bA", b"\x1b[1;2D", b"\x1b[3~", b"\x1b[6~",
                b"\x1b[21~", b"\x1b[25~", b"\x1bO1;2Q", b"\x1b[1~", b"x"]
        # Keys the entry leaves alone send what the terminal sent.
        expect = (b"\x1b[A" + b"hello!" + b"alt-a" + b"ALT-A" + b"\x1b[1;2D" + b"\x1b[3~" +
                  b"\x1b[6~" + b"\x1b[21~" + b"\x1b[25~" + b"\x1bO1;2Q" + b"\x1b[1~" + b"x")
        out = session(["/Ktest"], keys, expect, env=env)
        for w in BAD_WORDS:
            assert sj(w) not in out, (w, out)
    finally:
        shutil.rmtree(d)


# ESC and bytes that sequences are made of, bound in the columns those
# bytes come in; F11's GRPH row (VF1) bound too.
SEQUENCE_ENTRY = b"""[seq] bindings that sequences of no key must pass by
/sub default
ESC 'mnu
 [ <
2 two
/shift SHIFT
~ tilde
/shift GRPH
VF1 vf1
"""


def test_sequences_of_no_key_reach_the_host_as_the_terminal_sent_them():
    d, env = with_key_file(SEQUENCE_ENTRY)
    try:
        # F11, F12, SHIFT+F11, an unknown CSI and SS3, a paste with bash's
        # bracketed markers; then GRPH+F11 (VF1) and the bound bytes typed
        # as keys, which do go through their bindings.
        keys = [b"\x1b[23~", b"\x1b[24~", b"\x1b[23;2~", b"\x1b[99~", b"\x1bOM",
                b"\x1b[200~pasted [2~ text\x1b[201~", b"\x1b[23;3~", b"[2~"]
        expect = (b"\x1b[23~\x1b[24~\x1b[23;2~\x1b[99~\x1bOM" +
                  b"\x1b[200~pasted <two" + b"tilde text\x1b[201~" + b"vf1" + b"<twotilde")
        out = session(["/Kseq"], keys, expect, env=env)
        # Only the CTRL+@ that ends the session opened the menu.
        assert out.count(sj("[-- enter menu --]")) == 1, out
        for w in BAD_WORDS:
            assert sj(w) not in out, (w, out)
    finally:
        shutil.rmtree(d)


def test_every_sample_entry_loads_cleanly():
    d, env = with_key_file()
    try:
        # GRPH (Alt) with a letter as ESC letter; the cursor keys from default.
        out = session(["/Kemacs"], [b"\x1bx", b"\x1b[B"], b"\x1bx\x1b[B", env=env)
        for w in BAD_WORDS:
            assert sj(w) not in out, (w, out)
    finally:
        shutil.rmtree(d)


def test_machines_own_strings_without_the_key_file():
    # /N: the program's table is never installed, so the terminal's own
    # sequences arrive as typed; GRPH keys have no definitions and send what
    # the terminal sent; with no key file loaded the BS key is the PC-98's 08h.
    keys = [b"\x1b[A", b"\x1bOP", b"\x1ba", b"\x1b[3~", b"\x7f", b"q"]
    session(["/N"], keys, b"\x1b[A\x1bOP\x1ba\x1b[3~\x08q")


def test_lone_escape_key():
    session(["/N"], [b"\x1b", b"z"], b"\x1bz")


def test_other_machine_kinds_get_the_bytes_as_typed():
    # No key tables: Alt+a is ESC a, a NUL byte is no key (so no menu), and
    # the host ends the session.
    keys = [b"\x1b[A", b"\x1ba", b"\x00", b"\x7f", b"z"]
    session(["/N"], keys, b"\x1b[A\x1ba\x7fz", env={"ZUMOKA_MACHINE": "ibmpc"}, menu_close=False)


def test_keys_for_unix_hosts_in_the_default_entry():
    # Alt+b as xterm's meta-sends-escape has it; Esc then : typed within
    # 10 ms (vi), which reaches the program as one ESC+key; Shift+Tab;
    # Backspace; the Delete key; CTRL+H.
    d, env = with_key_file()
    try:
        keys = [b"\x1bb", (b"\x1b", b":"), (b"\x1b", b"j"), b"\x1b[Z", b"\x7f", b"\x1b[3~", b"\x08"]
        expect = b"\x1bb" + b"\x1b:" + b"\x1bj" + b"\x1b[Z" + b"\x7f" + b"\x1b[3~" + b"\x08"
        session([], keys, expect, env=env)
    finally:
        shutil.rmtree(d)


def test_backspace_as_08h_through_the_ctrl_h_entry():
    d, env = with_key_file()
    try:
        session(["/Kctrl-h"], [b"x", b"\x7f", b"\x1b[Z"], b"x\x08\x1b[Z", env=env)
    finally:
        shutil.rmtree(d)


def test_cursor_keys_follow_the_terminals_cursor_mode():
    # The host switches the terminal to application cursor mode; the
    # terminal then sends SS3 for the cursor keys, and the host gets them so.
    d, env = with_key_file()
    try:
        keys = [b"\x1bOB", b"\x1bOA", b"\x1bOH", b"\x1b[B"]
        session([], keys, b"\x1bOB\x1bOA\x1bOH\x1b[B", env=env,
                greeting=b"\x1b[?1h\x1b=", terminal_sees=b"\x1b[?1h\x1b=")
    finally:
        shutil.rmtree(d)


def test_only_esc_cancels_a_connection_being_made():
    # Up, F1, Page Up, Alt+x and F11 are keys of their own, none of them
    # ESC, on the PC-98 and on a kind that reads the terminal plainly.
    for kind in ["pc98", "ibmpc"]:
        with NeverAccepting() as listener:
            with Client(["127.0.0.1", str(listener.port)], env={"ZUMOKA_MACHINE": kind}) as cl:
                assert cl.expect(sj("[接続中・・・]"), 10), (kind, cl.output)
                for key in [b"\x1b[A", b"\x1bOP", b"\x1b[5~", b"\x1bx", b"\x1b[23~", b"\x1b[1;5A"]:
                    cl.send(key)
                    time.sleep(0.15)
                time.sleep(0.3)
                assert cl.proc.poll() is None, (kind, cl.output)
                assert sj("[キャンセル]") not in cl.output, (kind, cl.output)
                cancel_with_esc(cl)


def with_busybox(script, body, files=None):
    """Runs body(client) against busybox telnetd whose login program is the
    shell script text, with the sample key file and files (name: text)
    beside it, {dir} in the script naming their folder; the client must
    end."""
    busybox = need_busybox_telnetd()
    d, env = with_key_file()
    for name, text in (files or {}).items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    prog = os.path.join(d, "login.sh")
    with open(prog, "w") as f:
        f.write("#!/bin/sh\n" + script.replace("{dir}", d))
    os.chmod(prog, 0o755)
    port = free_port()
    with removed(d), peer_server([busybox, "telnetd", "-F", "-b", "127.0.0.1", "-p", str(port), "-l", prog]):
        assert wait_listening(port), "busybox telnetd did not start listening"
        with Client(["127.0.0.1", str(port)], env=env) as cl:
            body(cl)
            assert cl.wait(15) == 0, cl.output


def test_backspace_erases_at_a_login_prompt():
    # The host's terminal erases with 7Fh, as a Linux login: prompt does.
    def body(cl):
        assert cl.expect(b"login: ", 15), cl.output
        cl.send(b"roox", pause=0.02)
        cl.send(b"\x7f")
        time.sleep(0.1)
        cl.send(b"t\r", pause=0.02)
        assert cl.expect(b"name=[root]", 10), cl.output

    with_busybox("printf 'login: '\nread name\necho \"name=[$name]\"\n", body)


def test_down_in_less_in_application_cursor_mode():
    less = need("less", "less")

    def body(cl):
        # less switches the terminal to application cursor mode, so the
        # terminal's Down is SS3 B; less scrolls one line for it.
        assert cl.expect(b"\x1b[?1h", 15), cl.output
        assert cl.expect(b"line 023", 10), cl.output
        start = len(cl.output)
        cl.send(b"\x1bOB")
        assert cl.expect(b"line 024", 10), cl.output
        assert b"\a" not in cl.output[start:], cl.output[start:]
        cl.send(b"q")

    numbers = "".join(f"line {i:03}\n" for i in range(1, 101))
    with_busybox("TERM=xterm exec " + less + " {dir}/numbers.txt\n", body, {"numbers.txt": numbers})


if __name__ == "__main__":
    run_tests()
