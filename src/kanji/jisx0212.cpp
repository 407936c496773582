// EUC-JP's three-byte characters (JIS X 0212) as UTF-8: Shift_JIS has no
// form for most of them, so they reach the screen as characters.
#include "kanji/kanji.h"
#include "kanji_jisx0212.h"

int jisx0212_to_utf8(uint8_t first, uint8_t second, uint8_t out[4]) {
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return 0;
    unsigned cp = jisx0212_code_points[(first - 0x21) * 94 + (second - 0x21)];
    if (cp == 0) return 0;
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
