#!/usr/bin/env python3
"""ZUMOKA beside the telnet clients a user would pick instead, on the same
work in one run: bulk receive (ASCII and EUC-JP, to /dev/null and to a
pseudo-terminal the bench drains), idle CPU, and keystroke round trip.
Runs alternate between the clients; the table shows medians and the ratios
ours / theirs. Every process started here is stopped by its pid, and every
run is bounded in time.

    bench/bench.py [--binary build-bench/zumoka] [--mb 200] [--runs 3]
                   [--keys 500] [--idle 10] [--convert BUILD_DIR]
                   [--paste-mb 2] [--only bulk,paste,idle,keys,convert]
                   [--kinds ascii,euc,utf8] [--sinks null,pty] [--clients NAME,...]
                   [--out FILE]
"""
import argparse
import fcntl
import os
import pty
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BLOCK = 1_000_000          # bytes per block the server repeats; sizes are in 10^6 bytes
PEER_PACKAGES = ["telnet-ssl", "inetutils-telnet", "libtelnet-utils", "socat", "nkf", "x11-utils", "screen"]
SCREENRC = os.path.join(HERE, "screenrc")
SCREEN_DIR = None          # screen's socket directory, inside the run's work directory


# --- data ---------------------------------------------------------------------

WORDS = ("the quick brown fox jumps over lazy dog telnet host session buffer "
         "terminal kanji screen line mode option echo window size network").split()


def ascii_block(rng):
    out = bytearray()
    while len(out) < BLOCK - 100:
        line = []
        n = 0
        while n < 70:
            w = rng.choice(WORDS)
            if rng.random() < 0.1:
                w = w.capitalize()
            if rng.random() < 0.05:
                w += rng.choice(",.;:!?")
            line.append(w)
            n += len(w) + 1
        out += " ".join(line).encode() + b"\r\n"
    out += b"." * (BLOCK - len(out) - 2) + b"\r\n"
    return bytes(out)


def euc_char(rng):
    """One JIS X 0208 character in EUC-JP: mostly hiragana and level-1 kanji."""
    x = rng.random()
    if x < 0.40:
        row, cell = 4, rng.randint(1, 83)        # hiragana
    elif x < 0.50:
        row, cell = 5, rng.randint(1, 86)        # katakana
    elif x < 0.92:
        row, cell = rng.randint(16, 46), rng.randint(1, 94)   # level-1 kanji
    else:
        row, cell = 1, rng.choice([2, 3, 54, 55, 1])         # 、。「」 and the full-width space
    return bytes([0xA0 + row, 0xA0 + cell])


def euc_block(rng):
    out = bytearray()
    while len(out) < BLOCK - 100:
        line = bytearray()
        while len(line) < 72:
            if rng.random() < 0.06:
                line += rng.choice([b" ", b"ZUMOKA ", b"2024 ", b"OK "])
            else:
                line += euc_char(rng)
        out += line + b"\r\n"
    out += b"." * (BLOCK - len(out) - 2) + b"\r\n"
    return bytes(out)


def utf8_block(rng):
    """The same kind of Japanese text as a UTF-8 host sends it: the EUC-JP
    block's characters, and now and then a character no JIS code has."""
    text = euc_block(rng).decode("euc_jp")
    extra = "éü한😀"
    out = "".join(c + (rng.choice(extra) if c == " " and rng.random() < 0.3 else "") for c in text)
    data = out.encode("utf-8")
    data = data[:data.rindex(b"\r\n", 0, BLOCK - 100) + 2]   # whole lines, whole characters
    return data + b"." * (BLOCK - len(data) - 2) + b"\r\n"


# --- processes ----------------------------------------------------------------

