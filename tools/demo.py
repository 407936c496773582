#!/usr/bin/env python3
"""The demo host: a small telnet server on 127.0.0.1 that greets in Japanese
in a chosen code (EUC-JP, JIS or Shift_JIS), offers ECHO and
SUPPRESS-GO-AHEAD, asks for TERMINAL-TYPE and NAWS, echoes what it receives
and shows what it learned.

  tools/demo.py --binary build/zumoka [--code euc|jis|sjis]
      starts the host on a free port, runs ZUMOKA against it on this
      terminal, and stops the host afterwards.
  tools/demo.py --serve [--code ...] [--port-file FILE]
      only the host (for tests); it serves one connection and ends.
"""
import argparse
import os
import socket
import subprocess
import sys
import threading
import time
import unicodedata

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
CODECS = {"euc": "euc_jp", "jis": "iso2022_jp", "sjis": "cp932"}
OPTIONS = {"euc": ["/J"], "jis": ["/RJ", "/XJ"], "sjis": []}
OPTION_NAMES = {ECHO: "ECHO", SGA: "SUPPRESS-GO-AHEAD", TTYPE: "TERMINAL-TYPE", NAWS: "NAWS"}


class Session:
    def __init__(self, conn, code):
        self.conn = conn
        self.codec = CODECS[code]
        self.code = code
        self.learned = {}
        self.line = bytearray()
        self.pending = b""

    def say(self, text):
        if self.code == "jis":
            # 7-bit JIS has no half-width katakana: they go out full width.
            text = unicodedata.normalize("NFKC", text)
        data = text.replace("\n", "\r\n").encode(self.codec, errors="replace")
        self.conn.sendall(data)

    def send_cmd(self, *b):
        self.conn.sendall(bytes(b))

    def greet(self):
        self.send_cmd(IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS)
        # Give the client a moment to answer, so the greeting can say what
        # the host learned.
        end = time.time() + 2.0
        while time.time() < end and not ("TERMINAL-TYPE" in self.learned and "NAWS" in self.learned):
            self.conn.settimeout(max(0.05, end - time.time()))
            try:
                chunk = self.conn.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                return False
            if not self.feed(chunk):
                return False
        self.conn.settimeout(None)
        name = {"euc": "EUC-JP", "jis": "JIS (ISO-2022-JP)", "sjis": "シフトJIS"}[self.code]
        term = self.learned.get("TERMINAL-TYPE", "（不明）")
        size = self.learned.get("NAWS", "（不明）")
        self.say("\nようこそ、ZUMOKA デモホストへ。\n"
                 f"このホストは {name} で話します。ｶﾀｶﾅも漢字も表示できます。\n"
                 f"端末タイプ: {term}, 画面: {size}\n"
                 "入力した行はこちらで読んで返します。help で説明、info で情報、quit で終了。\n\n")
        return True

    def report(self):
        lines = ["ホストが知ったこと:"]
        for k in ("TERMINAL-TYPE", "NAWS"):
            if k in self.learned:
                lines.append(f"  {k}: {self.learned[k]}")
        for k, v in sorted(self.learned.items()):
            if k.startswith("option "):
                lines.append(f"  {k}: {v}")
        self.say("\n".join(lines) + "\n")

    def handle_command(self, data, i):
        """Takes one telnet command at data[i] (an IAC); returns the next
        index, or None when the command is not complete yet."""
        if i + 1 >= len(data):
            return None
        cmd = data[i + 1]
        if cmd in (WILL, WONT, DO, DONT):
            if i + 2 >= len(data):
                return None
            opt = data[i + 2]
            verb = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}[cmd]
            self.learned["option " + OPTION_NAMES.get(opt, str(opt))] = "client says " + verb
            if cmd == WILL and opt == TTYPE:
                self.send_cmd(IAC, SB, TTYPE, 1, IAC, SE)
            return i + 3
        if cmd == SB:
            end = data.find(bytes([IAC, SE]), i)
            if end < 0:
                return None
            body = data[i + 2:end]
            if body[:2] == bytes([TTYPE, 0]):
                self.learned["TERMINAL-TYPE"] = body[2:].decode("ascii", "replace")
            elif body[:1] == bytes([NAWS]) and len(body) >= 5:
                self.learned["NAWS"] = f"{body[1] * 256 + body[2]} x {body[3] * 256 + body[4]}"
            return end + 2
        return i + 2

    def run(self):
        self.pending = b""
        if not self.greet():
            return
        while True:
            chunk = self.conn.recv(4096)
            if not chunk or not self.feed(chunk):
                return

    def feed(self, chunk):
        """Takes received bytes: commands are answered, text is echoed and
        gathered into lines. False when the session is over."""
        data = self.pending + chunk
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == IAC:
                if i + 1 < len(data) and data[i + 1] == IAC:
                    self.line.append(IAC)
                    i += 2
                    continue
                nxt = self.handle_command(data, i)
                if nxt is None:
                    self.pending = data[i:]
                    break
                i = nxt
                continue
            i += 1
            if b in (0x0D, 0x0A):
                if b == 0x0D:
                    self.conn.sendall(b"\r\n")
                if b == 0x0A and not self.line:
                    continue
                if not self.line_done():
                    return False
                continue
            if b == 0:
                continue
            self.line.append(b)
            self.conn.sendall(bytes([b]))  # the echo we offered
        return True

    def line_done(self):
        text = bytes(self.line).decode(self.codec, errors="replace").strip()
        self.line.clear()
        if text in ("quit", "exit", "bye"):
            self.report()
            self.say("さようなら。\n")
            return False
        if text == "help":
            self.say("help: この説明 / info: ホストが知ったこと / quit: 終了\n"
                     "メニューは CTRL+@ (Ctrl+Space) で開きます。\n")
        elif text == "info":
            self.report()
        elif text:
            self.say(f"受け取った行: {text}（{len(text)} 文字）\n")
        return True


def serve(code, sock):
    conn, _ = sock.accept()
    try:
        Session(conn, code).run()
    except OSError:
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default="build/zumoka")
    ap.add_argument("--code", choices=CODECS, default="euc")
    ap.add_argument("--serve", action="store_true")
    ap.add_argument("--port-file")
    args = ap.parse_args()

    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(1)
    port = sock.getsockname()[1]
    if args.serve:
        if args.port_file:
            with open(args.port_file + ".tmp", "w") as f:
                f.write(str(port))
            os.rename(args.port_file + ".tmp", args.port_file)
        sock.settimeout(60)
        serve(args.code, sock)
        return 0

    # The host runs as a child process, stopped by its pid when ZUMOKA ends.
    port_file = f"/tmp/zumoka-demo-{os.getpid()}.port"
    host = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", "--code", args.code,
                             "--port-file", port_file])
    sock.close()
    try:
        for _ in range(100):
            if os.path.exists(port_file):
                break
            threading.Event().wait(0.05)
        with open(port_file) as f:
            port = f.read().strip()
        term = os.environ.get("TERM", "vt100") or "vt100"
        cmd = [args.binary] + OPTIONS[args.code] + ["/T" + term, "/W", "127.0.0.1", port]
        print("demo host on 127.0.0.1:" + port + " — " + " ".join(cmd))
        return subprocess.call(cmd)
    finally:
        host.terminate()
        try:
            host.wait(5)
        except subprocess.TimeoutExpired:
            host.kill()
        try:
            os.remove(port_file)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())
