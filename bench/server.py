#!/usr/bin/env python3
"""Loopback peer for the benchmarks, one connection at a time.

    server.py bulk BLOCK_FILE COUNT   sends the block COUNT times, then closes
    server.py idle                    stays silent until the client leaves
    server.py echo                    offers WILL ECHO and WILL SGA, then answers
                                      every lower-case letter with its capital
    server.py paste                   offers WILL ECHO and WILL SGA (character
                                      mode), counts what arrives and prints
                                      "done" when it has seen PASTE_END

Prints its port on the first line of standard output and "accept" for each
connection; runs until it is killed. Whatever the client sends is read, so
that closing never turns into a reset that would cut the client's data short.
"""
import os
import select
import socket
import sys
import threading

IAC, SB, SE = 255, 250, 240


def drain(conn, stop):
    """Reads and drops the client's bytes until it closes or stop is set."""
    while not stop.is_set():
        try:
            r, _, _ = select.select([conn], [], [], 0.2)
            if r and not conn.recv(65536):
                return
        except OSError:
            return


def serve_bulk(conn, block, count):
    stop = threading.Event()
    t = threading.Thread(target=drain, args=(conn, stop), daemon=True)
    t.start()
    view = memoryview(block)
    try:
        for _ in range(count):
            conn.sendall(view)
        conn.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    t.join(60)   # the client's FIN, or give up
    stop.set()


def serve_idle(conn):
    drain(conn, threading.Event())


def serve_echo(conn):
    conn.sendall(bytes([IAC, 251, 1, IAC, 251, 3]))   # WILL ECHO, WILL SGA
    state = 0   # 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
    while True:
        try:
            data = conn.recv(4096)
        except OSError:
            return
        if not data:
            return
        out = bytearray()
        for b in data:
            if state == 0:
                if b == IAC:
                    state = 1
                elif 0x61 <= b <= 0x7A:
                    out.append(b - 0x20)
            elif state == 1:
                state = 2 if 251 <= b <= 254 else 3 if b == SB else 0
            elif state == 2:
                state = 0
            elif state == 3:
                state = 4 if b == IAC else 3
            else:
                state = 0 if b == SE else 3
        if out:
            try:
                conn.sendall(out)
            except OSError:
                return


PASTE_END = b"ZZPASTEEND"


def serve_paste(conn):
    conn.sendall(bytes([IAC, 251, 1, IAC, 251, 3]))   # WILL ECHO, WILL SGA
    tail = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            return
        if not data:
            return
        seen = tail + data
        if PASTE_END in seen:
            print("done", flush=True)
            tail = b""
        else:
            tail = seen[-len(PASTE_END):]


def main():
    mode = sys.argv[1]
    block = b""
    count = 0
    if mode == "bulk":
        with open(sys.argv[2], "rb") as f:
            block = f.read()
        count = int(sys.argv[3])
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", 0))
    ls.listen(4)
    print(ls.getsockname()[1], flush=True)
    while True:
        conn, _ = ls.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        print("accept", flush=True)
        if mode == "bulk":
            serve_bulk(conn, block, count)
        elif mode == "idle":
            serve_idle(conn)
        elif mode == "paste":
            serve_paste(conn)
        else:
            serve_echo(conn)
        conn.close()


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, BrokenPipeError):
        os._exit(0)