class Server:
    """bench/server.py in its own process; its port, and its "accept" lines."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py")] + list(args),
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())

    def wait_line(self, word, timeout):
        r, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return bool(r) and self.proc.stdout.readline().strip() == word

    def wait_accept(self, timeout):
        return self.wait_line(b"accept", timeout)

    def stop(self):
        try:
            os.kill(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait(5)
        self.proc.stdout.close()


def client_env(locale):
    e = dict(os.environ)
    for k in ("ZUMOKARC", "ZUMOKAKEY", "LANGUAGE"):
        e.pop(k, None)
    e["LC_ALL"] = locale
    e["LANG"] = locale
    e["TERM"] = "xterm"
    if SCREEN_DIR:
        e["SCREENDIR"] = SCREEN_DIR
    return e


def set_ctty():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Spawned:
    """A client on a fresh pseudo-terminal (stdin always; stdout and stderr
    too unless they go to /dev/null). The master is drained by a thread
    unless the caller reads it itself."""

    def __init__(self, argv, locale, to_null=False, shell=False):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        out = os.open(os.devnull, os.O_WRONLY) if to_null else slave
        cmd = ["/bin/sh", "-c", argv] if shell else argv
        # Peak RSS comes from time(1): the rusage of a child forked from this
        # interpreter would count the interpreter's pages too.
        fd, self.rss_file = tempfile.mkstemp(prefix="zumoka-bench-rss-")
        os.close(fd)
        cmd = ["/usr/bin/time", "-f", "%M", "-o", self.rss_file] + cmd
        self.t0 = time.perf_counter()
        self.proc = subprocess.Popen(cmd, stdin=slave, stdout=out, stderr=out,
                                     env=client_env(locale), start_new_session=True,
                                     preexec_fn=set_ctty)
        os.close(slave)
        if to_null:
            os.close(out)
        self.pid = self.proc.pid
        self.exit_time = None
        self.rusage = None
        self.status = None
        self.drained = 0
        self.rss = None
        self.waiter = threading.Thread(target=self._wait, daemon=True)
        self.waiter.start()

    def _wait(self):
        _, status, ru = os.wait4(self.pid, 0)
        self.exit_time = time.perf_counter()
        self.status, self.rusage = status, ru
        self.proc.returncode = status   # reaped here, not by Popen

    def drain_until_eof(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.drained += len(data)
        return time.perf_counter()

    def kill(self):
        """Stops the client's process group (its own session) by its pid."""
        if self.exit_time is None:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                self.waiter.join(2)
                if self.exit_time is not None:
                    break
        self.waiter.join(5)

    def client_pid(self):
        """The client itself: the child of time(1)."""
        try:
            with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                kids = f.read().split()
        except OSError:
            return None
        return int(kids[0]) if kids else None

    def peak_rss_kb(self):
        try:
            with open(self.rss_file) as f:
                return int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            return None

    def close(self):
        self.kill()
        try:
            os.close(self.master)
        except OSError:
            pass
        if os.path.exists(self.rss_file):
            self.rss = self.peak_rss_kb()
            os.unlink(self.rss_file)


# --- the clients ------------------------------------------------------------------

def clients(binary, kind):
    """(name, argv or shell line, locale, shell) for one kind of work:
    ascii, euc (bulk) or interactive (idle and keys)."""
    z = [binary, "/N"]
    if kind == "ascii":
        rows = [("zumoka", z + ["127.0.0.1", "{port}"], "C", False),
                ("zumoka (UTF-8)", z + ["127.0.0.1", "{port}"], "C.UTF-8", False)]
    elif kind == "euc":
        rows = [("zumoka /J", z + ["/J", "127.0.0.1", "{port}"], "C", False),
                ("zumoka /J (UTF-8)", z + ["/J", "127.0.0.1", "{port}"], "C.UTF-8", False)]
    elif kind == "utf8":
        rows = [("zumoka /U (UTF-8)", z + ["/U", "127.0.0.1", "{port}"], "C.UTF-8", False)]
    else:
        rows = [("zumoka", z + ["127.0.0.1", "{port}"], "C", False)]
    if kind == "interactive":
        rows.append(("socat", ["socat", "-,raw,echo=0", "TCP4:127.0.0.1:{port}"], "C", False))
    else:
        rows.append(("socat", ["socat", "-u", "TCP4:127.0.0.1:{port}", "STDOUT"], "C", False))
    rows += [("telnet-ssl", ["telnet-ssl", "127.0.0.1", "{port}"], "C", False),
             ("inetutils-telnet", ["inetutils-telnet", "127.0.0.1", "{port}"], "C", False),
             ("busybox telnet", ["busybox", "telnet", "127.0.0.1", "{port}"], "C", False),
             ("telnet-client", ["telnet-client", "127.0.0.1", "{port}"], "C", False)]
    if kind == "euc":
        rows += [("socat | nkf -E -s",
                  "socat -u TCP4:127.0.0.1:{port} STDOUT | nkf -E -s", "C", True),
                 ("inetutils-telnet | nkf -E -s",
                  "inetutils-telnet 127.0.0.1 {port} | nkf -E -s", "C", True)]
    if kind == "euc":
        rows += utf8_terminal_clients()
    return rows


