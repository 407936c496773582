// The transmit converters: what the host receives, send call by send call.
#include <gtest/gtest.h>

#include <algorithm>

#include "session/session.h"
#include "teen/teen.h"
#include "test_kanji_support.h"
#include "test_support.h"

namespace {

sim_machine& connected() {
    sim_machine& m = fresh_program();
    ctx().conn = teen_open(&ctx().conn_rec);
    EXPECT_NE(ctx().conn, CONN_NONE);
    return m;
}

struct tx_case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> sent;
};

void run_cases(int16_t code, const std::vector<tx_case>& cases) {
    for (auto& c : cases) EXPECT_EQ(tx_sends(code, c.pieces), c.sent) << c.what;
}

const std::string ESC = "\x1b";

TEST(TxJis, Table) {
    run_cases(CODE_JIS, {
        {"character mode: a, kanji in two calls, Enter",
         {"a", "\x82", "\xa0", "\r\n"},
         {"a", ESC + "$B", "$\"", ESC + "(B", "\r", "\n"}},
        {"second kanji: no second shift", {"\x82\xa0\x82\xa2"}, {ESC + "$B", "$\"", "$$"}},
        {"half-width katakana then a", {"\xb1" "a"}, {ESC + "(J", "\xb1", ESC + "(B", "a"}},
        {"nothing announced before the first ASCII byte", {"ab"}, {"a", "b"}},
        {"no shift at the end of the data", {"\x88\x9f"}, {ESC + "$B", "0!"}},
        {"line with kanji in the middle",
         {"ab\x88\x9f\x82\xa0" "c\r\n"},
         {"a", "b", ESC + "$B", "0!", "$\"", ESC + "(B", "c", "\r", "\n"}},
        {"80h, A0h and FDh-FFh are single bytes", {"\x80\xa0\xfd\xff"}, {"\x80", "\xa0", "\xfd", "\xff"}},
        {"kana to kanji to kana", {"\xb1\x82\xa0\xb2"}, {ESC + "(J", "\xb1", ESC + "$B", "$\"", ESC + "(J", "\xb2"}},
        // A pair without a JIS code goes out as the geta mark.
        {"lead F0h-FCh", {"\xfa\x40" "a"}, {ESC + "$B", "\".", ESC + "(B", "a"}},
        {"lead then a control byte: mark, then the byte", {"\x82\r"}, {ESC + "$B", "\".", ESC + "(B", "\r"}},
        {"lead then 7Fh", {"\x82\x7f"}, {ESC + "$B", "\".", ESC + "(B", "\x7f"}},
        {"lead then a lead byte pairs with it", {"\x88\x88\x9f"}, {ESC + "$B", "/h"}},
        {"lead then kana: kana is a trail byte", {"\x82\xb1"}, {ESC + "$B", "$3"}},
        {"pending lead never sent alone", {"\x82"}, {}},
    });
}

TEST(TxEuc, Table) {
    run_cases(CODE_EUC, {
        {"kanji", {"\x82\xa0"}, {"\xa4\xa2"}},
        {"kanji in two calls", {"\x82", "\xa0"}, {"\xa4\xa2"}},
        {"half-width katakana", {"\xb1"}, {"\x8e", "\xb1"}},
        {"ASCII unchanged", {"a\r\n"}, {"a", "\r", "\n"}},
        {"line with kanji", {"x\x88\x9f" "y\r\n"}, {"x", "\xb0\xa1", "y", "\r", "\n"}},
        {"geta mark for F0h-FCh", {"\xf0\x40"}, {"\xa2\xae"}},
        {"lead then CR: mark, then CR", {"\x82\r\n"}, {"\xa2\xae", "\r", "\n"}},
        {"lead then half-width katakana as trail", {"\x82\xb1"}, {"\xa4\xb3"}},
        {"pending lead never sent alone", {"a\x82"}, {"a"}},
    });
}

