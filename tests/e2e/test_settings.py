"""The settings file and the data-file search end to end: an entry chooses
host and port, HOSTS names the host, SERVICES names the port, and a program
found through PATH reads the files beside its real location."""
import os
import shutil
import tempfile
import time

from harness import BIN, Client, Server, Skip, free_port, run_tests, sj

ANNOUNCE = "[接続先指定] {name}(127.0.0.1):{port}({service})"


def serve_once(conn, srv):
    conn.sendall(b"settings test\r\n")
    time.sleep(0.3)
    conn.close()


class Files:
    """A temporary directory with the data files, and an empty working
    directory so that the bare names find nothing."""

    def __init__(self, **files):
        self.dir = tempfile.mkdtemp(prefix="zumoka-e2e-")
        self.cwd = os.path.join(self.dir, "cwd")
        os.mkdir(self.cwd)
        self.env = {"ZUMOKA_CWD": self.cwd}
        variables = {"ZUMOKA.DEF": "ZUMOKARC", "HOSTS": "HOSTS", "SERVICES": "SERVICES"}
        for name, text in files.items():
            name = name.replace("_", ".")
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(text.encode("ascii"))
            self.env[variables[name]] = path

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def connect_and_check(args, files, srv, name, service, more=()):
    with Client(args, env=files.env) as cl:
        assert cl.expect(b"settings test", timeout=15), bytes(cl.output)
        assert cl.wait(15) == 0, bytes(cl.output)
        out = bytes(cl.output)
        want = ANNOUNCE.format(name=name, port=srv.port, service=service)
        assert sj(want) in out, (want, out)
        assert sj("[接続完了]") in out, out
        for text in more:
            assert sj(text) in out, (text, out)
        assert srv.error is None, srv.error
        return out


def test_entry_chooses_host_and_port_and_hosts_names_it():
    with (Server(serve_once) as srv,
          Files(ZUMOKA_DEF=f"[default]\nkey default\n\n[work]\nhost zumoka-loop\nport {srv.port}\n",
                HOSTS="# test hosts\n127.0.0.1\tzumoka-loop loop2\n",
                SERVICES="") as files):
        connect_and_check(["/N", "wo"], files, srv, "zumoka-loop", str(srv.port))


def test_port_argument_wins_over_the_entry():
    with (Server(serve_once) as srv,
          Files(ZUMOKA_DEF=f"[work]\nhost 127.0.0.1\nport {free_port()}\n",
                HOSTS="127.0.0.1 loopname\n", SERVICES="") as files):
        connect_and_check(["/N", "work", str(srv.port)], files, srv, "loopname", str(srv.port))


def test_default_port_by_service_name_and_unknown_words():
    with (Server(serve_once) as srv,
          Files(ZUMOKA_DEF="[default]\nport zumoka-svc\nverb W\nopt +XX\n",
                HOSTS="", SERVICES=f"zumoka-svc {srv.port}/tcp zsvc\n") as files):
        connect_and_check(["/N", "127.0.0.1"], files, srv, "127.0.0.1", "zumoka-svc",
                          more=["unknown verbose option: W\r\n", " unknown option\r\n"])


def test_longer_argument_selects_nothing():
    with Files(ZUMOKA_DEF="[work]\nhost 127.0.0.1\n", HOSTS="", SERVICES="") as files:
        with Client(["/N", "workstation"], env=files.env) as cl:
            assert cl.wait(15) == 0, bytes(cl.output)
            assert sj("[接続先指定] workstation: ホストが見つかりません") in cl.output, bytes(cl.output)


def test_program_found_through_path_reads_files_beside_itself():
    for d in ("/usr/local/share/zumoka", "/usr/share/zumoka"):
        if os.path.exists(os.path.join(d, "ZUMOKA.DEF")):
            raise Skip(f"an installed ZUMOKA.DEF in {d} comes first")
    with (Server(serve_once) as srv,
          Files() as files):
        real = os.path.join(files.dir, "real")
        link_dir = os.path.join(files.dir, "bin")
        os.mkdir(real)
        os.mkdir(link_dir)
        shutil.copy2(BIN, os.path.join(real, "zumoka"))
        os.symlink(os.path.join(real, "zumoka"), os.path.join(link_dir, "zumoka"))
        with open(os.path.join(real, "ZUMOKA.DEF"), "w") as f:
            f.write(f"[work]\nhost 127.0.0.1\nport {srv.port}\n")
        with open(os.path.join(real, "HOSTS"), "w") as f:
            f.write("127.0.0.1 beside-the-program\n")
        with open(os.path.join(real, "SERVICES"), "w") as f:
            f.write("")
        files.env["PATH"] = link_dir + os.pathsep + os.environ.get("PATH", "")
        # HOSTS and SERVICES go to the system tables before the program's
        # directory, so only ZUMOKA.DEF is looked for there.
        with Client(["/N", "work"], env=files.env, binary="zumoka") as cl:
            assert cl.expect(b"settings test", timeout=15), bytes(cl.output)
            assert cl.wait(15) == 0, bytes(cl.output)
            assert sj(f"(127.0.0.1):{srv.port}(") in cl.output, bytes(cl.output)


if __name__ == "__main__":
    run_tests()