# What a user of a UTF-8 terminal would put around a telnet client for an
# EUC-JP host instead of ZUMOKA.
LUIT = "luit -encoding eucJP inetutils-telnet"
ICONV = "inetutils-telnet | iconv -f EUC-JP -t UTF-8"
SCREEN = "screen, encoding eucJP, inetutils-telnet"
PTY_ONLY = {SCREEN}        # screen draws on a terminal only
CPU_UNSEEN = {SCREEN}      # its server process is not a child that time(1) waits for


def utf8_terminal_clients():
    return [(LUIT, ["luit", "-encoding", "eucJP", "--", "inetutils-telnet", "127.0.0.1", "{port}"],
             "C.UTF-8", False),
            (ICONV, "inetutils-telnet 127.0.0.1 {port} | iconv -f EUC-JP -t UTF-8", "C.UTF-8", True),
            (SCREEN, ["screen", "-q", "-c", SCREENRC, "inetutils-telnet", "127.0.0.1", "{port}"],
             "C.UTF-8", False)]


def with_port(argv, port):
    if isinstance(argv, str):
        return argv.replace("{port}", str(port))
    return [a.replace("{port}", str(port)) for a in argv]


# Our row of each kind of bulk data, the first of its table.
OURS = {"ascii": "zumoka", "euc": "zumoka /J", "utf8": "zumoka /U (UTF-8)"}

TELNET_CLIENTS = ("telnet-ssl", "inetutils-telnet", "busybox telnet", "telnet-client")


# --- bulk receive -----------------------------------------------------------------

def bulk_run(server, client, sink, payload, timeout):
    name, argv, locale, shell = client
    s = Spawned(with_port(argv, server.port), locale, to_null=(sink == "null"), shell=shell)
    timer = threading.Timer(timeout, s.kill)
    timer.start()
    end_read = s.drain_until_eof()
    s.waiter.join(timeout)
    timer.cancel()
    s.close()
    ok = s.exit_time is not None and s.rusage is not None and s.rss is not None
    if not ok:
        return None
    wall = max(end_read, s.exit_time) - s.t0
    cpu = s.rusage.ru_utime + s.rusage.ru_stime
    short = sink == "pty" and s.drained < payload * 0.99
    return {"wall": wall, "cpu": cpu, "rss": s.rss, "short": short,
            "timeout": wall >= timeout}


def bench_bulk(args, workdir, report):
    rng = random.Random(9)
    blocks = {"ascii": ascii_block(rng), "euc": euc_block(rng), "utf8": utf8_block(rng)}
    payload = BLOCK * args.mb
    results = {}
    for kind in args.kinds.split(","):
        path = os.path.join(workdir, kind + ".blk")
        with open(path, "wb") as f:
            f.write(blocks[kind])
        server = Server("bulk", path, str(args.mb))
        try:
            for sink in args.sinks.split(","):
                rows = [c for c in clients(args.binary, kind) if sink == "pty" or c[0] not in PTY_ONLY]
                rows = [c for i, c in enumerate(rows) if i == 0 or picked(args, c[0])]
                runs = {r[0]: [] for r in rows}
                for i in range(args.runs):
                    for c in rows:
                        r = bulk_run(server, c, sink, payload, args.timeout)
                        runs[c[0]].append(r)
                        note(f"bulk {kind} {sink} run {i + 1} {c[0]}: " + describe(r, payload))
                results[(kind, sink)] = (rows, runs)
        finally:
            server.stop()
    report.append(bulk_tables(results, payload))
    return results


def picked(args, name):
    """Whether --clients (comma-separated names, empty for all) takes name."""
    return not args.clients or name in args.clients.split(",")


def describe(r, payload):
    if not r:
        return "failed"
    return (f"{payload / r['wall'] / 1e6:.1f} MB/s, cpu {r['cpu']:.2f} s, rss {r['rss']} KB"
            + (" SHORT" if r["short"] else "") + (" TIMEOUT" if r["timeout"] else ""))


def med(runs, key, payload=None):
    vals = [r[key] for r in runs if r and not r["short"] and not r["timeout"]]
    if not vals:
        return None
    return statistics.median(vals)


