// JIS hosts (ISO-2022-JP): "\e$B" or "\e$@" shift into JIS X 0208, "\e(B"
// or "\e(J" back out; every other escape sequence passes to the screen.
#include <cstring>

#include "console/screen.h"
#include "kanji/byte_runs.h"
#include "kanji/jis_tables.h"
#include "kanji/kanji_state.h"

rx_jis_record rx_jis_state;

namespace {

inline bool jis_byte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }

// In RJ_KANJI1: takes the run of complete pairs (both bytes 21h-7Eh) from
// bytes[i], exactly as the state machine would, and returns where it ends.
// Eight bytes are looked at together while there are eight; the stores are
// made for all four pairs and only the count of pairs taken moves n on (they
// stay within two bytes past what has been read, since n <= i + 2 and
// i + 8 <= len). Every pair of bytes 21h-7Eh has a code.
int kanji_run(const uint8_t* bytes, int i, int len, uint8_t* out, int& n_out) {
    int n = n_out;   // a local count: the byte stores cannot touch it
    while (i + 8 <= len) {
        uint64_t w = load8(bytes + i);
        uint64_t mask = jis_byte_mask(w);
        // Eight such bytes, the common case, are taken without waiting for
        // the count (the next load then need not wait for this one).
        int pairs = mask == BYTES_80 ? 4 : leading_pairs(mask);
        if (!pairs) break;
        store8(out + n, sjis_of_four_pairs(w));
        n += 2 * pairs;
        i += 2 * pairs;
    }
    if (i + 8 > len) {
        while (i + 2 <= len && jis_byte(bytes[i]) && jis_byte(bytes[i + 1])) {
            put_pair(out, n, bytes[i], bytes[i + 1]);
            i += 2;
        }
    }
    n_out = n;
    return i;
}

// In RJ_ASCII every byte up to the next ESC passes.
int ascii_run(const uint8_t* bytes, int i, int len, uint8_t* out, int& n) {
    const void* esc = std::memchr(bytes + i, 0x1B, static_cast<size_t>(len - i));
    int end = esc ? static_cast<int>(static_cast<const uint8_t*>(esc) - bytes) : len;
    std::memcpy(out + n, bytes + i, static_cast<size_t>(end - i));
    n += end - i;
    return end;
}

// At most len + 2 bytes come out of a block of len <= RX_IN_MAX bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte. The runs write no
// further than two bytes past what they have read, as the state machine.
void jis_block(const uint8_t* bytes, int16_t len) {
    rx_jis_record& s = rx_jis_state;
    uint8_t* out = s.out;
    uint16_t state = s.state;
    int n = 0;
    int i = 0;
    while (i < len) {
        if (state == RJ_ASCII) i = ascii_run(bytes, i, len, out, n);
        else if (state == RJ_KANJI1) i = kanji_run(bytes, i, len, out, n);
        if (i == len) break;
        uint8_t b = bytes[i++];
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
            } else if (i < len && !rx_is_low(bytes[i])) {
                // Both bytes of the pair in this block: KANJI2 and back at once.
                put_sjis(out, n, jis_pair_to_sjis(b, bytes[i++]));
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
                put_sjis(out, n, jis_pair_to_sjis(s.held, b));
                state = RJ_KANJI1;
            }
            break;
        }
    }
    s.state = state;
    screen_write(out, static_cast<int16_t>(n));
}

}  // namespace

void rx_from_jis(const uint8_t* bytes, int16_t len) { rx_in_blocks(bytes, len, jis_block); }
