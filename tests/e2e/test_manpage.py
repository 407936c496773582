"""The manual page: formats without a warning, renders with man in any
locale, documents every option the usage text lists, and carries the same
version as the program's banner."""
import os
import re
import shutil
import subprocess
import tempfile
import time

from harness import BIN, SRC, Client, Server, need, run_tests, sj

BUILD_DIR = os.path.dirname(os.path.abspath(BIN))
PAGE = os.path.join(BUILD_DIR, "zumoka.1")


def project_version():
    text = open(os.path.join(SRC, "CMakeLists.txt")).read()
    m = re.search(r"project\(zumoka\s+VERSION\s+([0-9.]+)", text)
    assert m, "no project version in CMakeLists.txt"
    return m.group(1)


def render(locale):
    need("man", "man-db")
    env = dict(os.environ, LC_ALL=locale, LANG=locale, MANWIDTH="80", MANPAGER="cat",
               PAGER="cat", MAN_DISABLE_SECCOMP="1")
    p = subprocess.run(["man", "-l", PAGE], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, timeout=60)
    assert p.returncode == 0, p.stderr
    assert p.stderr == b"", p.stderr.decode(errors="replace")
    # man may overstrike for bold when its output is not a terminal.
    return re.sub(r".\x08", "", p.stdout.decode("utf-8"))


def test_groff_gives_no_warnings():
    groff = need("groff", "groff-base")
    raw = open(PAGE, "rb").read()
    assert not re.search(rb"@[A-Z_]+@", raw), "an unconfigured @VARIABLE@ is left"
    # ASCII only, so that it renders the same on every terminal and locale.
    assert all(b < 0x80 for b in raw), [i for i, b in enumerate(raw) if b >= 0x80][:5]
    for dev in (["-Tutf8"], ["-Tascii"]):
        p = subprocess.run([groff, "-ww", "-z", "-man"] + dev + [PAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        assert p.returncode == 0 and p.stderr == b"", (dev, p.stderr.decode(errors="replace"))


def test_man_renders_every_section_in_both_locales():
    for locale in ("C", "C.UTF-8"):
        check_sections(render(locale))


def check_sections(text):
    for head in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ESCAPE MENU", "KEYBOARD",
                 "KEY BINDING FILE", "SETTINGS FILE", "ENVIRONMENT", "FILES", "EXIT STATUS",
                 "EXAMPLES"]:
        assert re.search(rf"^{head}$", text, re.M), head
    for var in ["ZUMOKARC", "ZUMOKAKEY", "HOSTS", "SERVICES", "TEEN", "COMSPEC", "SHELL",
                "ZUMOKA_MACHINE", "LC_ALL", "XDG_CONFIG_HOME"]:
        assert var in text, var
    menu = section(text, "ESCAPE MENU")
    for item in "123456789ABCDEZKTWR":
        assert re.search(rf"^ {{7}}([0-9A-Z], )*{item}\b", menu, re.M), f"menu item {item}"
    # Each line of the settings file has a bullet of its own, where a reader
    # looking for the keyword finds it.
    settings_file = section(text, "SETTINGS FILE")
    for keyword in ["host", "port", "myport", "key", "term", "log", "newline", "keepalive",
                    "reconnect", "verbose", "options"]:
        assert re.search(rf"^ {{7}}[o\u2022] +{keyword} ", settings_file, re.M), keyword
    status = section(text, "EXIT STATUS")
    for value in ["0", "255", "128+n"]:
        assert re.search(rf"^ {{7}}{re.escape(value)} ", status, re.M), value


def section(text, head):
    """The body of one section of the rendered page."""
    m = re.search(rf"^{head}\n(.*?)(?=^[A-Z][A-Z ]+\n)", text, re.M | re.S)
    assert m, head
    return m.group(1)


def test_every_usage_option_is_documented():
    letters = set("MVX")  # /M, /VA and /X0 work but the usage text leaves them out
    for args in ([], ["/M1"]):
        with Client(args) as cl:
            assert cl.wait(10) == 255
            found = re.findall(rb"^ {9}/([0-9A-Z])", bytes(cl.output).replace(b"\r", b""), re.M)
            letters |= {x.decode() for x in found}
    assert {"8", "J", "K", "N", "O", "P", "R", "T", "V", "W", "X"} <= letters, letters
    text = render("C")
    options = section(text, "OPTIONS")
    for letter in sorted(letters):
        assert re.search(rf"^ {{7}}/{letter}", options, re.M), f"/{letter} not documented"
    for sub in ["/R0", "/X0", "/VBH"]:
        assert sub in options, sub


def page_example(first_line):
    """The text of the example block that starts with first_line, as a
    reader of the rendered page would copy it."""
    raw = open(PAGE, encoding="ascii").read()
    i = raw.index(".nf\n" + first_line + "\n") + 4
    block = raw[i:raw.index(".fi\n", i)]
    for esc, char in (("\\(aq", "'"), ("\\-", "-"), ("\\&", ""), ("\\e", "\\")):
        block = block.replace(esc, char)
    return block


def connect_with(args, env):
    """One connection to a loopback server; the program's output, and
    whether the server was reached."""
    reached = []

    def handler(conn, srv):
        reached.append(True)
        time.sleep(0.5)
        conn.close()

    srv = Server(handler)
    env = dict(env)
    for name in ("ZUMOKARC",):
        if name in env:
            text = open(env[name]).read().replace("PORT", str(srv.port))
            with open(env[name], "w") as f:
                f.write(text)
    with srv, Client([a.replace("PORT", str(srv.port)) for a in args], env=env) as cl:
        assert cl.wait(15) == 0, cl.output
        return bytes(cl.output), bool(reached)


def test_documented_examples_load_without_complaint():
    complaints = [b"unknown", sj("不明なキー名"), sj("無効なキー設定"), sj("謎の /SHIFT"),
                  sj("不正な機能名"), sj("エントリが見つかりません"), b"ERROR"]
    tmp = tempfile.mkdtemp(prefix="zm-", dir="/tmp" if os.path.isdir("/tmp") else None)
    try:
        key = os.path.join(tmp, "ZUMOKA.KEY")
        with open(key, "w") as f:
            f.write(page_example("[default"))
        sample = page_example("[default]")
        assert "[work]" in sample and "port    2323" in sample
        settings = os.path.join(tmp, "ZUMOKA.DEF")
        with open(settings, "w") as f:
            f.write(sample.replace("mail.example.co.jp", "127.0.0.1").replace("2323", "PORT"))
        env = {"ZUMOKARC": settings, "ZUMOKAKEY": key, "ZUMOKA_CWD": tmp, "TEEN": ""}
        # "wo" selects [work], whose host and port lines lead to the server.
        out, reached = connect_with(["/Keditor", "wo"], env)
        assert reached, out
        for c in complaints:
            assert c not in out, (c, out)
        # The same key file does answer for an entry it lacks.
        out, _ = connect_with(["/Knot-there", "127.0.0.1", "PORT"], env)
        assert sj("[ZUMOKA.KEY: not-there: エントリが見つかりません]") in out, out
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def test_one_version_reaches_banner_and_page():
    version = project_version()
    with Client([]) as cl:
        assert cl.wait(10) == 255
        assert f"Version {version} ".encode() in cl.output, cl.output
    footer = render("C").rstrip().splitlines()[-1]
    assert footer.startswith(f"zumoka {version} "), footer


if __name__ == "__main__":
    run_tests()