def figures(runs, payload):
    wall = med(runs, "wall")
    if wall is None:
        return None
    return {"mbs": payload / wall / 1e6, "cpu100": med(runs, "cpu") / payload * 1e8,
            "rss": med(runs, "rss") / 1024}


def cell(text):
    return text.replace("|", "\\|")


def fmt(x, digits=1):
    return "—" if x is None else f"{x:.{digits}f}"


def bulk_tables(results, payload):
    out = []
    title = {"ascii": "ASCII", "euc": "EUC-JP", "utf8": "UTF-8 Japanese"}
    for (kind, sink), (rows, runs) in results.items():
        ours = figures(runs[rows[0][0]], payload)
        out.append(f"\n### Bulk receive, {payload // 1_000_000} MB {title[kind]}, to "
                   + ("/dev/null" if sink == "null" else "a pseudo-terminal") + "\n")
        out.append("| client | MB/s | CPU s / 100 MB | peak RSS MB | MB/s ours/theirs | CPU ours/theirs |")
        out.append("|---|---:|---:|---:|---:|---:|")
        for c in rows:
            f = figures(runs[c[0]], payload)
            if f is None:
                rs = [r for r in runs[c[0]] if r]
                why = ("lost data" if any(r["short"] for r in rs) else
                       "timed out" if any(r["timeout"] for r in rs) else "failed")
                out.append(f"| {cell(c[0])} | {why} | | | | |")
                continue
            r1 = ours["mbs"] / f["mbs"] if ours else None
            if c[0] in CPU_UNSEEN:
                f["cpu100"] = None
            r2 = ours["cpu100"] / f["cpu100"] if ours and f["cpu100"] else None
            out.append(f"| {cell(c[0])} | {fmt(f['mbs'])} | {fmt(f['cpu100'], 3)} | {fmt(f['rss'], 2)} "
                       f"| {fmt(r1, 2)} | {fmt(r2, 2)} |")
    return "\n".join(out)


# --- idle ------------------------------------------------------------------------

def cpu_ns(pid):
    """CPU time of all threads of pid, in nanoseconds (scheduler accounting)."""
    total = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{t}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def bench_idle(args, report):
    rows = clients(args.binary, "interactive")
    servers, spawned = [], []
    try:
        for c in rows:
            srv = Server("idle")
            servers.append(srv)
            s = Spawned(with_port(c[1], srv.port), c[2])
            spawned.append(s)
            threading.Thread(target=s.drain_until_eof, daemon=True).start()
            if not srv.wait_accept(10):
                note(f"idle {c[0]}: no connection")
        time.sleep(1.0)
        pids = [s.client_pid() if s.exit_time is None else None for s in spawned]
        start = [cpu_ns(p) if p else None for p in pids]
        time.sleep(args.idle)
        used = []
        for s, p, t0 in zip(spawned, pids, start):
            if t0 is None or s.exit_time is not None:
                used.append(None)
            else:
                used.append((cpu_ns(p) - t0) / 1e6)
    finally:
        for s in spawned:
            s.close()
        for srv in servers:
            srv.stop()
    out = [f"\n### Idle: CPU used in {args.idle:g} s connected to a silent server\n",
           "| client | CPU ms |", "|---|---:|"]
    for c, u in zip(rows, used):
        out.append(f"| {c[0]} | {fmt(u, 2)} |")
        note(f"idle {c[0]}: {fmt(u, 2)} ms")
    report.append("\n".join(out))
    return dict(zip([c[0] for c in rows], used))


# --- keystroke round trip -----------------------------------------------------------

class KeyClient:
    """A client connected to its own echoing server, ready for keys."""

    def __init__(self, client):
        self.name, argv, locale, _ = client
        self.srv = Server("echo")
        self.s = Spawned(with_port(argv, self.srv.port), locale)
        self.times = []
        self.ok = self.srv.wait_accept(10)

    def settle(self):
        while select.select([self.s.master], [], [], 0.05)[0]:
            os.read(self.s.master, 65536)

    def key(self, i, timeout):
        """One key out through the terminal and back; its time in µs, or None."""
        key = 0x61 + i % 26
        want = key - 0x20   # the server answers with the capital
        t0 = time.perf_counter_ns()
        os.write(self.s.master, bytes([key]))
        end = time.time() + timeout
        while time.time() < end:
            r, _, _ = select.select([self.s.master], [], [], 0.2)
            if r and want in os.read(self.s.master, 65536):
                return (time.perf_counter_ns() - t0) / 1e3
        return None

    def close(self):
        self.s.close()
        self.srv.stop()


