// EUC hosts (EUC-JP): two bytes with bit 7 set are a JIS X 0208 code, 8Eh
// brings one half-width katakana byte. The JIS escape sequences are followed
// too, so JIS text inside an EUC stream is converted as well.
#include "console/screen.h"
#include "kanji/kanji_state.h"

rx_euc_record rx_euc_state;

namespace {

constexpr uint8_t SS2 = 0x8E;

// Only a call of more than 320 bytes can fill the buffer; it is then shown
// in more than one piece rather than written past its end.
inline void put(rx_euc_record& s, int16_t& n, uint8_t b) {
    if (n == RX_OUT_SIZE) {
        screen_write(s.out, n);
        n = 0;
    }
    s.out[n++] = b;
}

inline void put_pair(rx_euc_record& s, int16_t& n, uint16_t sjis) {
    if (sjis == 0) return;  // no such code: the pair is dropped
    put(s, n, static_cast<uint8_t>(sjis >> 8));
    put(s, n, static_cast<uint8_t>(sjis));
}

}  // namespace

void rx_from_euc(const uint8_t* bytes, int16_t len) {
    rx_euc_record& s = rx_euc_state;
    uint16_t state = s.state;
    int16_t n = 0;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        switch (state) {
        case RE_SINGLE:
            if (b == 0x1B) state = RE_ESC;
            else if (b == SS2) state = RE_KANA;
            else if (b >= 0x80) { s.held = b; state = RE_EUC2; }
            else put(s, n, b);
            break;
        case RE_EUC2:
            if (b == 0x1B) { put(s, n, s.held); state = RE_ESC; }
            else if (rx_is_low(b)) { put(s, n, s.held); put(s, n, b); state = RE_SINGLE; }
            else { put_pair(s, n, jis_to_sjis(static_cast<uint16_t>((s.held << 8 | b) & 0x7F7F))); state = RE_SINGLE; }
            break;
        case RE_KANA:
            put(s, n, b);
            state = RE_SINGLE;
            break;
        case RE_ESC:
            if (b == '$') state = RE_ESC_DOLLAR;
            else if (b == '(') state = RE_ESC_PAREN;
            else { put(s, n, 0x1B); put(s, n, b); state = RE_SINGLE; }
            break;
        case RE_ESC_PAREN:
            if (b != 'B' && b != 'J') { put(s, n, 0x1B); put(s, n, '('); put(s, n, b); }
            state = RE_SINGLE;
            break;
        case RE_ESC_DOLLAR:
            if (b == 0x40 || b == 'B') {
                state = RE_KANJI1;
            } else {
                put(s, n, 0x1B); put(s, n, '$'); put(s, n, b);
                state = RE_SINGLE;
            }
            break;
        case RE_KANJI1:
            if (b == 0x1B) state = RE_ESC;
            else if (rx_is_low(b)) { put(s, n, b); state = RE_SINGLE; }
            else { s.held = b; state = RE_KANJI2; }
            break;
        case RE_KANJI2:
            if (b == 0x1B) { put(s, n, s.held); state = RE_ESC; }
            else if (rx_is_low(b)) { put(s, n, s.held); put(s, n, b); state = RE_SINGLE; }
            else { put_pair(s, n, jis_to_sjis(static_cast<uint16_t>(s.held << 8 | b))); state = RE_KANJI1; }
            break;
        }
    }
    s.state = state;
    screen_write(s.out, n);
}
