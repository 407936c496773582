// Every two-byte JIS X 0208 code through the receive converters, checked
// against glibc's iconv as an independent reference, and back through the
// transmit converters. The input is generated here; no table is copied.
#include <gtest/gtest.h>

#include "test_iconv_reference.h"
#include "test_kanji_support.h"

namespace {

// What one call shows; the converter's state carries on to the next.
std::string shown_by(kanji_ctx& k, const std::string& in) {
    recording_sink rec;
    rx_convert(k, bytes_ptr(in), len16(in), rec);
    return rec.joined();
}

TEST(KanjiReference, EveryJisX0208CodeMatchesIconv) {
    iconv_reference to_sjis("SHIFT_JIS", "EUC-JP");
    ASSERT_TRUE(to_sjis.open());
    kanji_ctx euc_host, jis_host;
    select_converters(euc_host, CODE_EUC, CODE_SJIS);
    select_converters(jis_host, CODE_JIS, CODE_SJIS);
    const std::string esc_in = "\x1b$B";
    const std::string esc_out = "\x1b(B";
    int mapped = 0, codes = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            ++codes;
            uint8_t e1 = static_cast<uint8_t>(j1 | 0x80), e2 = static_cast<uint8_t>(j2 | 0x80);
            std::string euc{static_cast<char>(e1), static_cast<char>(e2)};
            std::string jis{static_cast<char>(j1), static_cast<char>(j2)};
            std::string from_euc = shown_by(euc_host, euc);
            std::string from_jis = shown_by(jis_host, esc_in + jis + esc_out);
            EXPECT_EQ(from_euc, from_jis) << std::hex << j1 << j2;
            ASSERT_EQ(from_euc.size(), 2u) << std::hex << j1 << j2;
            std::string ref = to_sjis.convert(euc);
            if (ref.empty()) continue;
            ++mapped;
            EXPECT_EQ(from_euc, ref) << "JIS " << std::hex << j1 << j2;
        }
    }
    EXPECT_EQ(codes, 8836);
    // JIS X 0208 assigns 6879 characters; the reference must know them all.
    EXPECT_GE(mapped, 6879);
}

// EUC-JP's three-byte codes (8Fh, JIS X 0212): each one character, the one
// iconv names, handed on as UTF-8; a code iconv has no character for is
// one U+FFFD.
TEST(KanjiReference, EveryJisX0212CodeMatchesIconv) {
    const std::vector<std::string>& chars = jisx0212_by_iconv();
    ASSERT_EQ(chars.size(), 94u * 94u);
    kanji_ctx euc_host;
    select_converters(euc_host, CODE_EUC, CODE_SJIS);
    int mapped = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const std::string in = {'\x8f', static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
            std::string ref = chars[(j1 - 0x21) * 94 + (j2 - 0x21)];
            if (ref.empty()) ref = "\xef\xbf\xbd";
            else ++mapped;
            EXPECT_EQ(shown_by(euc_host, in + "a"), "{u:" + ref + "}a") << std::hex << j1 << j2;
        }
    }
    // JIS X 0212 assigns 6067 characters.
    EXPECT_GE(mapped, 6067);
}

TEST(KanjiReference, EveryCodeGoesBackThroughTheTransmitConverters) {
    kanji_ctx euc_host, jis_host;
    select_converters(euc_host, CODE_SJIS, CODE_EUC);
    select_converters(jis_host, CODE_SJIS, CODE_JIS);
    recording_sink euc_sent, jis_sent;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            uint16_t s = jis_to_sjis(static_cast<uint16_t>(j1 << 8 | j2));
            const uint8_t pair[2] = {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
            size_t before = euc_sent.calls.size();
            tx_convert(euc_host, pair, 1, euc_sent);   // the trail byte comes with the next call
            tx_convert(euc_host, pair + 1, 1, euc_sent);
            ASSERT_EQ(euc_sent.calls.size(), before + 1);
            EXPECT_EQ(euc_sent.calls.back(), std::string({static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)}));
            tx_convert(jis_host, pair, 2, jis_sent);
            EXPECT_EQ(jis_sent.calls.back(), std::string({static_cast<char>(j1), static_cast<char>(j2)}));
        }
    }
    // One shift into kanji for the whole run of pairs.
    int shifts = 0;
    for (auto& c : jis_sent.calls) shifts += c == "\x1b$B";
    EXPECT_EQ(shifts, 1);
}

}  // namespace