def percentile(vals, p):
    v = sorted(vals)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def bench_keys(args, report):
    """All clients connected at once, one key to each in turn, so that every
    client meets the same load on the machine."""
    rows = clients(args.binary, "interactive")
    kcs = []
    try:
        for c in rows:
            kcs.append(KeyClient(c))
        time.sleep(0.5)
        for k in kcs:
            k.settle()
        live = [k for k in kcs if k.ok]
        for i in range(args.keys):
            for k in list(live):
                t = k.key(i, 2.0)
                if t is None:
                    note(f"keys {k.name}: key {i} did not come back")
                    live.remove(k)
                else:
                    k.times.append(t)
                time.sleep(0.001)
    finally:
        for k in kcs:
            k.close()
    times = {k.name: k.times for k in kcs}
    ours = statistics.median(times[rows[0][0]]) if times[rows[0][0]] else None
    out = [f"\n### Keystroke round trip through the pseudo-terminal and an echoing server\n",
           "| client | keys | median µs | 99th percentile µs | median ours/theirs |",
           "|---|---:|---:|---:|---:|"]
    result = {}
    for c in rows:
        t = times[c[0]]
        if not t:
            out.append(f"| {c[0]} | 0 | failed | | |")
            continue
        m = statistics.median(t)
        result[c[0]] = m
        out.append(f"| {c[0]} | {len(t)} | {m:.0f} | {percentile(t, 99):.0f} "
                   f"| {fmt(ours / m if ours else None, 2)} |")
        note(f"keys {c[0]}: median {m:.0f} µs, p99 {percentile(t, 99):.0f} µs, {len(t)} keys")
    report.append("\n".join(out))
    return result


# --- pasted text -----------------------------------------------------------------

PASTE_END = b"ZZPASTEEND"   # the last word of the paste; bench/server.py watches for it


def paste_text(rng, size):
    """Text lines as a terminal pastes them: CR at each line end."""
    out = bytearray()
    block = ascii_block(rng).replace(b"\r\n", b"\r")
    while len(out) < size:
        out += block[:size - len(out)]
    return bytes(out[:size - len(PASTE_END) - 1]) + PASTE_END + b"\r"


def paste_clients(binary):
    rows = clients(binary, "interactive")
    z = [binary, "/N"]
    rows[1:1] = [("zumoka /J", z + ["/J", "127.0.0.1", "{port}"], "C", False),
                 ("zumoka /XJ", z + ["/XJ", "127.0.0.1", "{port}"], "C", False)]
    return rows + utf8_terminal_clients()


def paste_run(client, payload, timeout):
    """One paste into the client's terminal; MB/s from the first byte written
    until the server has seen the last word, or None."""
    name, argv, locale, shell = client
    srv = Server("paste")
    s = Spawned(with_port(argv, srv.port), locale, shell=shell)
    try:
        if not srv.wait_accept(10):
            return None
        threading.Thread(target=s.drain_until_eof, daemon=True).start()
        time.sleep(0.5)   # negotiation done, the terminal in the client's modes
        t0 = time.perf_counter()
        end = t0 + timeout
        view = memoryview(payload)
        while view and time.perf_counter() < end:
            _, w, _ = select.select([], [s.master], [], 0.5)
            if w:
                try:
                    n = os.write(s.master, view[:4096])
                except OSError:
                    return None
                view = view[n:]
        left = end - time.perf_counter()
        if view or left <= 0 or not srv.wait_line(b"done", left):
            return None
        wall = time.perf_counter() - t0
        return {"mbs": len(payload) / wall / 1e6, "wall": wall}
    finally:
        s.close()
        srv.stop()


