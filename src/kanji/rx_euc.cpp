// EUC hosts (EUC-JP): two bytes with bit 7 set are a JIS X 0208 code, 8Eh
// brings one half-width katakana byte. The JIS escape sequences are followed
// too, so JIS text inside an EUC stream is converted as well.
#include "console/screen.h"
#include "kanji/jis_tables.h"
#include "kanji/kanji_state.h"

rx_euc_record rx_euc_state;

namespace {

constexpr uint8_t SS2 = 0x8E;

// At most len + 2 bytes come out of a block of len <= RX_IN_MAX bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte.
void euc_block(const uint8_t* bytes, int16_t len) {
    rx_euc_record& s = rx_euc_state;
    uint8_t* out = s.out;
    uint16_t state = s.state;
    int16_t n = 0;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        switch (state) {
        case RE_SINGLE:
            if (b == 0x1B) {
                state = RE_ESC;
            } else if (b == SS2) {
                state = RE_KANA;
            } else if (b < 0x80) {
                out[n++] = b;
            } else if (i + 1 < len && !rx_is_low(bytes[i + 1])) {
                // Both bytes of the pair in this block: EUC2 and back at once.
                // A pair without a code is dropped.
                uint16_t sjis = jis_pair_to_sjis(b & 0x7F, bytes[++i] & 0x7F);
                if (sjis) { out[n++] = static_cast<uint8_t>(sjis >> 8); out[n++] = static_cast<uint8_t>(sjis); }
            } else {
                s.held = b;
                state = RE_EUC2;
            }
            break;
        case RE_EUC2:
            if (b == 0x1B) {
                out[n++] = s.held;
                state = RE_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = s.held; out[n++] = b;
                state = RE_SINGLE;
            } else {
                uint16_t sjis = jis_pair_to_sjis(s.held & 0x7F, b & 0x7F);
                if (sjis) { out[n++] = static_cast<uint8_t>(sjis >> 8); out[n++] = static_cast<uint8_t>(sjis); }
                state = RE_SINGLE;
            }
            break;
        case RE_KANA:
            out[n++] = b;   // 8Eh itself is never shown
            state = RE_SINGLE;
            break;
        case RE_ESC:
            if (b == '$') state = RE_ESC_DOLLAR;
            else if (b == '(') state = RE_ESC_PAREN;
            else { out[n++] = 0x1B; out[n++] = b; state = RE_SINGLE; }
            break;
        case RE_ESC_PAREN:
            if (b != 'B' && b != 'J') { out[n++] = 0x1B; out[n++] = '('; out[n++] = b; }
            state = RE_SINGLE;
            break;
        case RE_ESC_DOLLAR:
            if (b == 0x40 || b == 'B') {
                state = RE_KANJI1;
            } else {
                out[n++] = 0x1B; out[n++] = '$'; out[n++] = b;
                state = RE_SINGLE;
            }
            break;
        case RE_KANJI1:
            if (b == 0x1B) {
                state = RE_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = b;
                state = RE_SINGLE;
            } else {
                s.held = b;
                state = RE_KANJI2;
            }
            break;
        case RE_KANJI2:
            if (b == 0x1B) {
                out[n++] = s.held;
                state = RE_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = s.held; out[n++] = b;
                state = RE_SINGLE;
            } else {
                uint16_t sjis = jis_pair_to_sjis(s.held, b);
                if (sjis) { out[n++] = static_cast<uint8_t>(sjis >> 8); out[n++] = static_cast<uint8_t>(sjis); }
                state = RE_KANJI1;
            }
            break;
        }
    }
    s.state = state;
    screen_write(out, n);
}

}  // namespace

void rx_from_euc(const uint8_t* bytes, int16_t len) { rx_in_blocks(bytes, len, euc_block); }
