// Host characters as UTF-8 where the converters need them without a
// platform to ask: EUC-JP's three-byte characters (JIS X 0212), which
// Shift_JIS lacks, and Shift_JIS pairs for a UTF-8 host. The tables come
// from the system's iconv at build time.
#include "kanji/kanji.h"
#include "kanji_unicode_tables.h"

namespace {

// One BMP code point as UTF-8; its length.
int put_utf8(unsigned cp, uint8_t out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

int jisx0212_to_utf8(uint8_t first, uint8_t second, uint8_t out[4]) {
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return 0;
    unsigned cp = jisx0212_code_points[(first - 0x21) * 94 + (second - 0x21)];
    return cp ? put_utf8(cp, out) : 0;
}

int kanji_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]) {
    int row = lead >= 0x81 && lead <= 0x9F ? lead - 0x81 : lead >= 0xE0 && lead <= 0xFC ? lead - 0xE0 + 31 : -1;
    if (row < 0 || trail < 0x40 || trail > 0xFC) return 0;
    unsigned cp = cp932_code_points[row * 189 + (trail - 0x40)];
    return cp ? put_utf8(cp, out) : 0;
}

int kana_to_utf8(uint8_t b, uint8_t out[4]) {
    if (b < 0xA1 || b > 0xDF) return 0;
    return put_utf8(0xFF61u + (b - 0xA1u), out);   // U+FF61..U+FF9F
}
