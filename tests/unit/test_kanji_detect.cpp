// Receive code detection: the verdict, the byte that settles it, and that
// every byte fed comes out once and in order, shown or converted, whatever
// the block boundaries.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kanji/detect.h"
#include "kanji/detect_weights.h"
#include "kanji/kanji.h"
#include "settings/settings.h"

namespace {

// Feeds byte streams to the receive code detector and records what it hands to its sink: bytes
// shown, verdicts, and bytes converted. Most tests go through run(), which gives a fresh
// detect_record the pieces in order, flushes on request, and checks the rules that hold for any
// input before the test looks at the verdict. Tests that need a pause in mid-stream, echoed bytes
// or a look at the record itself drive detect_feed and detect_flush directly. The last tests read
// sample texts from disk and print a table of the results.
struct recorder : detect_sink {
    std::string shown, converted;
    int16_t code = CODE_NONE;
    std::vector<int16_t> codes;   // each settled() in turn
    std::vector<std::pair<int16_t, std::string>> by_code;   // converted bytes, by the code they went to
    detect_reason reason = DETECT_BY_NONE;
    int settled_calls = 0;
    bool shown_after_settling = false;
    int16_t largest_piece = 0;

    // A show that comes after a verdict is only noted here; run() turns the flag into a failure.
    void show(const uint8_t* bytes, int16_t len) override {
        if (settled_calls) shown_after_settling = true;
        shown.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
    }
    // Called once more for each revised verdict: code and reason keep the latest, codes keeps the
    // whole sequence.
    void settled(int16_t c, detect_reason r) override {
        codes.push_back(c);
        code = c;
        reason = r;
        ++settled_calls;
    }
    void convert(const uint8_t* bytes, int16_t len) override {
        EXPECT_GE(settled_calls, 1) << "converted before settling";
        // A new entry starts only when the code differs from the last entry's, so pieces going to
        // one code join up and back() is all that was converted since the last change. This relies
        // on settled() having set code before the bytes arrive.
        if (by_code.empty() || by_code.back().first != code) by_code.push_back({code, ""});
        by_code.back().second.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
        largest_piece = std::max(largest_piece, len);
        converted.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
    }
};

struct outcome {
    recorder r;
    uint32_t settled_at = 0;   // bytes fed up to the settling byte; 0: never
};

// Feeds the pieces in order, then flushes when asked, and checks what holds
// for every input: each byte once and in order, shown, converted or still
// held (nothing after a flush); no show after settling; pieces a converter
// takes.
outcome run(const std::vector<std::string>& pieces, bool flush = false) {
    auto d = std::make_unique<detect_record>();
    outcome o;
    std::string all;
    for (auto& p : pieces) {
        all += p;
        // The length is an int16_t, so a piece may have at most 32767 bytes. This binds the sample
        // texts too, which are also fed whole.
        detect_feed(*d, reinterpret_cast<const uint8_t*>(p.data()), static_cast<int16_t>(p.size()), o.r);
    }
    if (flush) detect_flush(*d, o.r);
    std::string held(reinterpret_cast<const char*>(d->held), d->held_len);
    // Plain concatenation proves the order as well as the count: showing comes before the verdict,
    // converting after it, and what is still held was received last.
    EXPECT_EQ(o.r.shown + o.r.converted + held, all) << "a byte lost, doubled or moved";
    if (flush) {
        EXPECT_EQ(held, "");
    }
    // The first verdict is one call and each revision adds one; without a verdict there must be no
    // call at all.
    EXPECT_EQ(o.r.settled_calls, d->code == CODE_NONE ? 0 : 1 + d->revisions);
    EXPECT_FALSE(o.r.shown_after_settling);
    EXPECT_LE(o.r.largest_piece, RX_BLOCK);
    EXPECT_EQ(d->code, o.r.code);
    // The count stands still once a verdict is settled: 82h A0h followed by more text still gives
    // 1, the place of the 82h.
    if (d->code != CODE_NONE) o.settled_at = d->fed;
    return o;
}

// The last block takes the remainder: 16 bytes in blocks of 7 give 7, 7 and 2. The size must not
// be 0, or the loop would not advance; an empty text gives no blocks.
std::vector<std::string> in_blocks(const std::string& s, size_t size) {
    std::vector<std::string> v;
    for (size_t at = 0; at < s.size(); at += size) v.push_back(s.substr(at, size));
    return v;
}

// A std::string and not a bare literal, so that "ab" + ESC + "$B" can be joined with plus signs.
const std::string ESC = "\x1b";

struct detect_case {
    const char* what;
    std::vector<std::string> pieces;
    bool flush;
    int16_t code;
    detect_reason reason;
    // A count from 1 over all pieces, with 0 for no verdict: in a b ESC $ B the B settles it,
    // which gives 5.
    uint32_t settled_at;
    std::string shown;   // the rest is converted
};

TEST(KanjiDetect, Cases) {
    // Bytes from the first ambiguous one on are held, ASCII among them, and this shapes both the
    // count and the shown text. In "ok ", A4h A2h, " ok ", A4h A4h, A4h A6h the third kana ends at
    // byte 3 + 2 + 4 + 2 + 2 = 13, and only the first "ok " is shown.
    const std::vector<detect_case> cases = {
        {"ASCII only never settles, shows everything", {"login: ", "taro\r\n"}, true, CODE_NONE, DETECT_BY_NONE, 0, "login: taro\r\n"},
        {"ESC $ B is JIS", {"ab" + ESC + "$B0!"}, false, CODE_JIS, DETECT_BY_ESCAPE, 5, "ab"},
        {"ESC $ @ is JIS", {ESC + "$@0!"}, false, CODE_JIS, DETECT_BY_ESCAPE, 3, ""},
        {"ESC split across blocks", {"ab" + ESC, "$", "B0!"}, false, CODE_JIS, DETECT_BY_ESCAPE, 5, "ab"},
        {"other escape shown once its second byte comes", {ESC + "[1mx"}, false, CODE_NONE, DETECT_BY_NONE, 0, ESC + "[1mx"},
        {"other escape split across blocks", {"a" + ESC, "[1m"}, false, CODE_NONE, DETECT_BY_NONE, 0, "a" + ESC + "[1m"},
        {"ESC $ other is text", {ESC + "$", "A1"}, false, CODE_NONE, DETECT_BY_NONE, 0, ESC + "$A1"},
        {"ESC ESC $ B: the first ESC is text", {ESC + ESC + "$B"}, false, CODE_JIS, DETECT_BY_ESCAPE, 4, ESC},
        {"open escape at the end: shown by the flush", {"a" + ESC}, true, CODE_NONE, DETECT_BY_NONE, 0, "a" + ESC},
        {"lead 82h is Shift_JIS", {"ab\x82\xa0" "cd"}, false, CODE_SJIS, DETECT_BY_BYTE, 3, "ab"},
        {"8Eh then 40h is Shift_JIS", {"\x8e\x40"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"trail 40h after a lead is Shift_JIS", {"\xe0\x40"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"trail A0h after a lead is Shift_JIS", {"\xfc\xa0"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"FDh is EUC-JP", {"x\xfd\xa1"}, false, CODE_EUC, DETECT_BY_BYTE, 2, "x"},
        {"FEh as a trail byte is EUC-JP", {"\xb0\xfe"}, false, CODE_EUC, DETECT_BY_BYTE, 2, ""},
        {"80h is neither: Shift_JIS", {"\x80x"}, false, CODE_SJIS, DETECT_BY_BYTE, 1, ""},
        {"EUC lead cut by CR is Shift_JIS", {"\xb1\r\n"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"hiragana weighed: EUC-JP on the third", {"\xa4\xa2\xa4\xa4", "\xa4\xa6\xa4\xa8"}, false, CODE_EUC, DETECT_BY_WEIGHT, 6, ""},
        {"ASCII after held bytes is held too", {"ok \xa4\xa2 ok \xa4\xa4\xa4\xa6"}, false, CODE_EUC, DETECT_BY_WEIGHT, 13, "ok "},
        {"lone 8Eh at a block end", {"a\x8e", "\xb1\x8e\xb2"}, true, CODE_EUC, DETECT_BY_FLUSH, 5, "a"},
        {"lone 8Eh, then quiet: Shift_JIS", {"a\x8e"}, true, CODE_SJIS, DETECT_BY_FLUSH, 2, "a"},
        {"EUC half-width katakana weighed", {"\x8e\xb1\x8e\xb2\x8e\xb3\x8e\xb4\x8e\xb5\x8e\xb6"}, false, CODE_EUC, DETECT_BY_WEIGHT, 12, ""},
        {"stream paused mid-pair: no evidence for EUC-JP", {"\xa4\xa2\xa4"}, true, CODE_SJIS, DETECT_BY_FLUSH, 3, ""},
        {"unassigned EUC code speaks for Shift_JIS", {"\xa9\xa1\xa9\xa1"}, false, CODE_SJIS, DETECT_BY_WEIGHT, 4, ""},
        {"half-width sound marks speak for Shift_JIS", {"\xc0\xde\xc0\xde\xc0\xde\xc0\xde\xc0\xde\xc0\xde"}, false, CODE_SJIS, DETECT_BY_WEIGHT, 12, ""},
        {"designation after held EUC bytes: EUC-JP", {"\xa4\xa2" + ESC + "$B0!"}, false, CODE_EUC, DETECT_BY_ESCAPE, 5, ""},
        {"after settling, straight to convert", {"\x82\xa0", "abc", ESC + "$B"}, false, CODE_SJIS, DETECT_BY_BYTE, 1, ""},
        {"the hold is bounded", {"\xb0\xa1" + std::string(5000, 'x')}, false, CODE_EUC, DETECT_BY_WINDOW, DETECT_HOLD_SIZE, ""},
        {"an empty slice is nothing", {"", "ab"}, false, CODE_NONE, DETECT_BY_NONE, 0, "ab"},
        {"UTF-8 hiragana: two settle it", {"> \xe3\x81\x82\xe3\x81\x84"}, false, CODE_UTF8, DETECT_BY_WEIGHT, 8, "> "},
        {"UTF-8 kanji: three settle it", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, false, CODE_UTF8, DETECT_BY_WEIGHT, 9, ""},
        {"UTF-8 cut in one-byte blocks", {"\xe3", "\x81", "\x82", "\xe3", "\x81", "\x84"}, false, CODE_UTF8, DETECT_BY_WEIGHT, 6, ""},
        {"a lone UTF-8 kana at a pause", {"\xe3\x81\xaf"}, true, CODE_UTF8, DETECT_BY_FLUSH, 3, ""},
        {"every reading inside a character at a pause: the one ahead", {"\xe3\x81\xaf\xe3"}, true, CODE_UTF8, DETECT_BY_FLUSH, 4, ""},
        {"overlong UTF-8 is none", {"\xe0\x81\x82"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"UTF-8 surrogate is none: Shift_JIS", {"\xed\xa0\x80"}, false, CODE_SJIS, DETECT_BY_BYTE, 2, ""},
        {"odd half-width katakana at a pause: Shift_JIS", {"\xc4\xde\xb7\xad\xd2\xdd\xc4"}, true, CODE_SJIS, DETECT_BY_FLUSH, 7, ""},
        {"a lone EUC-JP kanji at a pause", {"\xb2\xe8\xc1\xfc"}, true, CODE_EUC, DETECT_BY_FLUSH, 4, ""},
    };
    for (auto& c : cases) {
        outcome o = run(c.pieces, c.flush);
        EXPECT_EQ(o.r.code, c.code) << c.what;
        EXPECT_EQ(o.r.reason, c.reason) << c.what;
        EXPECT_EQ(o.settled_at, c.settled_at) << c.what;
        // With the shown part fixed, the converted part needs no column of its own: run() has
        // checked that shown, converted and held bytes add up to the input.
        EXPECT_EQ(o.r.shown, c.shown) << c.what;
    }
}

// Zero times gives an empty string.
std::string repeated(const std::string& round, int times) {
    std::string s;
    for (int k = 0; k < times; ++k) s += round;
    return s;
}

TEST(KanjiDetect, WindowEndsAContestNobodyWins) {
    // Rounds where neither side ever leads by the margin: kanji (EUC-JP 1),
    // punctuation (EUC-JP 3), and a letter with its sound mark (EUC-JP 1,
    // Shift_JIS 3).
    struct window_case {
        const char* what;
        // Must score level over one whole round, or a side would pull ahead before the window
        // ends. The first round gives 1 + 1 + 3 + 1 = 6 for EUC-JP and 3 + 3 = 6 for Shift_JIS;
        // the second gives 3 to each, with EUC-JP 2 ahead after its two kanji.
        std::string round;
        int16_t code;
    } cases[] = {
        {"tied at the window's end: Shift_JIS", "\xb0\xa1\xc0\xde\xa1\xa1\xc0\xde", CODE_SJIS},
        {"EUC-JP 2 ahead at the window's end", "\xb0\xa1\xb0\xa1\xc0\xde", CODE_EUC},
    };
    for (auto& c : cases) {
        // Fifty rounds make 400 and 300 bytes, which has to reach DETECT_WINDOW for a verdict to
        // come without a flush. Blocks of 7 are odd, so they also cut through the two-byte pairs.
        outcome o = run(in_blocks(repeated(c.round, 50), 7));
        EXPECT_EQ(o.r.code, c.code) << c.what;
        EXPECT_EQ(o.r.reason, DETECT_BY_WINDOW) << c.what;
        EXPECT_EQ(o.settled_at, DETECT_WINDOW) << c.what;
    }
}

// A verdict taken on weight, or at a pause, is revised when the evidence
// turns; the bytes from the character where it turned go to the new code.
// Each step is fed, then flushed when it ends in a pause.
TEST(KanjiDetect, WeakVerdictsAreRevised) {
    struct step {
        std::string bytes;
        // True flushes the detector after the step's bytes, as a quiet line would, and so can
        // force a weak verdict.
        bool pause;
    };
    struct revision_case {
        const char* what;
        std::vector<step> steps;
        // The full sequence of verdicts, so a revision too many fails just as a missing one does.
        std::vector<int16_t> codes;
        std::string last;   // what the last code converted
    };
    // Four single-byte katakana in Shift_JIS, but the same bytes also form two EUC-JP pairs, DBh
    // B0h and B6h D9h, which is why the first verdict goes wrong.
    const std::string kana_sjis = "\xdb\xb0\xb6\xd9";                    // ﾛｰｶﾙ
    // Two kanji in EUC-JP; read as Shift_JIS it is four half-width characters, with DEh as the
    // sound mark of C1h.
    const std::string sashie_euc = "\xc1\xde\xb3\xa8";                   // 挿絵
    // Three pairs. Fed twice after the pause they make twelve bytes, of which the first eight
    // still go to Shift_JIS; the verdict turns at the fifth pair, A4h B9h, so the new code gets
    // the last four bytes, substr(2).
    const std::string desu_euc = "\xa4\xc7\xa4\xb9\xa1\xa3";           // です。
    const revision_case cases[] = {
        {"ﾛｰｶﾙ at a pause reads as EUC-JP; a Shift_JIS lead turns it",
         {{kana_sjis, true}, {"\r\n\x82\xcc\x83\x74\x83\x40", false}}, {CODE_EUC, CODE_SJIS}, "\x82\xcc\x83\x74\x83\x40"},
        {"the turn inside a slice: the ASCII before it stays with the old code",
         {{kana_sjis, true}, {"ok \x83\x74", false}}, {CODE_EUC, CODE_SJIS}, "\x83\x74"},
        {"a pair cut by the slice end: the old code's unfinished lead waits, the new code takes the pair",
         {{kana_sjis, true}, {"\xe0", false}, {"\x40x", false}}, {CODE_EUC, CODE_SJIS}, "\xe0\x40x"},
        {"the turning byte after a character the old code had whole: the new code starts there",
         {{kana_sjis, true}, {"\xa4\xe0", false}, {"\x80", false}}, {CODE_EUC, CODE_SJIS}, "\x80"},
        {"挿絵 at a pause reads as Shift_JIS; EUC-JP kana ahead by the margin turn it",
         {{sashie_euc, true}, {desu_euc + desu_euc, false}}, {CODE_SJIS, CODE_EUC}, desu_euc.substr(2)},
        {"a confirmed verdict stays", {{kana_sjis, true}, {"\x82\xcc", false}, {"\xa4\xa2\xa4\xa2\xa4\xa2\xa4\xa2", false}},
         {CODE_EUC, CODE_SJIS}, "\x82\xcc\xa4\xa2\xa4\xa2\xa4\xa2\xa4\xa2"},
    };
    for (auto& c : cases) {
        // 0 stands for the whole step in one slice, 1 for a slice per byte.
        for (size_t cut : {size_t(0), size_t(1)}) {
            auto d = std::make_unique<detect_record>();
            recorder r;
            std::string all;
            for (auto& st : c.steps) {
                all += st.bytes;
                // Also one byte a slice: the codes and where they turn stay.
                for (size_t at = 0; at < st.bytes.size(); at += cut ? cut : st.bytes.size()) {
                    std::string piece = st.bytes.substr(at, cut ? cut : st.bytes.size());
                    detect_feed(*d, reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int16_t>(piece.size()), r);
                }
                // Comes after the step's last slice and not after each one, since a flush between
                // slices would be a pause the case does not describe.
                if (st.pause) detect_flush(*d, r);
            }
            EXPECT_EQ(r.codes, c.codes) << c.what << " cut " << cut;
            // Stops here when nothing was converted, because back() on an empty vector further
            // down is undefined.
            ASSERT_FALSE(r.by_code.empty()) << c.what;
            // Held bytes are not added in, so each case has to end with the detector holding
            // nothing.
            EXPECT_EQ(r.shown + [&] {
                std::string conv;
                for (auto& p : r.by_code) conv += p.second;
                return conv;
            }(), all) << c.what;
            // Pins the exact byte where the new code took over; the list of codes alone would not
            // show a turn one character early or late.
            EXPECT_EQ(r.by_code.back().second, c.last) << c.what << " cut " << cut;
        }
    }
}

// The program's own sent bytes coming back are no evidence: Japanese typed
// before the host shows any leaves the detection to the host's text.
TEST(KanjiDetect, EchoOfSentTextDecidesNothing) {
    // As evidence the 93h would speak for Shift_JIS, so an EUC-JP verdict below shows that the
    // echo was left out of the weighing.
    const std::string typed = "\x93\xfa\x96\x7b";   // 日本 in Shift_JIS
    const std::string login = "\xa5\xed\xa5\xb0\xa5\xa4\xa5\xf3";   // ログイン in EUC-JP
    auto d = std::make_unique<detect_record>();
    recorder r;
    // Has to come before the feed: the detector can only match the echo against bytes it already
    // knows were sent.
    detect_sent(*d, reinterpret_cast<const uint8_t*>(typed.data()), static_cast<int16_t>(typed.size()));
    std::string host = typed + "\r\n" + login;
    detect_feed(*d, reinterpret_cast<const uint8_t*>(host.data()), static_cast<int16_t>(host.size()), r);
    EXPECT_EQ(r.code, CODE_EUC);
    // No code is settled while the echo passes, so it is shown and not converted, and the line end
    // after it likewise.
    EXPECT_EQ(r.shown, typed + "\r\n");
    // The katakana were held from the first byte while they were weighed, so the converter gets
    // the word whole.
    EXPECT_EQ(r.converted, login);

    // A host that does not echo: the list is dropped at the first byte
    // that differs, and that byte is evidence.
    auto e = std::make_unique<detect_record>();
    recorder q;
    detect_sent(*e, reinterpret_cast<const uint8_t*>(typed.data()), static_cast<int16_t>(typed.size()));
    // Its first byte, 82h, differs from the 93h that was sent, so the comparison ends at once and
    // the 82h counts.
    const std::string sjis_text = "\x82\xa0";
    detect_feed(*e, reinterpret_cast<const uint8_t*>(sjis_text.data()), 2, q);
    EXPECT_EQ(q.code, CODE_SJIS);
    EXPECT_EQ(e->echo_len, 0);
}

TEST(KanjiDetect, FlushAfterSettlingAndNegativeLengthDoNothing) {
    auto d = std::make_unique<detect_record>();
    recorder r;
    // The bytes are ones that would settle Shift_JIS at once, so an empty result shows that the
    // negative length was honoured and the data not read as text.
    detect_feed(*d, reinterpret_cast<const uint8_t*>("\x82\xa0"), -1, r);
    EXPECT_EQ(r.shown + r.converted, "");
    detect_feed(*d, reinterpret_cast<const uint8_t*>("\x82\xa0"), 2, r);
    detect_flush(*d, r);
    // Still one call: the flush must neither settle a second time nor hand the converted bytes on
    // again.
    EXPECT_EQ(r.settled_calls, 1);
    EXPECT_EQ(r.converted, "\x82\xa0");
}

TEST(KanjiDetect, HoldingSaysWhenAFlushWouldHandSomethingOn) {
    struct holding_case {
        const char* what;
        std::string fed;
        // The answer expected before the flush; after it the answer is false in each case.
        bool holding;
    } cases[] = {
        {"plain text", "ab\r\n", false},
        {"an open escape", "a\x1b", true},
        {"an ambiguous pair", "\xa4\xa2", true},
        {"settled", "\x82\xa0", false},
    };
    for (auto& c : cases) {
        auto d = std::make_unique<detect_record>();
        recorder r;
        detect_feed(*d, reinterpret_cast<const uint8_t*>(c.fed.data()), static_cast<int16_t>(c.fed.size()), r);
        // Asked before the flush, which hands on whatever is held and would hide the difference.
        EXPECT_EQ(detect_holding(*d), c.holding) << c.what;
        detect_flush(*d, r);
        EXPECT_FALSE(detect_holding(*d)) << c.what;
        // Shown or converted depends on the case, so the two are joined; the sum proves that the
        // flush released the held bytes and added none.
        EXPECT_EQ(r.shown + r.converted, c.fed) << c.what;
    }
}

// The assigned codes against glibc's CP932 table, an independent reference:
// a code is assigned when its Shift_JIS bytes decode.
TEST(KanjiDetect, AssignedCodesMatchIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int differ = 0;
    for (uint8_t row = 1; row <= 94; ++row) {
        for (uint8_t cell = 1; cell <= 94; ++cell) {
            // Row and cell count from 1 and JIS bytes from 21h, hence the 20h added to each: row
            // 16, cell 1 is 3021h, which is 889Fh in Shift_JIS.
            uint16_t sjis = jis_to_sjis(static_cast<uint16_t>((row + 0x20) << 8 | (cell + 0x20)));
            char in[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis)};
            char out[8];
            char* src = in;
            char* dst = out;
            size_t src_left = sizeof in, dst_left = sizeof out;
            // Puts the descriptor back in its initial state, so that a code that failed to decode
            // cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            bool decodes = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
            // Counts a difference either way: a code called assigned that iconv rejects, and one
            // called unassigned that it decodes.
            if (decodes != jis_code_assigned(row, cell)) {
                ++differ;
                ADD_FAILURE() << "row " << int(row) << " cell " << int(cell) << " iconv " << decodes;
            }
        }
    }
    iconv_close(cd);
    EXPECT_EQ(differ, 0);
}

// Random bytes cut at random places: the same verdict at the same byte as
// in one piece, and every byte out once.
TEST(KanjiDetect, AnyCutGivesTheSameVerdict) {
    // The fixed seed makes each run draw the same strings, so a failure can be repeated.
    std::mt19937 rng(18);
    // Mixes escape sequence parts, bytes that both EUC-JP and Shift_JIS can use, and bytes such as
    // 82h, FDh and 80h that can settle a verdict alone. Evenly random bytes would seldom build an
    // escape sequence or a long contest.
    const std::string alphabet = "\x1b$B@(ab\r\n \x8e\x8f\xa1\xa4\xa5\xb0\xc0\xde\xdf\xe0\xfd\x82\x40\x80";
    for (int round = 0; round < 400; ++round) {
        std::string s;
        // Lengths run from 0 to 39, so the empty stream is tried too: one empty piece when whole,
        // no piece at all when cut.
        size_t n = rng() % 40;
        for (size_t k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
        bool flush = rng() & 1;
        outcome whole = run({s}, flush);
        std::vector<std::string> pieces;
        for (size_t at = 0; at < s.size();) {
            size_t len = 1 + rng() % 5;
            // substr stops at the end of the text, so a last length that reaches too far does no
            // harm; the loop then ends because at has passed the size.
            pieces.push_back(s.substr(at, len));
            at += len;
        }
        outcome cut = run(pieces, flush);
        // Only the verdict, its place and the shown text need comparing; run() has checked the
        // bytes of both streams already.
        EXPECT_EQ(cut.r.code, whole.r.code);
        EXPECT_EQ(cut.settled_at, whole.settled_at);
        EXPECT_EQ(cut.r.shown, whole.r.shown);
    }
}

// Finds the data beside the source through __FILE__. Where the compiler was given a relative path,
// the test has to run from a directory in which that path still leads to the source.
std::string sample(const std::string& name) {
    std::string here = __FILE__;
    // Opened in binary mode so that line ends and bytes above 7Fh arrive as stored; byte positions
    // are compared later.
    std::ifstream in(here.substr(0, here.rfind('/')) + "/../data/detect/" + name, std::ios::binary);
    // Does not stop the test: a missing sample is reported here and comes back as an empty string,
    // which the callers assert against.
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the first byte is that could be kanji: bit 7 set, or ESC $.
size_t first_non_ascii(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<uint8_t>(s[i]);
        // An ESC counts only with a $ after it, so colour sequences are passed over. At the last
        // byte compare() sees one character, which does not equal the two.
        if (b >= 0x80 || s.compare(i, 2, "\x1b$") == 0) return i;
    }
    // Pure ASCII gives the size, one past the last index, so substr(0, result) is then the whole
    // text.
    return s.size();
}

// Names for the printed tables only; a code not listed, CODE_NONE among them, prints as none.
const char* code_name(int16_t code) {
    switch (code) {
    case CODE_UTF8: return "UTF-8";
    case CODE_JIS: return "JIS";
    case CODE_SJIS: return "Shift_JIS";
    case CODE_EUC: return "EUC-JP";
    default: return "none";
    }
}

struct sample_case {
    const char* file;
    int16_t code;
};

// Real-looking text in each code settles correctly, at the same byte for
// every block size, within 4 KB of its first Japanese byte. The table is
// printed for the measurements.
TEST(KanjiDetect, SamplesSettleCorrectly) {
    const std::vector<sample_case> cases = {
        {"prose.jis", CODE_JIS}, {"prose.euc", CODE_EUC}, {"prose.sjis", CODE_SJIS},
        {"ls.jis", CODE_JIS},    {"ls.euc", CODE_EUC},    {"ls.sjis", CODE_SJIS},
        {"man.jis", CODE_JIS},   {"man.euc", CODE_EUC},   {"man.sjis", CODE_SJIS},
        {"mail.jis", CODE_JIS},  {"mail.euc", CODE_EUC},  {"mail.sjis", CODE_SJIS},
        {"mixed.jis", CODE_JIS}, {"mixed.euc", CODE_EUC}, {"mixed.sjis", CODE_SJIS},
        {"kana.euc", CODE_EUC},  {"kana.sjis", CODE_SJIS},
    };
    std::printf("%-11s %-9s %6s %6s %8s %s\n", "sample", "settled", "first", "at", "after", "correct");
    for (auto& c : cases) {
        std::string text = sample(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        size_t first = first_non_ascii(text);
        outcome one = run({text}, true);
        // Blocks of 1 cut every multi-byte character, blocks of 7 shift the cut from block to
        // block, and 320 gives long slices with few cuts.
        for (size_t size : {1, 7, 320}) {
            outcome o = run(in_blocks(text, size), true);
            EXPECT_EQ(o.r.code, c.code) << c.file << " in blocks of " << size;
            EXPECT_EQ(o.settled_at, one.settled_at) << c.file << " in blocks of " << size;
            // The screen gets exactly the text before the first possible kanji byte: less would
            // delay plain text, more would show a byte the converter needs.
            EXPECT_EQ(o.r.shown, text.substr(0, first)) << c.file << " in blocks of " << size;
        }
        // settled_at is a count and first an index, so greater-than means that at least the byte
        // at first had been read. With first at 10, the earliest verdict possible is 11.
        EXPECT_GT(one.settled_at, first) << c.file;
        EXPECT_LE(one.settled_at, first + 4096) << c.file;
        if (c.code == CODE_JIS) {
            // ESC, $ and B are three bytes, so the count after the B is the index of the ESC plus
            // 3.
            EXPECT_EQ(one.settled_at, text.find("\x1b$B") + 3) << c.file;
        }
        std::printf("%-11s %-9s %6zu %6u %8zu %s\n", c.file, code_name(one.r.code), first, one.settled_at,
                    one.settled_at - first, one.r.code == c.code ? "yes" : "NO");
    }
}

// Text from Debian packages (tests/data/detect/real, SOURCES.md there), each
// in every host code and followed by a pause: the code settled last is the
// sample's, at the same byte for every block size. The table printed is
// the one bench/detect_table.py sets beside nkf and uchardet.
TEST(KanjiDetect, RealSamplesSettleRight) {
    const char* names[] = {"prose", "ls", "man", "mail", "prompt_password", "prompt_adduser", "prompt_rm", "word_yes",
                           "word_done", "word_pictures", "kana_documents", "kana_desktop", "kana_videos"};
    struct code_file {
        const char* suffix;
        int16_t code;
    } codes[] = {{"utf8", CODE_UTF8}, {"euc", CODE_EUC}, {"sjis", CODE_SJIS}, {"jis", CODE_JIS}};
    std::printf("%-16s %-9s %-9s %6s %8s %6s %s\n", "sample", "code", "settled", "bytes", "first", "at", "right");
    int rows = 0;
    for (const char* name : names) {
        for (const code_file& c : codes) {
            std::string file = std::string("real/") + name + "." + c.suffix;
            // Looks for the sample before sample() is called, because that reports a missing one
            // as a failure and some combinations are absent on purpose.
            std::ifstream probe(std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data/detect/" + file);
            if (!probe.good()) continue;   // half-width katakana have no JIS form
            std::string text = sample(file);
            ASSERT_FALSE(text.empty()) << file;
            outcome one = run({text}, true);
            for (size_t size : {1, 7, 320}) {
                outcome o = run(in_blocks(text, size), true);
                // Compares the whole sequence of verdicts, so a revision that appears for only one
                // block size fails even when the last code agrees.
                EXPECT_EQ(o.r.codes, one.r.codes) << file << " in blocks of " << size;
                EXPECT_EQ(o.settled_at, one.settled_at) << file << " in blocks of " << size;
            }
            // A first verdict may be wrong and revised later; what counts is the code in force
            // after the closing pause.
            EXPECT_EQ(one.r.code, c.code) << file;
            std::printf("%-16s %-9s %-9s %6zu %8zu %6u %s\n", name, c.suffix, code_name(one.r.code), text.size(),
                        first_non_ascii(text), one.settled_at, one.r.code == c.code ? "yes" : "NO");
            ++rows;
        }
    }
    // Thirteen names in four codes make 52, less the three kana samples without a JIS form: 49. A
    // sample lost from the directory would otherwise be skipped without notice.
    EXPECT_EQ(rows, 13 * 4 - 3);
}

}  // namespace
