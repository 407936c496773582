// The byte classes, the JIS <-> Shift_JIS rule, the byte walk and the
// converter selection.
#include <gtest/gtest.h>

#include "kanji/tx_convert.h"
#include "machine/sjis_lead.h"
#include "session/session.h"
#include "settings/settings.h"
#include "test_kanji_support.h"
#include "test_support.h"

namespace {

TEST(KanjiClass, RangesGiveTheirBits) {
    struct range { int from, to; uint8_t bits; };
    const range ranges[] = {
        {0x00, 0x3F, 0x00}, {0x40, 0x7E, 0x08}, {0x7F, 0x7F, 0x00}, {0x80, 0x80, 0x08},
        {0x81, 0x9F, 0x0C}, {0xA0, 0xA0, 0x08}, {0xA1, 0xA5, 0x0A}, {0xA6, 0xDF, 0x09},
        {0xE0, 0xFC, 0x0C}, {0xFD, 0xFF, 0x00},
    };
    int covered = 0;
    for (auto& r : ranges)
        for (int b = r.from; b <= r.to; ++b, ++covered) EXPECT_EQ(kanji_class[b], r.bits) << std::hex << b;
    EXPECT_EQ(covered, 256);
}

// The converters' lead class and the one test of the keyboard and the
// terminal agree on every byte.
TEST(KanjiClass, LeadClassIsTheMachinesLeadTest) {
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ((kanji_class[b] & KC_LEAD) != 0, sjis_lead(static_cast<uint8_t>(b))) << std::hex << b;
}

TEST(JisSjis, EdgeCodes) {
    struct row { uint16_t jis, sjis; };
    const row rows[] = {
        {0x2121, 0x8140}, {0x217E, 0x819E}, {0x2221, 0x819F}, {0x227E, 0x81FC},
        {0x215F, 0x817E}, {0x2160, 0x8180}, {0x3021, 0x889F}, {0x2422, 0x82A0},
        {0x5E7E, 0x9FFC}, {0x5F21, 0xE040}, {0x7E7E, 0xEFFC},
    };
    for (auto& r : rows) {
        EXPECT_EQ(jis_to_sjis(r.jis), r.sjis) << std::hex << r.jis;
        EXPECT_EQ(sjis_to_jis(r.sjis), r.jis) << std::hex << r.sjis;
    }
}

TEST(JisSjis, InvalidGiveZero) {
    for (uint16_t jis : {0x2020, 0x7F21, 0x2120, 0x217F, 0x0000, 0xA1A1, 0x2180})
        EXPECT_EQ(jis_to_sjis(jis), 0) << std::hex << jis;
    for (uint16_t sjis : {0x8040, 0xA040, 0xDF40, 0xF040, 0xFC40, 0x813F, 0x817F, 0x81FD, 0x8100})
        EXPECT_EQ(sjis_to_jis(sjis), 0) << std::hex << sjis;
}

TEST(JisSjis, InverseOverEveryPair) {
    int valid = 0;
    for (int j = 0; j < 0x10000; ++j) {
        uint16_t s = jis_to_sjis(static_cast<uint16_t>(j));
        if (s == 0) continue;
        ++valid;
        EXPECT_EQ(sjis_to_jis(s), j);
    }
    EXPECT_EQ(valid, 94 * 94);
    int pairs = 0;
    for (int s = 0; s < 0x10000; ++s) {
        uint16_t j = sjis_to_jis(static_cast<uint16_t>(s));
        if (j == 0) continue;
        ++pairs;
        EXPECT_EQ(jis_to_sjis(j), s);
    }
    EXPECT_EQ(pairs, 94 * 94);
}

TEST(SjisByteType, Walk) {
    struct row { std::string text; int16_t n; int16_t type; };
    const std::vector<row> rows = {
        {"a", 0, 0},
        {"\x82\xa0", 0, 1},
        {"\x82\xa0", 1, 2},
        {"\x82\x82", 1, 2},             // a lead value after a lead is its trail
        {"\x82\x82\x82", 2, 1},
        {"\x82\x30", 1, -1},            // no trail byte
        {"\x82\x30\x82", 2, 1},         // afresh after an illegal byte
        {"\xb1", 0, 0},                 // half-width katakana
        {"\xfd", 0, 0},
        {std::string("\0a", 2), 1, -1}, // 00h before n ends the walk
        {std::string("a\0", 2), 1, -1}, // 00h at n
        {"a", -1, -1},
    };
    for (auto& r : rows)
        EXPECT_EQ(sjis_byte_type(reinterpret_cast<const uint8_t*>(r.text.data()), r.n), r.type)
            << testing::PrintToString(r.text) << " n " << r.n;
}

// The pair chosen for each code, seen in what it makes of the same bytes: an
// EUC pair and a Shift_JIS kanji typed.
TEST(SelectConverters, EachCodeGivesItsConverter) {
    const std::string euc = "\xa4\xa2", typed = "\x82\xa0";
    const struct {
        int16_t code, chosen;
        std::string shown;
        std::vector<std::string> sent;
    } rows[] = {
        {CODE_NONE, CODE_SJIS, euc, {typed}},   // not chosen: Shift_JIS
        {CODE_SJIS, CODE_SJIS, euc, {typed}},
        {CODE_JIS, CODE_JIS, euc, {"\x1b$B", "$\""}},
        {CODE_EUC, CODE_EUC, typed, {euc}},
    };
    for (auto& r : rows) {
        kanji_ctx k;
        select_converters(k, r.code, r.code);
        EXPECT_EQ(k.rx_code, r.chosen);
        EXPECT_EQ(k.tx_code, r.chosen);
        recording_sink shown, sent;
        rx_convert(k, bytes_ptr(euc), len16(euc), shown);
        tx_convert(k, bytes_ptr(typed), len16(typed), sent);
        EXPECT_EQ(shown.joined(), r.shown) << r.code;
        EXPECT_EQ(sent.calls, r.sent) << r.code;
    }
    // Receive and transmit are chosen apart.
    kanji_ctx k;
    select_converters(k, CODE_EUC, CODE_JIS);
    EXPECT_EQ(k.rx_code, CODE_EUC);
    EXPECT_EQ(k.tx_code, CODE_JIS);
}

// Start-up hands the settings record's codes to the session's converters and
// leaves the record naming the codes in use.
TEST(SelectConverters, SessionTakesTheSettingsCodes) {
    fresh_program();
    settings.rx_code = CODE_NONE;
    settings.tx_code = CODE_EUC;
    select_session_converters(ctx());
    EXPECT_EQ(ctx().kanji.rx_code, CODE_SJIS);
    EXPECT_EQ(ctx().kanji.tx_code, CODE_EUC);
    EXPECT_EQ(settings.rx_code, CODE_SJIS);
    EXPECT_EQ(settings.tx_code, CODE_EUC);
}

}  // namespace