def bench_paste(args, report):
    rng = random.Random(5)
    payload = paste_text(rng, int(args.paste_mb * 1e6))
    rows = paste_clients(args.binary)
    runs = {c[0]: [] for c in rows}
    for i in range(args.runs):
        for c in rows:
            if not picked(args, c[0]):
                continue
            r = paste_run(c, payload, args.timeout)
            runs[c[0]].append(r)
            note(f"paste run {i + 1} {c[0]}: " + (f"{r['mbs']:.2f} MB/s" if r else "failed"))
    result = {}
    for c in rows:
        vals = [r["mbs"] for r in runs[c[0]] if r]
        result[c[0]] = statistics.median(vals) if vals else None
    inet = result.get("inetutils-telnet")
    out = [f"\n### Pasted text, {args.paste_mb:g} MB of lines into the terminal in character mode\n",
           "| client | MB/s | ÷ inetutils-telnet |", "|---|---:|---:|"]
    for c in rows:
        m = result[c[0]]
        out.append(f"| {cell(c[0])} | {fmt(m, 2) if m else 'failed'} "
                   f"| {fmt(m / inet if m and inet else None, 2)} |")
    report.append("\n".join(out))
    return result


# --- conversion ----------------------------------------------------------------------

CONVERT_ROW = re.compile(r"^(\S+ -> \S+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)x\s+([\d.]+)x")


def bench_convert(args, report):
    """bench/convert.sh: the converters on their own beside nkf -x and iconv."""
    script = os.path.join(HERE, "convert.sh")
    if not os.access(script, os.X_OK):
        note("conversion: bench/convert.sh not there yet")
        return None
    try:
        r = subprocess.run([script, args.convert], capture_output=True, text=True, timeout=1800)
    except subprocess.TimeoutExpired:
        note("conversion: timed out")
        return None
    if r.returncode != 0:
        note("conversion failed: " + r.stderr.strip())
        return None
    report.append("\n### Conversion (bench/convert.sh, whole process, same file, best of three)\n\n```\n"
                  + r.stdout.rstrip() + "\n```")
    rows = {}
    for line in r.stdout.splitlines():
        m = CONVERT_ROW.match(line)
        if m:
            rows[m.group(1)] = (float(m.group(6)), float(m.group(7)))
    return rows


# --- targets -------------------------------------------------------------------------

def targets(bulk, paste, idle, keys, conv, payload):
    lines = ["\n### Targets\n", "| target | figure | met |", "|---|---|---|"]

    def row(text, fig, ok):
        lines.append(f"| {text} | {fig} | {'yes' if ok else 'NO'} |")

    def fig(kind, sink, name):
        """A client's figures in one bulk table; None when it did not run."""
        runs = bulk.get((kind, sink), (None, {}))[1].get(name) if bulk else None
        return figures(runs, payload) if runs else None

    if bulk:
        for kind, ours in OURS.items():
            if kind == "utf8":
                continue   # its own targets below
            z, s = fig(kind, "pty", ours), fig(kind, "pty", "socat")
            if z and s:
                r = z["mbs"] / s["mbs"]
                c = z["cpu100"] / s["cpu100"]
                row(f"{kind} to a pty: MB/s ≥ 0.95× socat", f"{r:.2f}×", r >= 0.95)
                row(f"{kind} to a pty: CPU per MB ≤ 1.2× socat", f"{c:.2f}×", c <= 1.2)
            z = fig(kind, "null", ours)
            best = max((fig(kind, "null", n) or {"mbs": 0})["mbs"] for n in TELNET_CLIENTS)
            if z and best:
                r = z["mbs"] / best
                row(f"{kind} to /dev/null: MB/s ≥ 2× the fastest telnet client", f"{r:.2f}×", r >= 2)
        # In a UTF-8 locale, where every byte goes through the conversion
        # to UTF-8 on its way out.
        z, s = fig("ascii", "null", "zumoka (UTF-8)"), fig("ascii", "null", "socat")
        if z and s:
            r = z["mbs"] / s["mbs"]
            row("ascii to /dev/null, UTF-8 locale: MB/s ≥ 1.0× socat", f"{r:.2f}×", r >= 1.0)
        # A UTF-8 host on a UTF-8 terminal: its text is checked, then copied.
        z, s = fig("utf8", "pty", OURS["utf8"]), fig("utf8", "pty", "socat")
        if z and s:
            r = z["mbs"] / s["mbs"]
            row("utf8 /U to a pty, UTF-8 locale: MB/s ≥ 0.95× socat", f"{r:.2f}×", r >= 0.95)
        z, s = fig("utf8", "null", OURS["utf8"]), fig("utf8", "null", "socat")
        if z and s:
            r = z["mbs"] / s["mbs"]
            row("utf8 /U to /dev/null, UTF-8 locale: MB/s ≥ 1.0× socat", f"{r:.2f}×", r >= 1.0)
        worst = 0
        inet = None
        for (kind, sink) in bulk:
            ours = OURS[kind]
            f, g = fig(kind, sink, ours), fig(kind, sink, "inetutils-telnet")
            if f and g:
                worst = max(worst, f["rss"] / g["rss"])
        if worst:
            row("peak RSS ≤ inetutils-telnet's", f"{worst:.2f}× (largest ratio)", worst <= 1.0)
    if paste and paste.get("inetutils-telnet"):
        inet = paste["inetutils-telnet"]
        for name, want in (("zumoka", 1.0), ("zumoka /J", 0.8), ("zumoka /XJ", 0.8)):
            if paste.get(name):
                r = paste[name] / inet
                row(f"paste {name}: MB/s ≥ {want:g}× inetutils-telnet", f"{r:.2f}×", r >= want)
    if idle and idle.get("zumoka") is not None:
        row("idle CPU ≤ 10 ms in 10 s", f"{idle['zumoka']:.2f} ms", idle["zumoka"] <= 10)
    if keys and "zumoka" in keys and "socat" in keys:
        r = keys["zumoka"] / keys["socat"]
        row("keystroke median ≤ 1.05× socat", f"{r:.2f}×", r <= 1.05)
    for name in ("EUC-JP -> SJIS", "JIS -> SJIS"):
        if conv and name in conv:
            n, c = conv[name]
            row(f"conversion {name}: ≥ 3× nkf", f"{n:.1f}×", n >= 3)
            row(f"conversion {name}: ≥ 2× iconv", f"{c:.1f}×", c >= 2)
    return "\n".join(lines)


