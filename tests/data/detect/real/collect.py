#!/usr/bin/env python3
"""Collects the detection samples of this folder from Japanese text that
Debian packages ship, and writes each in the four host codes: NAME.utf8 as
the package has it, NAME.euc, NAME.sjis and NAME.jis through iconv (EUC-JP,
CP932, ISO-2022-JP). Half-width katakana have no ISO-2022-JP form: the kana
samples have no .jis file. SOURCES.md names the package and file of each.

Needs: gettext (msgunfmt), man-db and groff, manpages-ja, xdg-user-dirs,
coreutils, login, adduser, gnupg-l10n, bash, libapt-pkg, nkf. Run it again to
renew the samples; the output files are kept in the tree."""
import gzip
import os
import pathlib
import re
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
MO = "/usr/share/locale/ja/LC_MESSAGES/%s.mo"
CODES = {"euc": "EUC-JP", "sjis": "CP932", "jis": "ISO-2022-JP"}


def package_of(path):
    out = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True, check=True).stdout
    return out.split(":")[0]


def catalog(domain):
    """msgid -> msgstr of one installed message catalog."""
    po = subprocess.run(["msgunfmt", MO % domain], capture_output=True, text=True, check=True).stdout
    table = {}
    for m in re.finditer(r'^msgid ((?:".*"\n)+)msgstr ((?:".*"\n)+)', po, re.M):
        def text(block):
            return "".join(re.findall(r'^"(.*)"$', block, re.M)).encode().decode("unicode_escape").encode(
                "latin-1").decode("utf-8")
        table[text(m.group(1))] = text(m.group(2))
    return table


def msg(domain, msgid):
    return catalog(domain)[msgid]


def man_page(path, lines):
    """The page as man shows it to a terminal (bold and underline kept),
    its first lines."""
    env = dict(os.environ, MAN_KEEP_FORMATTING="1", MANWIDTH="80", LC_ALL="C.UTF-8")
    out = subprocess.run(["man", "-l", path], capture_output=True, env=env, check=True).stdout
    return b"\n".join(out.split(b"\n")[:lines]).decode("utf-8") + "\n"


def ls_listing(names):
    """ls -l of a directory holding the given names, with fixed owners and
    times so that the sample does not depend on the machine."""
    with tempfile.TemporaryDirectory() as d:
        for k, name in enumerate(names):
            p = os.path.join(d, name)
            os.mkdir(p)
            os.utime(p, (1700000000 + 3600 * k, 1700000000 + 3600 * k))
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
        out = subprocess.run(["ls", "-l", "-n", "--time-style=+%Y-%m-%d %H:%M", d], capture_output=True,
                             env=env, check=True, text=True).stdout
    # The owner numbers of whoever ran this: the host's would be its own.
    return re.sub(r"^(d\S+\s+\d+) \d+ \d+", r"\1 1000 1000", out, flags=re.M)


def half_width(word):
    return subprocess.run(["nkf", "-w", "-Z4"], input=word.encode(), capture_output=True,
                          check=True).stdout.decode("utf-8")


def main():
    dirs = catalog("xdg-user-dirs")
    names = [dirs[k] for k in ("Desktop", "Documents", "Download", "Music", "Pictures", "Public", "Templates",
                               "Videos")]
    ls_page = "/usr/share/man/ja/man1/ls.1.gz"
    samples = [  # name, text, where it comes from
        ("prose", msg("coreutils", "List information about the FILEs (the current directory by default).\n"
                      "Sort entries alphabetically if none of -cftuvSUX nor --sort is specified.\n"),
         "coreutils: %s, the msgstr of ls --help's description" % (MO % "coreutils")),
        ("ls", ls_listing(names), "xdg-user-dirs: %s, the eight folder names, listed by ls -l" % (
            MO % "xdg-user-dirs")),
        ("man", man_page(ls_page, 24), "manpages-ja: %s, the first 24 lines as man shows them" % ls_page),
        ("mail", "From: %s <root@localhost>\nTo: root@localhost\nSubject: %s\nDate: Tue, 14 Nov 2023 22:13:20 +0000\n"
         "\n%s\n" % (msg("coreutils", "Login"), msg("libapt-pkg6.0", "Reading package lists"),
                     msg("adduser", "Is the information correct? [Y/n] ").strip()),
         "coreutils, libapt-pkg6.0, adduser: the msgstrs of \"Login\", \"Reading package lists\" and "
         "\"Is the information correct? [Y/n] \" in a mail header block as a reader shows it"),
        ("prompt_password", "login: root\n" + msg("shadow", "New password: "),
         "login: %s, the msgstr of \"New password: \"" % (MO % "shadow")),
        ("prompt_adduser", msg("adduser", "Is the information correct? [Y/n] "),
         "adduser: %s, the msgstr of \"Is the information correct? [Y/n] \"" % (MO % "adduser")),
        ("prompt_rm", msg("coreutils", "%s: remove %s %s? ") % ("rm", msg("coreutils", "regular empty file"),
                                                                "'memo'"),
         "coreutils: %s, the msgstrs of \"%%s: remove %%s %%s? \" and \"regular empty file\", as rm -i "
         "asks" % (MO % "coreutils")),
        ("word_yes", msg("gnupg2", "Yes"), "gnupg-l10n: %s, the msgstr of \"Yes\"" % (MO % "gnupg2")),
        ("word_done", msg("bash", "Done"), "bash: %s, the msgstr of \"Done\"" % (MO % "bash")),
        ("word_pictures", dirs["Pictures"], "xdg-user-dirs: %s, the msgstr of \"Pictures\"" % (
            MO % "xdg-user-dirs")),
        ("kana_documents", half_width(dirs["Documents"]), "xdg-user-dirs: %s, \"Documents\" in half-width "
         "katakana by nkf -Z4" % (MO % "xdg-user-dirs")),
        ("kana_desktop", half_width(dirs["Desktop"]), "xdg-user-dirs: %s, \"Desktop\" in half-width katakana "
         "by nkf -Z4" % (MO % "xdg-user-dirs")),
        ("kana_videos", half_width(dirs["Videos"]), "xdg-user-dirs: %s, \"Videos\" in half-width katakana by "
         "nkf -Z4" % (MO % "xdg-user-dirs")),
    ]
    rows = []
    for name, text, where in samples:
        data = text.encode("utf-8")
        (HERE / (name + ".utf8")).write_bytes(data)
        for suffix, code in CODES.items():
            if suffix == "jis" and re.search("[\uff61-\uff9f]", text):
                continue
            out = subprocess.run(["iconv", "-f", "UTF-8", "-t", code], input=data, capture_output=True,
                                 check=True).stdout
            (HERE / ("%s.%s" % (name, suffix))).write_bytes(out)
        rows.append("| %s | %s |" % (name, where))
    packages = sorted({package_of(MO % d) for d in ("coreutils", "xdg-user-dirs", "shadow", "adduser", "gnupg2",
                                                     "bash", "libapt-pkg6.0")} | {package_of(ls_page)})
    (HERE / "SOURCES.md").write_text(
        "# Where the detection samples come from\n\n"
        "Written by collect.py from the Debian packages %s; each NAME.utf8 as the package has it, the other "
        "codes by iconv.\n\n| sample | package: file, what was taken |\n|---|---|\n%s\n" % (
            ", ".join(packages), "\n".join(rows)), encoding="utf-8")


if __name__ == "__main__":
    main()
