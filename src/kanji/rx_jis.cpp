// JIS hosts (ISO-2022-JP): "\e$B" or "\e$@" shift into JIS X 0208, "\e(B"
// or "\e(J" back out; every other escape sequence passes to the screen.
#include "console/screen.h"
#include "kanji/jis_tables.h"
#include "kanji/kanji_state.h"

rx_jis_record rx_jis_state;

namespace {

// At most len + 2 bytes come out of a block of len <= RX_IN_MAX bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte.
void jis_block(const uint8_t* bytes, int16_t len) {
    rx_jis_record& s = rx_jis_state;
    uint8_t* out = s.out;
    uint16_t state = s.state;
    int16_t n = 0;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        switch (state) {
        case RJ_ASCII:
            if (b == 0x1B) state = RJ_ESC;
            else out[n++] = b;
            break;
        case RJ_ESC:
            if (b == '$') state = RJ_ESC_DOLLAR;
            else if (b == '(') state = RJ_ESC_PAREN;
            else { out[n++] = 0x1B; out[n++] = b; state = RJ_ASCII; }
            break;
        case RJ_ESC_PAREN:
            if (b != 'B' && b != 'J') { out[n++] = 0x1B; out[n++] = '('; out[n++] = b; }
            state = RJ_ASCII;
            break;
        case RJ_ESC_DOLLAR:
            if (b == 0x40 || b == 'B') {
                state = RJ_KANJI1;
            } else {
                out[n++] = 0x1B; out[n++] = '$'; out[n++] = b;
                state = RJ_ASCII;
            }
            break;
        case RJ_KANJI1:
            if (b == 0x1B) {
                state = RJ_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = b;
                state = RJ_ASCII;
            } else if (i + 1 < len && !rx_is_low(bytes[i + 1])) {
                // Both bytes of the pair in this block: KANJI2 and back at once.
                uint16_t sjis = jis_pair_to_sjis(b, bytes[++i]);
                if (sjis) { out[n++] = static_cast<uint8_t>(sjis >> 8); out[n++] = static_cast<uint8_t>(sjis); }
            } else {
                s.held = b;
                state = RJ_KANJI2;
            }
            break;
        case RJ_KANJI2:
            if (b == 0x1B) {
                out[n++] = s.held;
                state = RJ_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = s.held; out[n++] = b;
                state = RJ_ASCII;
            } else {
                // A pair without a code is dropped.
                uint16_t sjis = jis_pair_to_sjis(s.held, b);
                if (sjis) { out[n++] = static_cast<uint8_t>(sjis >> 8); out[n++] = static_cast<uint8_t>(sjis); }
                state = RJ_KANJI1;
            }
            break;
        }
    }
    s.state = state;
    screen_write(out, n);
}

}  // namespace

void rx_from_jis(const uint8_t* bytes, int16_t len) { rx_in_blocks(bytes, len, jis_block); }
