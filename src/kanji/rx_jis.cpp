// JIS hosts (ISO-2022-JP): "\e$B" or "\e$@" shift into JIS X 0208, "\e(B"
// or "\e(J" back out; every other escape sequence passes to the screen.
#include "console/screen.h"
#include "kanji/kanji_state.h"

rx_jis_record rx_jis_state;

namespace {

// Only a call of more than 320 bytes can fill the buffer; it is then shown
// in more than one piece rather than written past its end.
inline void put(rx_jis_record& s, int16_t& n, uint8_t b) {
    if (n == RX_OUT_SIZE) {
        screen_write(s.out, n);
        n = 0;
    }
    s.out[n++] = b;
}

inline void put_pair(rx_jis_record& s, int16_t& n, uint16_t sjis) {
    if (sjis == 0) return;  // no such code: the pair is dropped
    put(s, n, static_cast<uint8_t>(sjis >> 8));
    put(s, n, static_cast<uint8_t>(sjis));
}

}  // namespace

void rx_from_jis(const uint8_t* bytes, int16_t len) {
    rx_jis_record& s = rx_jis_state;
    uint16_t state = s.state;
    int16_t n = 0;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        switch (state) {
        case RJ_ASCII:
            if (b == 0x1B) state = RJ_ESC;
            else put(s, n, b);
            break;
        case RJ_ESC:
            if (b == '$') state = RJ_ESC_DOLLAR;
            else if (b == '(') state = RJ_ESC_PAREN;
            else { put(s, n, 0x1B); put(s, n, b); state = RJ_ASCII; }
            break;
        case RJ_ESC_PAREN:
            if (b != 'B' && b != 'J') { put(s, n, 0x1B); put(s, n, '('); put(s, n, b); }
            state = RJ_ASCII;
            break;
        case RJ_ESC_DOLLAR:
            if (b == 0x40 || b == 'B') {
                state = RJ_KANJI1;
            } else {
                put(s, n, 0x1B); put(s, n, '$'); put(s, n, b);
                state = RJ_ASCII;
            }
            break;
        case RJ_KANJI1:
            if (b == 0x1B) state = RJ_ESC;
            else if (rx_is_low(b)) { put(s, n, b); state = RJ_ASCII; }
            else { s.held = b; state = RJ_KANJI2; }
            break;
        case RJ_KANJI2:
            if (b == 0x1B) { put(s, n, s.held); state = RJ_ESC; }
            else if (rx_is_low(b)) { put(s, n, s.held); put(s, n, b); state = RJ_ASCII; }
            else { put_pair(s, n, jis_to_sjis(static_cast<uint16_t>(s.held << 8 | b))); state = RJ_KANJI1; }
            break;
        }
    }
    s.state = state;
    screen_write(s.out, n);
}
