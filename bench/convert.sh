#!/bin/sh
# Throughput of our kanji converters beside nkf -x and glibc iconv, on the
# same generated Japanese text, in one run.
#
#   bench/convert.sh [BUILD_DIR]      (BENCH_MB=100 sets the text size)
#
# Every tool reads the file and writes to /dev/null; the best of three runs
# counts. The outputs are compared once, untimed, by checksum.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
MB=${BENCH_MB:-100}
RUNS=3
LIMIT=300   # seconds any one command may take

for tool in nkf iconv python3 cmake sha256sum; do
    command -v "$tool" >/dev/null || { echo "convert.sh: $tool not found" >&2; exit 1; }
done

cmake --build "$BUILD" --target bench_convert >/dev/null
CONVERT=$BUILD/bench/convert

TMP=$(mktemp -d "${TMPDIR:-/tmp}/zumoka-bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM HUP

# Lines of kanji, hiragana, katakana, punctuation and ASCII words, CR LF at
# the end of each; the Shift_JIS file is MB megabytes, the others follow.
timeout "$LIMIT" python3 - "$TMP" "$MB" <<'PY'
import random, sys
out, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
def row(r, cells):
    return [bytes([0xA0 + r, 0xA0 + c]).decode("euc_jp") for c in cells]
kanji = [bytes([0xA0 + r, 0xA0 + c]).decode("euc_jp") for r in range(16, 47) for c in range(1, 95)]
hira = row(4, range(1, 84))
kata = row(5, range(1, 87))
punct = list("、。「」・")
words = ["telnet", "host", "EUC", "JIS", "2024", "OK", "login:", "ls -l", "README"]
def line():
    parts, n = [], 0
    while n < 70:
        k = rng.random()
        if k < 0.40: s = "".join(rng.choice(kanji) for _ in range(rng.randint(1, 4)))
        elif k < 0.75: s = "".join(rng.choice(hira) for _ in range(rng.randint(1, 5)))
        elif k < 0.85: s = "".join(rng.choice(kata) for _ in range(rng.randint(2, 6)))
        elif k < 0.92: s = rng.choice(punct)
        else: s = " " + rng.choice(words) + " "
        parts.append(s)
        n += len(s)
    return "".join(parts) + "\r\n"
chunk = "".join(line() for _ in range(min(40000, max(100, mb * 8000))))
target = mb * 1000 * 1000
encoded = {name: chunk.encode(name) for name in ("shift_jis", "euc_jp", "iso2022_jp")}
reps = max(1, -(-target // len(encoded["shift_jis"])))
for name, suffix in (("shift_jis", "sjis"), ("euc_jp", "euc"), ("iso2022_jp", "jis")):
    with open(f"{out}/text.{suffix}", "wb") as f:
        for _ in range(reps):
            f.write(encoded[name])
PY

now() { date +%s%N; }

# Best time of RUNS runs, in seconds, of a command reading $1.
best() {
    file=$1; shift
    best_ns=
    i=0
    while [ $i -lt $RUNS ]; do
        t0=$(now)
        timeout "$LIMIT" "$@" <"$file" >/dev/null 2>&1
        t1=$(now)
        d=$((t1 - t0))
        if [ -z "$best_ns" ] || [ $d -lt "$best_ns" ]; then best_ns=$d; fi
        i=$((i + 1))
    done
    awk -v ns="$best_ns" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

sum() { file=$1; shift; timeout "$LIMIT" "$@" <"$file" 2>/dev/null | sha256sum | cut -c1-16; }

printf '%-16s %8s %10s %12s %11s %9s %11s  %s\n' \
    conversion "in MB" "ours MB/s" "nkf-x MB/s" "iconv MB/s" "ours/nkf" "ours/iconv" "same output as"
row() {
    label=$1 mode=$2 file=$TMP/text.$3 nkf_opts=$4 from=$5 to=$6
    size=$(wc -c <"$file")
    t_ours=$(best "$file" "$CONVERT" "$mode" /dev/stdin)
    t_nkf=$(best "$file" nkf -x $nkf_opts)
    t_iconv=$(best "$file" iconv -f "$from" -t "$to")
    s_ours=$(sum "$file" "$CONVERT" "$mode" /dev/stdin)
    s_nkf=$(sum "$file" nkf -x $nkf_opts)
    s_iconv=$(sum "$file" iconv -f "$from" -t "$to")
    same=
    [ "$s_ours" = "$s_nkf" ] && same="nkf"
    [ "$s_ours" = "$s_iconv" ] && same="${same:+$same, }iconv"
    awk -v l="$label" -v b="$size" -v o="$t_ours" -v n="$t_nkf" -v c="$t_iconv" -v s="${same:-neither}" 'BEGIN {
        mb = b / 1e6
        printf "%-16s %8.1f %10.1f %12.1f %11.1f %8.1fx %10.1fx  %s\n", l, mb, mb / o, mb / n, mb / c, n / o, c / o, s
    }'
}
row "EUC-JP -> SJIS" rx-euc euc  "-E -s" EUC-JP SHIFT_JIS
row "JIS -> SJIS"    rx-jis jis  "-J -s" ISO-2022-JP SHIFT_JIS
row "SJIS -> EUC-JP" tx-euc sjis "-S -e" SHIFT_JIS EUC-JP
row "SJIS -> JIS"    tx-jis sjis "-S -j" SHIFT_JIS ISO-2022-JP