// Shift_JIS (key-file strings, text files, hex entry) to a UTF-8 host;
// typed text does not come this way.
TEST(TxUtf8, Table) {
    run_cases(CODE_UTF8, {
        {"kanji", {"\x82\xa0"}, {"\u3042"}},
        {"kanji in two calls", {"\x82", "\xa0"}, {"\u3042"}},
        {"half-width katakana", {"\xb1\xdf"}, {"\uff71", "\uff9f"}},
        {"ASCII unchanged", {"a\r\n"}, {"a", "\r", "\n"}},
        {"line with kanji", {"x\x88\x9f" "y\r\n"}, {"x", "\u4e9c", "y", "\r", "\n"}},
        {"CP932's own rows: NEC, IBM", {"\x87\x40\xfa\x40"}, {"\u2460", "\u2170"}},
        {"geta mark for a pair without a character", {"\x85\x40"}, {"\u3013"}},
        {"the user area as CP932 has it", {"\xf0\x40"}, {"\ue000"}},
        {"lead then CR: mark, then CR", {"\x82\r\n"}, {"\u3013", "\r", "\n"}},
        {"bytes no Shift_JIS text has pass as they are", {"\x80\xa0\xff"}, {"\x80", "\xa0", "\xff"}},
        {"pending lead never sent alone", {"a\x82"}, {"a"}},
    });
}

TEST(TxSjis, PassThroughIsOneSend) {
    std::string line = "a\x82\xa0\xb1\r\n";
    EXPECT_EQ(tx_sends(CODE_SJIS, {line}), std::vector<std::string>{line});
    EXPECT_EQ(tx_sends(CODE_NONE, {line}), std::vector<std::string>{line});
    // A lead byte at the end is not held: the host gets what was typed.
    EXPECT_EQ(tx_sends(CODE_SJIS, {"a\x82", "\xa0"}), (std::vector<std::string>{"a\x82", "\xa0"}));

    // The session's sink is send_data: one send call for the whole line.
    sim_machine& m = connected();
    send_typed(ctx(), bytes_ptr(line), len16(line));
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(bytes_of(m.send_calls[0]), line);
}

TEST(TxJis, StateAdvancesEvenWhenTheSendFails) {
    sim_machine& m = connected();
    settings.tx_code = CODE_JIS;
    select_session_converters(ctx());
    // Every attempt at the shift sequence is refused until ESC cancels it.
    m.script.send_limits = std::deque<int>(17, 0);
    m.type("\x1b");
    send_typed(ctx(), bytes_ptr("\x82\xa0\x82\xa2"), 4);
    EXPECT_EQ(ctx().kanji.tx_jis.out_set, JIS_OUT_KANJI);
    ASSERT_GE(m.send_calls.size(), 2u);
    EXPECT_EQ(bytes_of(m.send_calls.back()), "$$");
}

// The run of typed bytes that may go out as they are: for each converter
// and each state a piece typed before may leave, as far as each byte fed
// alone would come out unchanged and in one piece, up to the stop byte.
TEST(TxAloneRun, MatchesFeedingTheBytesOneByOne) {
    const std::vector<std::string> before = {"", "a", "\x82", "\x82\xa0", "\xb1", "\x82\xa0" "a"};
    const std::vector<std::string> typed = {"abc\rdef", "ab\x82\xa0" "c", "a\xb1" "b", "\r", "xyz", ""};
    for (int16_t code : {CODE_JIS, CODE_EUC, CODE_SJIS, CODE_NONE, CODE_UTF8}) {
        for (const auto& b : before) {
            for (const auto& t : typed) {
                kanji_ctx k;
                select_converters(k, CODE_SJIS, code);
                recording_sink rec;
                tx_convert(k, bytes_ptr(b), len16(b), rec);
                int16_t run = tx_alone_run(k, bytes_ptr(t), len16(t), '\r');
                // One byte at a time, while each passes as itself.
                int16_t want = 0;
                while (want < len16(t) && t[want] != '\r') {
                    rec.calls.clear();
                    std::string one = t.substr(want, 1);
                    tx_convert(k, bytes_ptr(one), 1, rec);
                    if (rec.calls != std::vector<std::string>{one}) break;
                    ++want;
                }
                EXPECT_EQ(run, want) << "code " << code << " after " << testing::PrintToString(b)
                                     << " typed " << testing::PrintToString(t);
            }
        }
    }
}

