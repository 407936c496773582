"""At home on a Unix host: the terminal type from $TERM, IPv6 on ::1, data
files beside a copied binary, Japanese typed in a UTF-8 locale, the port
bound and the file-name prompts."""
import os
import shutil
import socket
import tempfile
import threading
import time

from harness import (BIN, CONNECTED, PROMPT, Client, Server, Skip, connected, expect_after, free_port,
                     hold_open, menu, need, peer_server, program_script, released, removed, run_tests, sj,
                     type_line, wait_listening)



def echo_server():
    """A server that sends a greeting and keeps what it gets until "bye"."""
    def handler(conn, srv):
        conn.sendall(b"greeting\r\n")
        srv.recv_until(conn, b"bye", timeout=15)
        conn.close()
    return Server(handler)


def test_terminal_type_is_the_terminals_own_without_options():
    need("socat", "socat")
    telnetd = need("/usr/sbin/telnetd", "inetutils-telnetd")
    for term, shown in [("xterm-256color", b"xterm-256color"), ("screen", b"screen")]:
        with tempfile.TemporaryDirectory() as tmp:
            port = free_port()
            with peer_server(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                              f"EXEC:{telnetd} -E {program_script(tmp)},nofork"]):
                assert wait_listening(port), "inetutils telnetd did not start listening"
                with Client(["/N", "127.0.0.1", str(port)], env={"TERM": term}) as cl:
                    assert cl.expect(PROMPT, 15), cl.output
                    type_line(cl, b"echo T=$TERM")
                    assert cl.expect(b"\r\nT=" + shown + b"\r", 10), cl.output
                    type_line(cl, b"exit")
                    assert cl.wait(15) == 0, cl.output


def test_a_terminal_named_dumb_sends_no_type():
    # Only the offer is looked at: a dumb terminal offers nothing, /T does.
    for env, args, offered in [({"TERM": "dumb"}, [], False), ({"TERM": "vt100"}, [], True),
                               ({"TERM": "vt100"}, ["/T"], True), ({"TERM": ""}, [], False)]:
        srv = echo_server()
        cl = Client(["/N"] + args + ["127.0.0.1", str(srv.port)], env=env)
        try:
            assert cl.expect(b"greeting"), cl.output
            cl.send(b"bye")
            assert cl.wait(15) == 0, cl.output
            assert (bytes(srv.received).startswith(b"\xff\xfb\x18")) == offered, (env, srv.received)
        finally:
            cl.close()
            srv.close()


def ipv6_listener():
    if not socket.has_ipv6:
        raise Skip("no IPv6 on this machine")
    s = socket.socket(socket.AF_INET6)
    try:
        s.bind(("::1", 0))
    except OSError as e:
        s.close()
        raise Skip(f"no IPv6 loopback: {e}")
    s.listen(1)
    return s


def test_ipv6_literal_connects_and_is_announced_as_written():
    s = ipv6_listener()
    port = s.getsockname()[1]
    got = bytearray()

    def serve():
        s.settimeout(20)
        try:
            conn, _ = s.accept()
        except OSError:
            return
        conn.settimeout(10)
        conn.sendall(b"over six\r\n")
        end = time.time() + 15
        try:
            while b"bye" not in got and time.time() < end:
                data = conn.recv(4096)
                if not data:
                    break
                got.extend(data)
        except OSError:
            pass
        conn.close()

    t = threading.Thread(target=serve, daemon=True)
    t.start()
    cl = Client(["/N", "/M1", "::1", str(port)])
    try:
        assert cl.expect(b"over six"), cl.output
        cl.send(b"bye")
        assert cl.wait(15) == 0, cl.output
        assert b"bye" in got, got
        assert b"(::1):" + str(port).encode() in cl.output, cl.output
    finally:
        cl.close()
        s.close()
        t.join(5)


def nss_wrapper_hosts(path):
    """The environment that makes the resolver read the hosts file at path
    (libnss-wrapper); a skip, or a failure under CI=true, without it."""
    import glob
    found = sorted(glob.glob("/usr/lib/*/libnss_wrapper.so") + glob.glob("/usr/lib*/libnss_wrapper.so"))
    if not found:
        msg = "libnss_wrapper.so not installed (Debian package libnss-wrapper)"
        if os.environ.get("CI") == "true":
            raise AssertionError(msg)
        raise Skip(msg)
    # A sanitizer build wants its runtime first; the preload comes before it.
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": found[0], "NSS_WRAPPER_HOSTS": path,
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


def dual_stack_loopback_name(work):
    """A name the resolver gives 127.0.0.1 first and then ::1, with the
    environment the program needs for it: the system's own name when it has
    one, else a name of a hosts file in work read through libnss-wrapper."""
    for name in ["localhost", "ip6-localhost", "localhost6"]:
        try:
            addrs = [a[4][0] for a in socket.getaddrinfo(name, None, type=socket.SOCK_STREAM)]
        except OSError:
            continue
        if addrs[:1] == ["127.0.0.1"] and "::1" in addrs:
            return name, {}
    hosts = os.path.join(work, "resolver-hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 zumoka-dual\n::1 zumoka-dual\n")
    return "zumoka-dual", nss_wrapper_hosts(hosts)


def test_each_address_of_a_name_is_tried_until_one_connects():
    # Only ::1 listens: the name's IPv4 address is refused, the next is
    # taken, and the terse connected line names the address that answered.
    s = ipv6_listener()
    port = s.getsockname()[1]
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    try:
        name, env = dual_stack_loopback_name(work)
        empty = os.path.join(work, "HOSTS")
        open(empty, "w").close()
        with Client(["/N", "/M2", name, str(port)], env={"HOSTS": empty, **env}) as cl:
            s.settimeout(20)
            conn, _ = s.accept()
            conn.sendall(b"reached\r\n")
            assert cl.expect(b"reached"), cl.output
            conn.close()
            assert cl.wait(15) == 0, cl.output
            assert b"(127.0.0.1):" + str(port).encode() in cl.output, cl.output
            assert b"Connected to ::1.\r\n" in cl.output, cl.output
            assert b"Connected to 127.0.0.1." not in cl.output, cl.output
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)


