"""One connection end to end: announcement, connected message, data both
ways, the peer's close, the closing messages and the terminal put back."""
import re
import time

from harness import Client, connected, free_port, run_tests, sj


def test_text_reaches_terminal_and_keys_reach_server():
    def handler(conn, srv):
        conn.sendall(b"hello from server\r\n")
        srv.recv_until(conn, b"abc", timeout=10)
        time.sleep(0.2)
        conn.close()

    with connected(handler, ["/N"]) as (srv, cl):
        # Text mode: the received CR LF reaches the terminal as CR CR LF.
        assert cl.expect(b"hello from server\r\r\n"), cl.output
        cl.send(b"abc", pause=0.05)
        assert cl.wait(15) == 0, cl.output
        assert srv.received == b"abc", srv.received
        out = bytes(cl.output)
        for text in ["[接続中・・・]", "[接続完了]", "[^@ でメニュー]", "[相手からの切断要求]",
                     "[切断中]", "[切断完了]"]:
            assert sj(text) in out, (text, out)
        # The name comes from HOSTS (/etc/hosts may call it localhost); the
        # port is shown as it is, above 32767 too.
        assert re.search(re.escape(sj("[接続先指定] ")) + rb"\S+\(127\.0\.0\.1\):" +
                         str(srv.port).encode() + rb"\(", out), out
        assert cl.tty_now() == cl.tty_before, "terminal modes not restored"


def test_refused_port_in_both_languages():
    port = free_port()  # nothing listens there
    for args, text in [([], "[接続失敗：相手が接続を拒否]"), (["/M1"], "[Connection failure: connection refused]")]:
        with Client(args + ["/N", "127.0.0.1", str(port)]) as cl:
            assert cl.wait(10) == 0
            assert sj(text) in cl.output, cl.output
            assert cl.tty_now() == cl.tty_before


def test_usage_without_host():
    with Client([]) as cl:
        assert cl.wait(10) == 255
        assert sj("書式： ZUMOKA [option] hostname [port]") in cl.output


if __name__ == "__main__":
    run_tests()