# --- main ---------------------------------------------------------------------------

def note(text):
    print(text, file=sys.stderr, flush=True)


def ensure_peers():
    missing = [p for p in ("telnet-ssl", "inetutils-telnet", "telnet-client", "socat", "nkf", "luit", "screen")
               if not shutil.which(p)]
    if not shutil.which("busybox"):
        missing.append("busybox")
    if missing and os.geteuid() == 0:
        command = {"libtelnet-utils": "telnet-client", "x11-utils": "luit"}
        pkgs = [p for p in PEER_PACKAGES if not shutil.which(command.get(p, p))]
        if "busybox" in missing:
            pkgs.append("busybox")
        note("installing " + " ".join(pkgs))
        subprocess.run(["apt-get", "install", "-y", "-qq"] + pkgs, stdout=subprocess.DEVNULL)
    for p in ("telnet-ssl", "inetutils-telnet", "telnet-client", "socat", "busybox", "luit", "screen", "iconv"):
        if not shutil.which(p):
            sys.exit(f"bench: {p} is missing")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build-bench", "zumoka"))
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keys", type=int, default=500)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--paste-mb", type=float, default=2.0)
    ap.add_argument("--only", default="bulk,paste,idle,keys,convert")
    ap.add_argument("--kinds", default="ascii,euc,utf8", help="bulk data: ascii,euc,utf8")
    ap.add_argument("--sinks", default="null,pty", help="bulk sinks: null,pty")
    ap.add_argument("--clients", default="",
                    help="comma-separated client names to run (all when empty); "
                         "the first bulk row, ours, always runs")
    ap.add_argument("--convert", help="build directory for bench/convert.sh")
    ap.add_argument("--out")
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"bench: no binary at {args.binary}")
    ensure_peers()
    only = set(args.only.split(","))
    report = [f"Machine: {os.cpu_count()} CPUs, {os.uname().sysname} {os.uname().release}; "
              f"{args.runs} alternating runs per figure, medians."]
    bulk = paste = idle = keys = None
    global SCREEN_DIR
    with tempfile.TemporaryDirectory(prefix="zumoka-bench-") as workdir:
        SCREEN_DIR = os.path.join(workdir, "screen")
        os.mkdir(SCREEN_DIR, 0o700)
        if "bulk" in only:
            bulk = bench_bulk(args, workdir, report)
        if "paste" in only:
            paste = bench_paste(args, report)
        if "idle" in only:
            idle = bench_idle(args, report)
        if "keys" in only:
            keys = bench_keys(args, report)
    conv = bench_convert(args, report) if "convert" in only and args.convert else None
    report.append(targets(bulk, paste, idle, keys, conv, BLOCK * args.mb))
    text = "\n".join(report) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
