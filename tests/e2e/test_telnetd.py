"""Option negotiation against real telnet servers on loopback: busybox
telnetd (asks for ECHO and NAWS) and inetutils telnetd (asks for
TERMINAL-TYPE and TERMINAL-SPEED too). A recording relay between the
client and the server keeps both directions, and the test prints the
negotiation it saw in hexadecimal."""
import contextlib
import os
import select
import socket
import tempfile
import threading
import time

from harness import (PROMPT, Client, free_port, need, need_busybox_telnetd, peer_server, program_script,
                     run_tests, sj, type_line, wait_listening)

IAC, SB, SE = 255, 250, 240
VERBS = {251: "WILL", 252: "WONT", 253: "DO", 254: "DONT"}
OPTIONS = {0: "BINARY", 1: "ECHO", 3: "SGA", 5: "STATUS", 6: "TIMING-MARK", 24: "TTYPE",
           31: "NAWS", 32: "TSPEED", 33: "LFLOW", 34: "LINEMODE", 35: "XDISPLOC",
           36: "OLD-ENVIRON", 37: "AUTHENTICATION", 38: "ENCRYPT", 39: "NEW-ENVIRON"}
class Relay:
    """Accepts one connection, connects it to the server and copies bytes
    both ways, recording every chunk with its direction."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.chunks = []  # ("C>S" or "S>C", bytes)
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.sock.settimeout(30)
        try:
            client, _ = self.sock.accept()
        except OSError:
            return
        server = socket.create_connection(("127.0.0.1", self.server_port), timeout=10)
        end = time.time() + 120
        try:
            while not self.stop and time.time() < end:
                r, _, _ = select.select([client, server], [], [], 0.2)
                for s in r:
                    data = s.recv(65536)
                    if not data:
                        return
                    (server if s is client else client).sendall(data)
                    with self.lock:
                        self.chunks.append(("C>S" if s is client else "S>C", data))
        except OSError:
            return
        finally:
            client.close()
            server.close()

    def stream(self, direction):
        with self.lock:
            return b"".join(d for k, d in self.chunks if k == direction)

    def close(self):
        self.stop = True
        self.sock.close()
        self.thread.join(5)


def commands(stream):
    """The telnet commands of one direction, each as its bytes."""
    out, i = [], 0
    while i < len(stream):
        if stream[i] != IAC or i + 1 >= len(stream):
            i += 1
            continue
        c = stream[i + 1]
        if c == IAC:
            i += 2
        elif c in VERBS:
            out.append(stream[i:i + 3])
            i += 3
        elif c == SB:
            j = stream.find(bytes([IAC, SE]), i + 2)
            j = len(stream) if j < 0 else j + 2
            out.append(stream[i:j])
            i = j
        else:
            out.append(stream[i:i + 2])
            i += 2
    return out


def describe(cmd):
    if len(cmd) >= 3 and cmd[1] in VERBS:
        return f"{VERBS[cmd[1]]} {OPTIONS.get(cmd[2], cmd[2])}"
    if len(cmd) >= 3 and cmd[1] == SB:
        return f"SB {OPTIONS.get(cmd[2], cmd[2])}"
    return "command"


def listing(relay, title):
    """The negotiation as the relay saw it, in the order the chunks came."""
    lines = [f"--- negotiation with {title}"]
    with relay.lock:
        chunks = list(relay.chunks)
    for direction, data in chunks:
        for cmd in commands(data):
            lines.append(f"{direction} {cmd.hex(' ').upper():<50} {describe(cmd)}")
    return "\n".join(lines)


def session(server_argv_for, title, checks, args=("/N", "/Tvt100", "/VO"), rows=30):
    """One session through the relay: server started, client connected (by
    default with /Tvt100 on a 30-row terminal), checks run, the shell left,
    all stopped."""
    with tempfile.TemporaryDirectory() as tmp:
        port = free_port()
        with peer_server(server_argv_for(port, program_script(tmp))):
            assert wait_listening(port), f"{title} did not start listening"
            with (contextlib.closing(Relay(port)) as relay,
                  Client(list(args) + ["127.0.0.1", str(relay.port)], rows=rows) as cl):
                assert cl.expect(PROMPT, 15), cl.output
                checks(cl, relay)
                type_line(cl, b"exit")
                assert cl.wait(15) == 0, cl.output
                print(listing(relay, title))


def assert_traces(cl, traces):
    """The /VO traces on the terminal, whose line ends are CR LF."""
    out = bytes(cl.output)
    for trace in traces:
        assert sj(trace).replace(b"\n", b"\r\n") in out, (trace, out)


def assert_in_order(items, wanted, what):
    pos = 0
    for w in wanted:
        assert w in items[pos:], (what, w.hex(" "), [i.hex(" ") for i in items])
        pos = items.index(w, pos) + 1


def assert_no_local_echo(cl):
    """A typed line appears once: the remote shell's echo, not the client's."""
    start = len(cl.output)
    type_line(cl, b"echo MARK$((6*7))")
    assert cl.expect(b"MARK42\r", 10), cl.output
    assert cl.expect(PROMPT, 10)
    assert bytes(cl.output[start:]).count(b"echo MARK$((6*7))") == 1, cl.output[start:]


NAWS_30 = bytes([IAC, SB, 31, 0, 80, 0, 30, IAC, SE])


def test_busybox_telnetd():
    busybox = need_busybox_telnetd()

    def argv(port, prog):
        return [busybox, "telnetd", "-F", "-b", "127.0.0.1", "-p", str(port), "-l", prog]

    def checks(cl, relay):
        type_line(cl, b"stty size")
        assert cl.expect(b"30 80\r", 10), cl.output
        assert_no_local_echo(cl)
        sent = commands(relay.stream("C>S"))
        assert_in_order(sent, [bytes([IAC, 251, 24]),        # the /T offer
                               bytes([IAC, 252, 1]),         # DO ECHO refused: we echo
                               bytes([IAC, 251, 31]), NAWS_30,
                               bytes([IAC, 253, 1]),         # the host's WILL ECHO taken
                               bytes([IAC, 253, 3])], "client to busybox")
        assert sent.count(NAWS_30) == 1
        assert_traces(cl, ["[送信 WILL 24]", "[受信 DO 1>ECHO 拒否][送信 WONT 1]",
                           "[受信 DO 31>NAWS 許可][送信 WILL 31][SB 31;NAWS 送信]\n",
                           "[受信 WILL 1>許可][送信 DO 1]", "[受信 WILL 3>許可][送信 DO 3]"])

    session(argv, "busybox telnetd", checks)


def test_inetutils_telnetd():
    argv = inetutils_argv

    def checks(cl, relay):
        type_line(cl, b"echo $TERM")
        assert cl.expect(b"\r\nvt100\r", 10), cl.output
        type_line(cl, b"stty size")
        assert cl.expect(b"30 80\r", 10), cl.output
        assert_no_local_echo(cl)
        sent = commands(relay.stream("C>S"))
        ttype_is = bytes([IAC, SB, 24, 0]) + b"vt100" + bytes([IAC, SE])
        tspeed_is = bytes([IAC, SB, 32, 0]) + b"38400,38400" + bytes([IAC, SE])
        assert ttype_is in sent and tspeed_is in sent, [c.hex(" ") for c in sent]
        # The host's DO TERMINAL-TYPE confirms the /T offer: one WILL only.
        assert_in_order(sent, [bytes([IAC, 251, 24]), ttype_is], "terminal type")
        assert sent.count(bytes([IAC, 251, 24])) == 1, [c.hex(" ") for c in sent]
        assert sent.count(bytes([IAC, 251, 31])) == 1, [c.hex(" ") for c in sent]
        assert_in_order(sent, [bytes([IAC, 251, 32]), tspeed_is], "terminal speed")
        assert_in_order(sent, [bytes([IAC, 251, 31]), NAWS_30], "window size")
        assert bytes([IAC, 253, 1]) in sent
        # Options outside the six are refused.
        for verb, option in [(254, 37), (252, 39)]:
            assert bytes([IAC, verb, option]) in sent, (verb, option)
        assert_traces(cl, ["[送信 WILL 24]", "[受信 DO 24>24;TTYPE 許可][",
                           "[受信 DO 32>32 許可][送信 WILL 32]",
                           "[SB 24;TERMINAL-TYPE 送信]\n", "[SB 32;TERMINAL-SPEED 送信]\n",
                           "[受信 WILL 1>許可][送信 DO 1]", "[受信 DO 0>BIN-XMIT 無視]"])

    session(argv, "inetutils telnetd", checks)


def inetutils_argv(port, prog):
    need("socat", "socat")
    telnetd = need("/usr/sbin/telnetd", "inetutils-telnetd")
    return ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
            f"EXEC:{telnetd} -E {prog},nofork"]


def binary_sample(size):
    """Text lines with CR LF, CR NUL, lone CR and LF, FFh (IAC) bytes, FFh
    pairs and every other byte value, cut to size."""
    block = (b"line of text\r\n" + b"cr nul\r\x00" + b"lone cr\r" + b"lone lf\n" +
             b"\xff" + b"\xff\xff" + b"\r\xff\n" + bytes(range(256)) + b"\x00\x00\r\r\n")
    return (block * (size // len(block) + 1))[:size]


def test_binary_upload_through_inetutils_telnetd():
    """With /8 the host's input side becomes binary too: the host's DO
    BINARY is answered with WILL BINARY, its WILL with nothing more than the
    offer, so a file sent with menu item 2 into a raw `head` arrives exact."""
    from harness import expect_after, menu
    sample = binary_sample(200 * 1024)
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "sample.bin")
        copy = os.path.join(work, "copy.bin")
        with open(src, "wb") as f:
            f.write(sample)

        def checks(cl, relay):
            # The line ends in LF alone: in binary mode the host's shell
            # would keep the LF of CR LF queued for head. The markers are
            # split by quotes, so the echoed line does not hold them.
            cl.send(f"stty raw -echo; echo RE''ADY; head -c {len(sample)} > {copy}; "
                    f"stty sane; echo SE''NT-$((6*7))\n".encode(), pause=0.002)
            assert cl.expect(b"READY", 10), cl.output
            m = menu(cl, b"2")
            assert expect_after(cl, m, sj("送信ファイル名>")), cl.output[m:]
            cl.send(src.encode() + b"\r")
            assert expect_after(cl, m, sj("[ファイル送信終了]"), 60), cl.output[m:]
            arrived = cl.expect(b"SENT-42", 30)
            with open(copy, "rb") as f:
                got = f.read()
            assert arrived and got == sample, (len(got), next(
                (i for i, (a, b) in enumerate(zip(got, sample)) if a != b), None))
            sent = commands(relay.stream("C>S"))
            # Each direction agreed once: the offer DO, the answer WILL.
            assert sent.count(bytes([IAC, 253, 0])) == 1, [c.hex(" ") for c in sent]
            assert sent.count(bytes([IAC, 251, 0])) == 1, [c.hex(" ") for c in sent]
            assert_traces(cl, ["[送信 DO 0]", "[受信 WILL 0>許可]",
                               "[受信 DO 0>0 許可][送信 WILL 0]"])

        session(inetutils_argv, "inetutils telnetd, /8", checks, args=("/N", "/8", "/VO"), rows=24)


if __name__ == "__main__":
    run_tests()
