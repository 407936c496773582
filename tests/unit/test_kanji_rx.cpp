// The receive converters: state tables as cases, pieces joined across calls,
// one slice per call, and bad input.
#include <gtest/gtest.h>

#include <random>

#include "console/screen.h"
#include "kanji/rx_utf8_wide.h"
#include "keyboard/keyboard.h"
#include "session/session.h"
#include "test_kanji_support.h"
#include "test_support.h"

namespace {

struct rx_case {
    const char* what;
    std::vector<std::string> pieces;
    std::string shown;
};

void run_cases(int16_t code, const std::vector<rx_case>& cases) {
    for (auto& c : cases) EXPECT_EQ(rx_shown(code, c.pieces), c.shown) << c.what;
}

const std::string ESC = "\x1b";

TEST(RxJis, StateTable) {
    run_cases(CODE_JIS, {
        {"ASCII passes", {"ab\r\n"}, "ab\r\n"},
        {"ASCII: high bytes pass too", {"\xb1\xff"}, "\xb1\xff"},
        {"kanji in, pair converted", {ESC + "$B" "0!"}, "\x88\x9f"},
        {"ESC $ @ shifts in too", {ESC + "$@" "0!"}, "\x88\x9f"},
        {"cut after ESC $", {ESC + "$", "B0!"}, "\x88\x9f"},
        {"cut after ESC", {ESC, "$B0!"}, "\x88\x9f"},
        {"cut after first kanji byte", {ESC + "$B0", "!"}, "\x88\x9f"},
        {"ESC ( B shifts out", {ESC + "$B0!" + ESC + "(Bab"}, "\x88\x9f" "ab"},
        {"ESC ( J shifts out", {ESC + "$B0!" + ESC + "(Jab"}, "\x88\x9f" "ab"},
        {"two pairs", {ESC + "$B$\"$$"}, "\x82\xa0\x82\xa2"},
        {"ESC and other byte", {ESC + "[1m"}, ESC + "[1m"},
        {"ESC ( other", {ESC + "(I1"}, ESC + "(I1"},
        {"ESC $ other", {ESC + "$A1"}, ESC + "$A1"},
        {"ESC ESC $ B", {ESC + ESC + "$B"}, ESC + ESC + "$B"},
        {"KANJI1 low byte leaves kanji", {ESC + "$B\r0!"}, "\r0!"},
        {"space leaves kanji mode", {ESC + "$B0! 0!"}, "\x88\x9f" " 0!"},
        {"KANJI2 low byte: held byte and the byte", {ESC + "$B0 0!"}, "0 0!"},
        {"KANJI2 CR", {ESC + "$B0\r\n"}, "0\r\n"},
        {"KANJI2 ESC: held byte once, escape interpreted", {ESC + "$B0" + ESC + "(Bx"}, "0x"},
        {"KANJI2 ESC starting a new shift-in", {ESC + "$B0" + ESC + "$B0!"}, "0\x88\x9f"},
        {"KANJI1 ESC", {ESC + "$B" + ESC + "(Bx"}, "x"},
        {"invalid pair dropped", {ESC + "$B\x7f!0!"}, "\x88\x9f"},
        {"8-bit pair is not JIS: dropped", {ESC + "$B\xb0\xa1" "0!"}, "\x88\x9f"},
        {"empty call", {""}, ""},
        {"held byte never shown at the end", {ESC + "$B0"}, ""},
    });
}

// A UTF-8 host's text as the characters it holds: each well-formed
// character passes (a run of them in one call), each maximal subpart of
// what is not becomes one U+FFFD, and a character cut between calls is
// handed on whole.
std::string U(const std::string& utf8) { return "{u:" + utf8 + "}"; }
const std::string R = U("\ufffd");

TEST(RxUtf8, StateTable) {
    run_cases(CODE_UTF8, {
        {"ASCII", {"ab\r\n"}, U("ab\r\n")},
        {"every length", {"caf\u00e9 \u65e5\u672c \U0001F600 \ud55c"}, U("caf\u00e9 \u65e5\u672c \U0001F600 \ud55c")},
        {"edges of the ranges", {"\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010FFFF"},
         U("\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010FFFF")},
        {"empty call", {""}, ""},
        {"2 bytes cut", {"a\xc3", "\xa9" "b"}, U("a") + U("\u00e9") + U("b")},
        {"3 bytes cut after 1", {"\xe6", "\x97\xa5"}, U("\u65e5")},
        {"3 bytes cut after 2", {"\xe6\x97", "\xa5"}, U("\u65e5")},
        {"4 bytes cut after 1", {"\xf0", "\x9f\x98\x80x"}, U("\U0001F600") + U("x")},
        {"4 bytes cut after 2", {"\xf0\x9f", "\x98\x80x"}, U("\U0001F600") + U("x")},
        {"4 bytes cut after 3", {"\xf0\x9f\x98", "\x80x"}, U("\U0001F600") + U("x")},
        {"4 bytes in four calls", {"\xf0", "\x9f", "\x98", "\x80"}, U("\U0001F600")},
        {"cut with empty calls between", {"\xe6", "", "\x97", "", "\xa5"}, U("\u65e5")},
        {"a cut start at the end is never shown", {"ab\xe6\x97"}, U("ab")},
        {"lone continuation byte", {"a\x80" "b"}, U("a") + R + U("b")},
        {"two continuation bytes: two", {"\x80\xbf"}, R + R},
        {"truncated 2-byte", {"\xc3" "a"}, R + U("a")},
        {"truncated 3-byte: one", {"\xe6\x97" "a"}, R + U("a")},
        {"truncated 4-byte: one", {"\xf0\x9f\x98" "a"}, R + U("a")},
        {"truncated across calls", {"\xe6\x97", "a"}, R + U("a")},
        {"truncated by a lead byte", {"\xe6\xc3\xa9"}, R + U("\u00e9")},
        {"overlong C0h/C1h: every byte", {"\xc0\xaf\xc1\xbf"}, R + R + R + R},
        {"overlong E0h 80h", {"\xe0\x80\xaf"}, R + R + R},
        {"overlong F0h 80h", {"\xf0\x80\x80\xaf"}, R + R + R + R},
        {"surrogate", {"\xed\xa0\x80"}, R + R + R},
        {"surrogate cut after EDh", {"\xed", "\xa0\x80"}, R + R + R},
        {"past U+10FFFF", {"\xf4\x90\x80\x80"}, R + R + R + R},
        {"F5h and above", {"\xf5\xf8\xfe\xff"}, R + R + R + R},
        // Unicode's own example of maximal subparts (Table 3-8).
        {"maximal subparts", {"a\xf1\x80\x80\xe1\x80\xc2" "b\x80" "c\x80\xbf" "d"},
         U("a") + R + R + R + U("b") + R + U("c") + R + R + U("d")},
    });
}

// The blocks found clean sixteen or 32 bytes a step, where the processor
// has them, against the plain steps: every malformed form and character,
// at every offset in long text, cut at every place.
TEST(RxUtf8, BlocksAndPlainStepsAgree) {
    const std::vector<std::string> parts = {
        "abc ", "caf\u00e9 ", "\u65e5\u672c\u8a9e", "\U0001F600", "\ud55c", "\u0080\u07ff\uffff\U0010FFFF",
        "\x80", "\xc3", "\xe6\x97", "\xf0\x9f\x98", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
        "\xf4\x90\x80\x80", "\xf5", "\xff", "\r\n",
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        while (text.size() < 400) text += parts[rng() % parts.size()];
        std::vector<std::string> calls;
        for (size_t at = 0; at < text.size();) {
            size_t n = std::min<size_t>(text.size() - at, rng() % 97);
            calls.push_back(text.substr(at, n));
            at += n;
        }
        // The characters shown, however the calls cut them into slices.
        auto shown = [](const std::vector<std::string>& pieces) {
            std::string all;
            for (auto& c : rx_slices(CODE_UTF8, pieces)) all += c.substr(3, c.size() - 4);
            return all;
        };
        std::string with_blocks = shown(calls);
        utf8_blocks_turn(false);
        std::string plain = shown(calls);
        std::string whole = shown({text});
        utf8_blocks_turn(true);
        EXPECT_EQ(with_blocks, plain) << round;
        EXPECT_EQ(plain, whole) << round;
    }
    if (!utf8_blocks_usable()) GTEST_SKIP() << "no SSSE3: the plain steps ran both times";
}

TEST(RxEuc, StateTable) {
    run_cases(CODE_EUC, {
        {"ASCII passes", {"ab\r\n"}, "ab\r\n"},
        {"EUC pair", {"\xa4\xa2"}, "\x82\xa0"},
        {"EUC pair cut", {"\xa4", "\xa2"}, "\x82\xa0"},
        {"last code", {"\xfe\xfe"}, "\xef\xfc"},
        {"second byte 21h-7Eh is taken as high", {"\xa4\x22"}, "\x82\xa0"},
        {"half-width katakana", {"\x8e\xb1"}, "\xb1"},
        {"half-width katakana cut", {"\x8e", "\xb1"}, "\xb1"},
        {"SS2 then any byte", {"\x8e" "a"}, "a"},
        // 8Fh and two bytes: one JIS X 0212 character, handed on as such.
        {"SS3 character", {"caf\x8f\xab\xb1" "txt"}, "caf{u:\u00e9}txt"},
        {"SS3 cut after 8Fh", {"caf\x8f", "\xab\xb1" "txt"}, "caf{u:\u00e9}txt"},
        {"SS3 cut after its first byte", {"\x8f\xab", "\xb1"}, "{u:\u00e9}"},
        {"SS3 then a pair", {"\x8f\xb0\xa1\xa1\xa1"}, "{u:\u4e02}\x81\x40"},
        {"SS3 code without a character", {"\x8f\xa1\xa1" "x"}, "{u:\ufffd}x"},
        {"SS3 low byte", {"\x8f\r\n"}, "\r\n"},
        {"SS3 ESC", {"\x8f" + ESC + "(Bx"}, "x"},
        {"SS3 cut short by a low byte", {"\x8f\xb0\r\n"}, "{u:\ufffd}\r\n"},
        {"SS3 cut short by ESC", {"\x8f\xb0" + ESC + "(Bx"}, "{u:\ufffd}x"},
        {"SS3 held at the end is never shown", {"\x8f\xb0"}, ""},
        {"EUC2 low byte", {"\xa4\r\n"}, "\xa4\r\n"},
        {"EUC2 ESC", {"\xa4" + ESC + "(Bx"}, "\xa4x"},
        {"invalid pair dropped", {"\xa4\xff" "x"}, "x"},
        {"80h pair: 00h first byte dropped", {"\x80\xa1" "x"}, "x"},
        {"JIS inside EUC", {ESC + "$B0!" + ESC + "(B\xa4\xa2"}, "\x88\x9f\x82\xa0"},
        {"JIS cut after ESC $", {ESC + "$", "B0!"}, "\x88\x9f"},
        {"KANJI2 high bytes as they are: 8-bit dropped", {ESC + "$B\xb0\xa1" "0!"}, "\x88\x9f"},
        {"KANJI1 low byte", {ESC + "$B 0!"}, " 0!"},
        {"KANJI2 low byte", {ESC + "$B0 "}, "0 "},
        {"KANJI2 ESC", {ESC + "$B0" + ESC + "x"}, "0" + ESC + "x"},
        {"ESC other", {ESC + "[0m"}, ESC + "[0m"},
        {"ESC ( other", {ESC + "(I"}, ESC + "(I"},
        {"ESC $ other", {ESC + "$("}, ESC + "$("},
        {"ESC ESC $ B", {ESC + ESC + "$B"}, ESC + ESC + "$B"},
        {"empty call", {""}, ""},
        {"held byte never shown at the end", {"\xa4"}, ""},
    });
}

TEST(RxSjis, CarriesOnlyAFinalLeadByte) {
    run_cases(CODE_SJIS, {
        {"pass-through", {"a\x82\xa0\xb1\r\n"}, "a\x82\xa0\xb1\r\n"},
        {"lone lead at the end is joined", {"ab\x82", "\xa0" "c"}, "ab\x82\xa0" "c"},
        {"lead alone shows nothing until the next call", {"\x82"}, ""},
        {"lead alone then its trail", {"\x82", "\xa0"}, "\x82\xa0"},
        {"pair written whatever the second byte", {"\x82", "\r\n"}, "\x82\r\n"},
        {"second byte of a pair is not carried", {"\x82\xa0"}, "\x82\xa0"},
        {"00h before a final lead byte: not carried", {std::string("a\0\x82", 3)}, std::string("a\0\x82", 3)},
        {"lead, trail that is a lead value, lead", {"\x88\x88\x88", "\x9f"}, "\x88\x88\x88\x9f"},
        {"empty calls keep the carry", {"\x82", "", "\xa0"}, "\x82\xa0"},
    });
}

// The slices themselves, call by call: the screen sees each as one write.
TEST(RxSlices, OnePerCallAndOneMoreForACarriedPair) {
    using v = std::vector<std::string>;
    const struct {
        int16_t code;
        v pieces, slices;
    } cases[] = {
        {CODE_SJIS, {"ab\x82", "\xa0" "cd"}, {"ab", "\x82\xa0", "cd"}},
        {CODE_SJIS, {"\x82", "\xa0"}, {"", "\x82\xa0"}},     // the lead alone: an empty slice
        {CODE_SJIS, {"", "a"}, {"a"}},                        // an empty call: none
        {CODE_SJIS, {"\x82\xa0\x82"}, {"\x82\xa0"}},
        {CODE_JIS, {"", "\x1b$", "B0!"}, {"", "", "\x88\x9f"}},   // JIS and EUC: one per call, also empty
        {CODE_EUC, {"a\xa4", "\xa2"}, {"a", "\x82\xa0"}},
        {CODE_EUC, {"\x8e", "\xb1", ""}, {"", "\xb1", ""}},
    };
    for (auto& c : cases) EXPECT_EQ(rx_slices(c.code, c.pieces), c.slices) << testing::PrintToString(c.pieces);
}

// The session's sink is screen_write: on the PC-88VA one console call per
// slice, the same bytes on the console.
TEST(RxSlices, SessionSinkIsOneScreenWriteEach) {
    sim_machine& m = fresh_program();
    set_machine_kind(0);
    ctx().show_received(ctx(), bytes_ptr("ab\x82"), 3);
    ctx().show_received(ctx(), bytes_ptr("\xa0" "cd"), 3);
    EXPECT_EQ(m.console_calls, 3);
    EXPECT_EQ(m.console, "ab\x82\xa0" "cd");
}

// A text with kanji, kana, half-width katakana and line ends.
const std::string TEXT_UTF8 = "漢字とかなカナ、ﾊﾝｶｸｶﾀｶﾅ。\r\nASCII 123\r\n全角ＡＢＣ〜ｱ\r\n";

std::string iconv_bytes(const std::string& in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    EXPECT_NE(r, static_cast<size_t>(-1)) << to;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);   // back to the initial shift state
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

void expect_same_at_every_cut(int16_t code, const std::string& input, const std::string& shown) {
    ASSERT_EQ(rx_shown(code, {input}), shown);
    for (size_t k = 0; k <= input.size(); ++k)
        EXPECT_EQ(rx_shown(code, {input.substr(0, k), input.substr(k)}), shown) << "cut at " << k;
    for (size_t size = 1; size <= 8; ++size) {
        std::vector<std::string> blocks;
        for (size_t at = 0; at < input.size(); at += size) blocks.push_back(input.substr(at, size));
        EXPECT_EQ(rx_shown(code, blocks), shown) << "blocks of " << size;
    }
}

TEST(RxCuts, EucTextCutAnywhereShowsTheSame) {
    expect_same_at_every_cut(CODE_EUC, iconv_bytes(TEXT_UTF8, "EUC-JP", "UTF-8"), sj(TEXT_UTF8));
}

TEST(RxCuts, SjisTextCutAnywhereShowsTheSame) {
    expect_same_at_every_cut(CODE_SJIS, sj(TEXT_UTF8), sj(TEXT_UTF8));
}

TEST(RxCuts, JisTextCutAnywhereShowsTheSame) {
    // ISO-2022-JP has no half-width katakana; they come as 8-bit bytes after
    // "\e(J", as a Japanese host sends them.
    const std::string wide = "漢字とかなカナ、全角ＡＢＣ。\r\nASCII 123\r\n";
    std::string input = iconv_bytes(wide, "ISO-2022-JP", "UTF-8") + ESC + "(J" +
                        sj("ﾊﾝｶｸ") + ESC + "(B\r\n" + iconv_bytes("〜です\r\n", "ISO-2022-JP", "UTF-8");
    expect_same_at_every_cut(CODE_JIS, input, sj(wide + "ﾊﾝｶｸ\r\n〜です\r\n"));
}

// Random bytes rich in the bytes the converters care about.
std::string noise(std::mt19937& rng, size_t n) {
    static const uint8_t hot[] = {0x1B, '$', '(', 'B', 'J', '@', 0x8E, 0x8F, 0x82, 0xA0, 0xFF, 0x00, ' ', '\r'};
    std::string s(n, '\0');
    for (auto& c : s) {
        unsigned r = rng();
        c = static_cast<char>((r & 1) ? hot[(r >> 1) % sizeof hot] : (r >> 8) & 0xFF);
    }
    return s;
}

// Bad input never writes past the buffers (the sanitizer build watches),
// a call of up to 320 bytes costs exactly one slice, and how the input is
// cut never changes what is shown.
TEST(RxBadInput, RandomBytesInBlocks) {
    std::mt19937 rng(20240501);
    for (int16_t code : {CODE_JIS, CODE_EUC, CODE_SJIS}) {
        for (int round = 0; round < 60; ++round) {
            std::string input = noise(rng, 2000);
            std::vector<std::string> blocks, bytes;
            for (size_t at = 0; at < input.size();) {
                size_t n = std::min<size_t>(input.size() - at, rng() % 321);
                blocks.push_back(input.substr(at, n));
                at += n;
            }
            for (char c : input) bytes.push_back(std::string(1, c));
            std::vector<std::string> all = rx_slices(code, blocks);
            std::string whole;
            for (auto& sl : all) whole += sl;
            // The JIS X 0212 characters of EUC come as calls of their own.
            std::vector<std::string> slices = sjis_slices(all);
            size_t shown = 0;
            for (auto& sl : slices) shown += sl.size();
            if (code == CODE_SJIS) {
                // Bytes pass as they came; only a final lead byte may stay.
                EXPECT_TRUE(whole == input || whole == input.substr(0, input.size() - 1)) << round;
            } else {
                EXPECT_TRUE(rx_shown(code, bytes) == whole) << "round " << round;
            }
            EXPECT_LE(shown, input.size());
            if (code == CODE_SJIS) {
                // An empty call gives no slice; a completed carry adds one.
                EXPECT_LE(slices.size(), 2 * blocks.size());
            } else {
                // One slice ends every call; a JIS X 0212 character ends
                // the one before it too.
                EXPECT_GE(slices.size(), blocks.size());
                EXPECT_LE(slices.size(), blocks.size() + (all.size() - slices.size()));
                if (code == CODE_JIS) {
                    EXPECT_EQ(all.size(), slices.size());
                }
            }
        }
    }
}

TEST(RxBadInput, TruncatedSequencesAtTheEndOfEveryBlock) {
    // Every 320-byte block ends in the start of something: a lone lead byte,
    // ESC, ESC $, ESC (, SS2, SS3, a first kanji byte.
    const std::vector<std::string> tails = {"\x82", ESC, ESC + "$", ESC + "(", "\x8e", "\x8f", "\xb0",
                                            ESC + "$B0"};
    for (int16_t code : {CODE_JIS, CODE_EUC, CODE_SJIS}) {
        for (auto& tail : tails) {
            std::string block = std::string(320 - tail.size(), '\xa4') + tail;
            std::vector<std::string> slices = rx_slices(code, std::vector<std::string>(20, block));
            EXPECT_GE(slices.size(), 20u);
            for (auto& sl : slices) EXPECT_LE(sl.size(), static_cast<size_t>(CONSOLE_TEXT_MAX));
        }
    }
}

TEST(RxBadInput, WorstCaseFitsOneWrite) {
    // A call that ends after ESC $ leaves two bytes that come out with the
    // next call's first byte: 322 bytes from a 320-byte call.
    std::string first = std::string(318, 'a') + ESC + "$";
    std::string second(320, 'b');
    for (int16_t code : {CODE_JIS, CODE_EUC}) {
        EXPECT_EQ(rx_slices(code, {first, second}), (std::vector<std::string>{std::string(318, 'a'), ESC + "$" + second}));
    }
}

TEST(RxBadInput, OverlongCallIsShownInPiecesNotPastTheBuffer) {
    std::string big(1000, 'a');
    for (int16_t code : {CODE_JIS, CODE_EUC}) {
        std::vector<std::string> slices = rx_slices(code, {big});
        EXPECT_EQ(slices, (std::vector<std::string>{big.substr(0, 320), big.substr(320, 320), big.substr(640, 320),
                                                    big.substr(960)}));
    }
}

}  // namespace
