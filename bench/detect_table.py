#!/usr/bin/env python3
"""The receive code detection on the samples of tests/data/detect/real
(text from Debian packages, SOURCES.md there) beside nkf --guess and
uchardet on the same prefixes. ZUMOKA's column is what the unit test
KanjiDetect.RealSamplesSettleRight prints (each sample followed by a pause);
a peer's "bytes" is the shortest prefix from which on its answer is right
for every longer prefix looked at (every byte up to 64 past the first
non-ASCII byte, then every 16th, and the whole sample). Prints a Markdown
table. Needs: nkf, uchardet (Debian packages of those names), build/ made."""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
REAL = ROOT / "tests" / "data" / "detect" / "real"
UNIT = ROOT / "build" / "tests" / "unit_tests"
NAMES = {"utf8": "UTF-8", "euc": "EUC-JP", "sjis": "Shift_JIS", "jis": "JIS"}


def canonical(answer):
    a = answer.strip().upper().replace("-", "_")
    if a.startswith("UTF_8"):
        return "UTF-8"
    if a.startswith("EUC_JP") or a == "EUCJP_MS" or a.startswith("CP51932"):
        return "EUC-JP"
    if a.startswith("SHIFT_JIS") or a.startswith("CP932") or a.startswith("WINDOWS_31J"):
        return "Shift_JIS"
    if a.startswith("ISO_2022_JP"):
        return "JIS"
    return a.split()[0].lower() if a else "-"


def nkf(data):
    return canonical(subprocess.run(["nkf", "--guess"], input=data, capture_output=True).stdout.decode())


def uchardet(data):
    return canonical(subprocess.run(["uchardet"], input=data, capture_output=True).stdout.decode())


def first_non_ascii(data):
    for i, b in enumerate(data):
        if b >= 0x80 or data[i:i + 2] == b"\x1b$":
            return i
    return len(data)


def settles(guess, data, want):
    """(bytes to the lasting right answer or None, answer on the whole)."""
    first = first_non_ascii(data)
    lengths = sorted(set(list(range(first + 1, min(len(data), first + 64) + 1)) +
                         list(range(first + 64, len(data), 16)) + [len(data)]))
    answers = [(n, guess(data[:n])) for n in lengths if n > 0]
    settled = None
    for n, a in reversed(answers):
        if a != want:
            break
        settled = n
    return settled, answers[-1][1]


def ours():
    out = subprocess.run([str(UNIT), "--gtest_filter=KanjiDetect.RealSamplesSettleRight"], capture_output=True,
                         text=True).stdout
    rows = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 7 and f[1] in NAMES:
            rows[(f[0], f[1])] = (f[2], int(f[5]), f[6] == "yes")
    return rows


def main():
    mine = ours()
    if not mine:
        sys.exit("no rows from %s: make first" % UNIT)
    print("# Receive code detection on text from Debian packages\n")
    print("Written by bench/detect_table.py: the samples of tests/data/detect/real (SOURCES.md names each package")
    print("and file), ZUMOKA's /RA detector with a pause after each sample, nkf --guess and uchardet on the same")
    print("prefixes. \"right at N\": from byte N of the sample on the answer is right and stays so.\n")
    print("| sample | code | bytes | ZUMOKA /RA | nkf --guess | uchardet |")
    print("|---|---|---:|---|---|---|")
    tally = {"ZUMOKA": [0, 0], "nkf": [0, 0], "uchardet": [0, 0]}
    for (name, suffix), (got, at, right) in mine.items():
        data = (REAL / ("%s.%s" % (name, suffix))).read_bytes()
        want = NAMES[suffix]
        cells = ["%s at %d" % ("right" if right else "WRONG " + got, at)]
        tally["ZUMOKA"][0] += right
        peers_right = False
        for label, guess in (("nkf", nkf), ("uchardet", uchardet)):
            settled, last = settles(guess, data, want)
            ok = settled is not None
            peers_right |= ok
            tally[label][0] += ok
            if ok and settled <= at:
                tally[label][1] += 1
            cells.append("right at %d" % settled if ok else "WRONG %s" % last)
        if right and peers_right:
            tally["ZUMOKA"][1] += 1
        print("| %s | %s | %d | %s |" % (name, want, len(data), " | ".join(cells)))
    n = len(mine)
    print()
    print("Rows right of %d: ZUMOKA %d, nkf %d, uchardet %d." % (n, tally["ZUMOKA"][0], tally["nkf"][0],
                                                               tally["uchardet"][0]))
    print("Rows where a peer, right too, settled at the same byte or sooner: nkf %d, uchardet %d." % (
        tally["nkf"][1], tally["uchardet"][1]))


if __name__ == "__main__":
    main()
