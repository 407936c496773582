"""Installing: the install rules put the binary, the example files and the
manual page under a prefix, and an installed program finds its data files
in <prefix>/share/zumoka from anywhere; make uninstall takes it all away."""
import os
import re
import shutil
import subprocess
import tempfile
import threading

from harness import BIN, SRC, Client, Server, Skip, need, run_tests, sj

BUILD_DIR = os.path.dirname(os.path.abspath(BIN))


def short_tempdir():
    # Data-file candidates longer than 80 characters are skipped, so the
    # prefix must stay short whatever TMPDIR says.
    base = "/tmp" if os.path.isdir("/tmp") else None
    return tempfile.mkdtemp(prefix="zi-", dir=base)


def run(cmd, timeout=280):
    # A make above ctest ("make check") must not hand its job server down.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, env=env)
    assert p.returncode == 0, (cmd, p.stdout.decode(errors="replace")[-4000:])
    return p.stdout.decode(errors="replace")


def project_version():
    text = open(os.path.join(SRC, "CMakeLists.txt")).read()
    m = re.search(r"project\(zumoka\s+VERSION\s+([0-9.]+)", text)
    assert m, "no project version in CMakeLists.txt"
    return m.group(1)


def installed_files(prefix):
    found = set()
    for root, _, files in os.walk(prefix):
        for f in files:
            found.add(os.path.relpath(os.path.join(root, f), prefix))
    return found


def test_install_rules_put_everything_under_the_prefix():
    if not os.path.exists(os.path.join(BUILD_DIR, "cmake_install.cmake")):
        raise Skip(f"{BUILD_DIR} is not a CMake build directory")
    manifest = os.path.join(BUILD_DIR, "install_manifest.txt")
    # cmake --install rewrites the build directory's manifest; keep the one
    # a real "make install" left, so "make uninstall" still works afterwards.
    saved = open(manifest, "rb").read() if os.path.exists(manifest) else None
    tmp = short_tempdir()
    try:
        run(["cmake", "--install", BUILD_DIR, "--prefix", tmp])
        files = installed_files(tmp)
        assert "bin/zumoka" in files, files
        assert os.access(os.path.join(tmp, "bin/zumoka"), os.X_OK)
        examples = {f for f in os.listdir(os.path.join(SRC, "examples"))
                    if os.path.isfile(os.path.join(SRC, "examples", f))}
        assert "ZUMOKA.KEY" in examples
        # Only the key file is where the search finds it; the settings file
        # sample must not apply itself to everybody's host arguments.
        assert "share/zumoka/ZUMOKA.KEY" in files
        assert "share/zumoka/ZUMOKA.DEF" not in files
        for f in examples:
            rel = "share/zumoka/examples/" + f
            assert rel in files, (rel, files)
            assert open(os.path.join(tmp, rel), "rb").read() == \
                open(os.path.join(SRC, "examples", f), "rb").read(), rel
        page = open(os.path.join(tmp, "share/man/man1/zumoka.1"), encoding="ascii").read()
        assert f'"zumoka {project_version()}"' in page, page[:300]
        assert "@" + "PROJECT_VERSION@" not in page
        assert "/share/zumoka" in page and "@CMAKE_" not in page
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        if saved is None:
            if os.path.exists(manifest):
                os.unlink(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(saved)


def test_installed_binary_finds_its_key_file_then_uninstall():
    need("make", "make")
    tmp = short_tempdir()
    prefix = os.path.join(tmp, "p")
    build = os.path.join(tmp, "b")
    elsewhere = os.path.join(tmp, "cwd")
    home = os.path.join(tmp, "home")
    os.makedirs(elsewhere)
    os.makedirs(home)
    srv = None
    try:
        # The data directory is compiled in, so the program is configured
        # and built for this prefix, as "make install PREFIX=..." does.
        run(["make", "-C", SRC, "install", f"BUILD={build}", f"PREFIX={prefix}"])
        exe = os.path.join(prefix, "bin", "zumoka")
        key = os.path.join(prefix, "share", "zumoka", "ZUMOKA.KEY")
        assert os.path.isfile(key)
        assert not os.path.exists(os.path.join(prefix, "bin", "ZUMOKA.KEY"))

        def attempt():
            """Connects with a key entry that no file has: the loader reports
            the missing entry only when it found and opened a ZUMOKA.KEY."""
            done = threading.Event()

            def handler(conn, server):
                done.wait(15)
                conn.close()

            nonlocal srv
            srv = Server(handler)
            env = {"XDG_CONFIG_HOME": os.path.join(home, ".config"), "HOME": home,
                   "TEEN": "", "ZUMOKA_MACHINE": "pc98", "ZUMOKA_CWD": elsewhere}
            cl = Client(["/Kno-such-entry", "127.0.0.1", str(srv.port)], env=env, binary=exe)
            try:
                assert cl.expect(sj("[接続完了]"), 15), cl.output
                cl.expect(sj("エントリが見つかりません]"), 3)
                done.set()
                assert cl.wait(15) == 0, cl.output
                return bytes(cl.output)
            finally:
                done.set()
                cl.close()
                srv.close()
                srv = None

        out = attempt()
        assert sj("[ZUMOKA.KEY: no-such-entry: エントリが見つかりません]") in out, out
        # Without the installed file nothing else supplies one: no message.
        os.rename(key, key + ".away")
        out = attempt()
        assert sj("ZUMOKA.KEY: no-such-entry") not in out, out
        os.rename(key + ".away", key)

        run(["make", "-C", SRC, "uninstall", f"BUILD={build}"])
        left = installed_files(prefix) if os.path.exists(prefix) else set()
        assert not left, left
        assert not os.path.exists(os.path.join(prefix, "share", "zumoka"))
    finally:
        if srv:
            srv.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    run_tests()