def test_hosts_and_services_beside_a_copied_binary():
    srv = echo_server()
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    try:
        bindir = os.path.join(work, "bin")
        os.mkdir(bindir)
        binary = os.path.join(bindir, "zumoka")
        shutil.copy(BIN, binary)
        with open(os.path.join(bindir, "HOSTS"), "w") as f:
            f.write("127.0.0.1 beside-host\n")
        with open(os.path.join(bindir, "SERVICES"), "w") as f:
            f.write(f"beside-port {srv.port}/tcp\n")
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        with Client(["/N", "beside-host", "beside-port"], binary=binary,
                    env={"ZUMOKA_CWD": elsewhere}) as cl:
            assert cl.expect(b"greeting"), cl.output
            assert b"beside-host(127.0.0.1):" in cl.output, cl.output
            assert b"(beside-port)" in cl.output, cl.output
            cl.send(b"bye")
            assert cl.wait(15) == 0, cl.output
    finally:
        srv.close()
        shutil.rmtree(work, ignore_errors=True)


def test_japanese_typed_in_a_utf8_locale_matches_shift_jis_data():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    by_entry, by_hosts = echo_server(), echo_server()
    try:
        rc = os.path.join(work, "ZUMOKA.DEF")
        with open(rc, "wb") as f:
            f.write(b"[" + sj("会社") + b"]\nhost 127.0.0.1\nport " + str(by_entry.port).encode() + b"\n")
        hosts = os.path.join(work, "HOSTS")
        with open(hosts, "wb") as f:
            f.write(b"127.0.0.1 " + sj("社内") + b"\n")
        env = {"ZUMOKARC": rc, "HOSTS": hosts}
        # An entry name alone, and a HOSTS name with the port after it.
        for args, srv in [(["会社"], by_entry), (["社内", str(by_hosts.port)], by_hosts)]:
            with Client(["/N"] + args, env=env, locale="C.UTF-8") as cl:
                assert cl.expect(b"greeting"), cl.output
                # The HOSTS name is announced, shown to the terminal as UTF-8.
                if srv is by_hosts:
                    assert "[接続先指定] 社内(127.0.0.1)".encode() in cl.output, cl.output
                cl.send(b"bye")
                assert cl.wait(15) == 0, cl.output
    finally:
        by_entry.close()
        by_hosts.close()
        shutil.rmtree(work, ignore_errors=True)


def test_port_above_65535_is_a_bad_port():
    srv = echo_server()
    try:
        for port in ["99999", str(65536 + srv.port)]:
            with Client(["/N", "127.0.0.1", port]) as cl:
                assert cl.wait(10) == 0, cl.output
                assert sj("サービス番号・名前が不正です") in cl.output, cl.output
                assert b"(127.0.0.1):-1(65535)" in cl.output, cl.output
                assert sj("[接続中") not in cl.output, cl.output
        assert not srv.conns, "a wrapped port was connected to"
    finally:
        srv.close()


def test_capture_prompt_refuses_control_bytes_and_esc_cancels():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    stop = threading.Event()
    with (removed(work),
          connected(hold_open(stop), ["/N"], env={"ZUMOKA_MACHINE": "pc98", "ZUMOKA_CWD": work}) as (srv, cl),
          released(stop)):
        assert cl.expect(CONNECTED), cl.output
        m = menu(cl, b"4")
        assert expect_after(cl, m, sj("受信ファイル名>")), cl.output
        cl.send(b"cap\x02x\r")
        assert expect_after(cl, m, sj("[cap?x がオープンできません。]")), cl.output[m:]
        assert expect_after(cl, m, b"[-- leave menu --]"), cl.output[m:]
        m = menu(cl, b"4")
        assert expect_after(cl, m, sj("受信ファイル名>")), cl.output
        cl.send(b"\x1b\r")
        assert expect_after(cl, m, b"[-- leave menu --]"), cl.output[m:]
        assert sj("オープンできません") not in cl.output[m:], cl.output[m:]
        # The send prompt takes the same care.
        m = menu(cl, b"2")
        assert expect_after(cl, m, sj("送信ファイル名>")), cl.output
        cl.send(b"\x1b\r")
        assert expect_after(cl, m, b"[-- leave menu --]"), cl.output[m:]
        assert sj("オープンできません") not in cl.output[m:], cl.output[m:]
        assert os.listdir(work) == [], os.listdir(work)
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output


def test_utf8_file_name_is_shown_as_typed():
    work = tempfile.mkdtemp(prefix="zumoka-e2e-")
    stop = threading.Event()
    with (removed(work),
          connected(hold_open(stop), ["/N"], locale="C.UTF-8",
                    env={"ZUMOKA_MACHINE": "pc98", "ZUMOKA_CWD": work}) as (srv, cl),
          released(stop)):
        assert cl.expect("[^@ でメニュー]".encode()), cl.output
        m = menu(cl, b"2")
        assert expect_after(cl, m, "送信ファイル名>".encode()), cl.output
        cl.send("無い.txt\r".encode())
        assert expect_after(cl, m, "[無い.txt がオープンできません]".encode()), cl.output[m:]
        menu(cl, b"1")
        assert cl.wait(15) == 0, cl.output


if __name__ == "__main__":
    run_tests()
