"""The demo host: ZUMOKA shows its greeting as readable Japanese on a UTF-8
terminal, for each of the three host codes."""
import os
import subprocess
import sys
import tempfile
import time

from harness import SRC, Client, run_tests

DEMO = os.path.join(SRC, "tools", "demo.py")
OPTIONS = {"euc": ["/J"], "jis": ["/RJ", "/XJ"], "sjis": []}


def start_host(code):
    port_file = os.path.join(tempfile.mkdtemp(), "port")
    host = subprocess.Popen([sys.executable, DEMO, "--serve", "--code", code, "--port-file", port_file])
    for _ in range(200):
        if os.path.exists(port_file):
            break
        time.sleep(0.05)
    with open(port_file) as f:
        return host, f.read().strip()


def test_greeting_in_every_code():
    for code in ("euc", "jis", "sjis"):
        host, port = start_host(code)
        cl = Client(OPTIONS[code] + ["/N", "/Tvt100", "/W", "127.0.0.1", port], locale="C.UTF-8")
        try:
            assert cl.expect("ようこそ、ZUMOKA デモホストへ。".encode(), 10), (code, cl.output)
            kana = "カタカナ" if code == "jis" else "ｶﾀｶﾅ"   # 7-bit JIS has no half-width kana
            assert cl.expect(f"{kana}も漢字も表示できます。".encode(), 5), code
            assert cl.expect("端末タイプ: vt100, 画面: 80 x 24".encode(), 5), code
            cl.send(b"info\r")
            assert cl.expect(b"TERMINAL-TYPE: vt100", 10), (code, cl.output[-400:])
            assert cl.expect(b"NAWS: 80 x 24", 5), (code, cl.output[-400:])
            cl.send("漢字\r".encode())
            assert cl.expect("受け取った行: 漢字".encode(), 10), (code, cl.output[-400:])
            cl.send(b"quit\r")
            assert cl.wait(10) == 0
        finally:
            cl.close()
            host.terminate()
            host.wait(5)


if __name__ == "__main__":
    run_tests()
