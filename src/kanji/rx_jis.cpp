// JIS hosts (ISO-2022-JP): "\e$B" or "\e$@" shift into JIS X 0208, "\e(B"
// or "\e(J" back out; every other escape sequence passes to the screen.
#include <cstring>

#include "kanji/rx_shared.h"

namespace {

// In RX_ASCII every byte up to the next ESC passes.
int ascii_run(const uint8_t* bytes, int i, int len, uint8_t* out, int& n) {
    const void* esc = std::memchr(bytes + i, RX_ESC_BYTE, static_cast<size_t>(len - i));
    int end = esc ? static_cast<int>(static_cast<const uint8_t*>(esc) - bytes) : len;
    std::memcpy(out + n, bytes + i, static_cast<size_t>(end - i));
    n += end - i;
    return end;
}

// At most len + 2 bytes come out of a block of len <= RX_BLOCK bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte. The runs write no
// further than two bytes past what they have read, as the state machine.
template <bool RUNS>
int jis_block(rx_jis_record& s, const uint8_t* bytes, int len) {
    using S = jis_rx_state;
    using enum jis_rx_state;
    uint8_t* out = s.out;
    S state = s.state;
    int n = 0;
    int i = 0;
    while (i < len) {
        if constexpr (RUNS) {
            if (state == RX_ASCII) i = ascii_run(bytes, i, len, out, n);
            else if (state == RX_KANJI1) i = rx_kanji_run(bytes, i, len, out, n);
            if (i == len) break;
        }
        uint8_t b = bytes[i++];
        switch (state) {
        case RX_ASCII:
            if (b == RX_ESC_BYTE) state = RX_ESC;
            else out[n++] = b;
            break;
        case RX_ESC: state = rx_after_esc<S>(b, out, n); break;
        case RX_ESC_PAREN: state = rx_after_esc_paren<S>(b, out, n); break;
        case RX_ESC_DOLLAR: state = rx_after_esc_dollar<S>(b, out, n); break;
        case RX_KANJI1: state = rx_kanji1<RUNS>(s, b, bytes, i, len, out, n); break;
        case RX_KANJI2: state = rx_second_byte(s.held, b, 0xFF, RX_KANJI1, out, n); break;
        }
    }
    s.state = state;
    return n;
}

}  // namespace

void rx_from_jis(rx_jis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    rx_in_blocks(s, bytes, len, sink, jis_block<true>);
}

void rx_from_jis_bytewise(rx_jis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    rx_in_blocks(s, bytes, len, sink, jis_block<false>);
}
