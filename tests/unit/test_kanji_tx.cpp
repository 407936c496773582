// The transmit converters: what the host receives, send call by send call.
#include <gtest/gtest.h>

#include "kanji/kanji.h"
#include "session/session.h"
#include "teen/teen.h"
#include "test_support.h"

namespace {

sim_machine& connected() {
    sim_machine& m = fresh_program();
    conn = teen_open(&conn_rec);
    EXPECT_NE(conn, CONN_NONE);
    return m;
}

// Each piece in its own call; every send call as one string.
std::vector<std::string> sends(convert_fn fn, const std::vector<std::string>& pieces) {
    sim_machine& m = connected();
    for (auto& p : pieces) fn(reinterpret_cast<const uint8_t*>(p.data()), static_cast<int16_t>(p.size()));
    std::vector<std::string> out;
    for (auto& c : m.send_calls) out.push_back(bytes_of(c));
    return out;
}

struct tx_case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> sent;
};

void run_cases(convert_fn fn, const std::vector<tx_case>& cases) {
    for (auto& c : cases) EXPECT_EQ(sends(fn, c.pieces), c.sent) << c.what;
}

const std::string ESC = "\x1b";

TEST(TxJis, Table) {
    run_cases(tx_to_jis, {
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
    run_cases(tx_to_euc, {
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

TEST(TxSjis, PassThroughIsOneSend) {
    sim_machine& m = connected();
    ASSERT_EQ(tx_convert, send_data);
    std::string line = "a\x82\xa0\xb1\r\n";
    tx_convert(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int16_t>(line.size()));
    ASSERT_EQ(m.send_calls.size(), 1u);
    EXPECT_EQ(bytes_of(m.send_calls[0]), line);
}

TEST(TxJis, StateAdvancesEvenWhenTheSendFails) {
    sim_machine& m = connected();
    // Every attempt at the shift sequence is refused until ESC cancels it.
    m.script.send_limits = std::deque<int>(17, 0);
    m.type("\x1b");
    tx_to_jis(reinterpret_cast<const uint8_t*>("\x82\xa0\x82\xa2"), 4);
    EXPECT_EQ(jis_out_state, JIS_OUT_KANJI);
    ASSERT_GE(m.send_calls.size(), 2u);
    EXPECT_EQ(bytes_of(m.send_calls.back()), "$$");
}

}  // namespace
