"""Scripts end to end: Debian's expect runs examples/login.exp, which logs
in to an EUC-JP or Shift_JIS host through ZUMOKA in a UTF-8 locale and
matches the host's Japanese prompts as UTF-8; /F and FAIL_STATUS tell a
script that no connection was made."""
import os
import shutil
import subprocess
import tempfile
import time

from harness import BIN, SRC, Client, Server, connected, data_of, free_port, need, run_tests

SCRIPT = os.path.join(SRC, "examples", "login.exp")


def login_host(code):
    """A host that asks for a user and a password in its code, answers
    date with a Japanese date and closes after exit."""
    def handler(conn, srv):
        def say(text):
            conn.sendall(text.encode(code))

        def line():
            start = len(data_of(bytes(srv.received)))
            end = time.time() + 20
            while time.time() < end:
                got = data_of(bytes(srv.received))[start:]
                if b"\r\n" in got:
                    return got[:got.index(b"\r\n")]
                srv.recv_some(conn, 0.5)
            return None

        say("ようこそ\r\nログイン: ")
        if line() != b"yamada":
            return
        say("パスワード: ")
        if line() != b"himitsu":
            return
        say("山田さん、こんにちは\r\n$ ")
        if line() != b"date":
            return
        say("2024年2月6日 火曜日\r\n$ ")
        if line() == b"exit":
            say("ログアウト\r\n")
        conn.close()
    return handler


def run_script(args):
    expect = need("expect", "expect")
    env = dict(os.environ)
    for var in ("ZUMOKARC", "ZUMOKAKEY", "HOSTS", "SERVICES", "TEEN"):
        env.pop(var, None)
    env.update({"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TERM": "dumb", "ZUMOKA": BIN,
                "ZUMOKA_MACHINE": "pc98", "XDG_CONFIG_HOME": "/nonexistent/zumoka-test-config"})
    return subprocess.run([expect, "-f", SCRIPT] + args, env=env, capture_output=True, timeout=60)


def test_the_example_script_logs_in_to_euc_jp_and_shift_jis_hosts():
    for code, options in (("euc_jp", ["/J"]), ("cp932", [])):
        with Server(login_host(code)) as srv:
            r = run_script(["127.0.0.1", str(srv.port), "yamada", "himitsu"] + options)
            out = r.stdout.decode("utf-8", "replace")
            assert r.returncode == 0, (code, r.returncode, out, r.stderr)
            assert "logged in on 2024年2月6日" in out, (code, out)
            assert "ログアウト" in out, (code, out)
            assert srv.error is None, srv.error
            got = data_of(bytes(srv.received))
            assert got == b"yamada\r\nhimitsu\r\ndate\r\nexit\r\n", (code, got)


def test_the_readme_shows_the_example_script_as_it_is():
    script = open(SCRIPT, encoding="utf-8").read()
    body = script[script.index("set timeout"):]
    readme = open(os.path.join(SRC, "README.md"), encoding="utf-8").read()
    assert "```\n#!/usr/bin/expect -f\n" + body + "```\n" in readme


def test_the_example_script_learns_that_no_connection_was_made():
    r = run_script(["127.0.0.1", str(free_port()), "yamada", "himitsu"])
    out = r.stdout.decode("utf-8", "replace")
    assert r.returncode == 1, (r.returncode, out, r.stderr)
    assert "[接続失敗：相手が接続を拒否]" in out, out
    assert "no connection (exit status 1)" in out, out


def test_exit_status_after_a_run_without_a_connection():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    rc = os.path.join(work, "ZUMOKA.DEF")
    with open(rc, "w") as f:
        f.write("[default]\n[strict]\nhost 127.0.0.1\noptions FAIL_STATUS\n")
    refused = str(free_port())
    rows = [
        # arguments, exit status
        (["/N", "127.0.0.1", refused], 0),
        (["/N", "/F", "127.0.0.1", refused], 1),
        (["/N", "-f", "no-such-host.invalid", "23"], 1),
        (["/N", "no-such-host.invalid", "23"], 0),
        (["/N", "/F", "127.0.0.1", "0"], 1),
        (["/N", "strict", refused], 1),
    ]
    try:
        for args, status in rows:
            with Client(args, env={"ZUMOKA_MACHINE": "pc98", "ZUMOKARC": rc, "ZUMOKA_CWD": work}) as cl:
                assert cl.wait(20) == status, (args, cl.rc, cl.output)
        # A connection made, then closed by the host: 0 with /F too.
        with connected(lambda conn, srv: (conn.sendall(b"bye\r\n"), conn.close()), ["/N", "/F"],
                       env={"ZUMOKA_MACHINE": "pc98"}) as (srv, cl):
            assert cl.wait(20) == 0, cl.output
            assert b"bye" in cl.output
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests()