// The end of a whole text after each piece: a lead byte still pending goes
// out as the geta mark, a JIS host is put back to ASCII, and the next text
// starts afresh.
TEST(TxEndText, EndsACutCharacterAndTheHostsSet) {
    const struct { int16_t code; std::vector<std::string> pieces; std::vector<std::string> sent; } cases[] = {
        {CODE_JIS, {"a"}, {"a"}},
        {CODE_JIS, {"\x82\xa0"}, {ESC + "$B", "$\"", ESC + "(B"}},
        {CODE_JIS, {"a\x82"}, {"a", ESC + "$B", "\".", ESC + "(B"}},
        {CODE_JIS, {"\x82\xa0\x82"}, {ESC + "$B", "$\"", "\".", ESC + "(B"}},
        {CODE_JIS, {"\xb1"}, {ESC + "(J", "\xb1", ESC + "(B"}},
        {CODE_JIS, {""}, {}},
        {CODE_EUC, {"a\x82"}, {"a", "\xa2\xae"}},
        {CODE_EUC, {"\x82\xa0"}, {"\xa4\xa2"}},
        {CODE_UTF8, {"a\x82"}, {"a", "\u3013"}},
        // A Shift_JIS host gets the file's bytes as they are.
        {CODE_SJIS, {"a\x82"}, {"a\x82"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pieces) + " code " + std::to_string(c.code));
        kanji_ctx k;
        select_converters(k, CODE_SJIS, c.code);
        recording_sink rec;
        for (auto& p : c.pieces) tx_convert(k, bytes_ptr(p), len16(p), rec);
        tx_end_text(k, rec);
        EXPECT_EQ(rec.calls, c.sent);
        size_t ended = rec.joined().size();
        // Nothing is left over for the next key.
        tx_convert(k, bytes_ptr("z"), 1, rec);
        EXPECT_EQ(rec.joined().substr(ended), "z");
    }
}

// TX_HOST_MAX holds for every two bytes after every state a converter can
// be left in, and the lead byte with a control byte after it reaches it.
TEST(TxHostMax, BoundsEveryPairAfterEveryStateAndIsReached) {
    const std::vector<std::string> before = {"", "\x82", "\x82\xa0", "\xb1", "\x82\xa0\x82"};
    for (int16_t code : {CODE_JIS, CODE_EUC, CODE_SJIS}) {
        for (const auto& b : before) {
            size_t most = 0;
            for (int x = 0; x < 256; ++x) {
                for (int y = 0; y < 256; ++y) {
                    kanji_ctx k;
                    select_converters(k, CODE_SJIS, code);
                    recording_sink rec;
                    tx_convert(k, bytes_ptr(b), len16(b), rec);
                    rec.calls.clear();
                    const uint8_t two[2] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
                    tx_convert(k, two, 2, rec);
                    size_t n = rec.joined().size();
                    most = std::max(most, n);
                    rec.calls.clear();
                    tx_end_text(k, rec);
                    EXPECT_LE(rec.joined().size(), TX_END_MAX);
                }
            }
            EXPECT_LE(most, TX_HOST_MAX(2)) << "code " << code << " after " << testing::PrintToString(b);
        }
    }
    // Three thousand lines of a lead byte alone: nine bytes for each two.
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "\x81\n";
    kanji_ctx k;
    select_converters(k, CODE_SJIS, CODE_JIS);
    recording_sink rec;
    tx_convert(k, bytes_ptr(lines), len16(lines), rec);
    EXPECT_EQ(rec.joined().size(), 9 * 3000u);
    EXPECT_LE(rec.joined().size(), TX_HOST_MAX(lines.size()));
    // A lead byte pending from before, and a byte that is no trail: nine for one.
    rec.calls.clear();
    tx_convert(k, bytes_ptr("\x81"), 1, rec);
    tx_convert(k, bytes_ptr("\n"), 1, rec);
    EXPECT_EQ(rec.joined().size(), TX_HOST_MAX(1));
}

}  // namespace
