// EUC hosts (EUC-JP): two bytes with bit 7 set are a JIS X 0208 code, 8Eh
// brings one half-width katakana byte. The JIS escape sequences are followed
// too, so JIS text inside an EUC stream is converted as well.
#include "console/screen.h"
#include "kanji/byte_runs.h"
#include "kanji/jis_tables.h"
#include "kanji/kanji_state.h"

rx_euc_record rx_euc_state;

namespace {

constexpr uint8_t SS2 = 0x8E;

// In RE_SINGLE: takes the runs of complete pairs (both bytes A1h-FFh) and of
// plain bytes (below 80h, not ESC) from bytes[i], exactly as the state
// machine would, and returns where the first byte of neither kind is.
//
// Eight bytes are looked at together while there are eight: their leading
// pairs or plain bytes are taken at once. The stores are made for all eight
// and only the count of bytes taken moves n on; like the state machine they
// stay within two bytes past what has been read, since n <= i + 2 and
// i + 8 <= len.
int euc_runs(const uint8_t* bytes, int i, int len, uint8_t* out, int& n_out) {
    int n = n_out;   // a local count: the byte stores cannot touch it
    for (;;) {
        if (i + 8 <= len) {
            uint64_t w = load8(bytes + i);
            uint64_t high = euc_high_mask(w);
            uint64_t not_ff = not_byte_mask(w, 0xFF);
            // Every pair of A1h-FEh has a code; one with FFh has none. Eight
            // such bytes are the common case, taken without waiting for the
            // counts (the next load then need not wait for this one).
            if ((high & not_ff) == BYTES_80) {
                store8(out + n, sjis_of_four_pairs(w));
                n += 8;
                i += 8;
                continue;
            }
            int pairs = leading_pairs(high);
            if (pairs) {
                if (leading_bytes(not_ff) >= 2 * pairs) {
                    store8(out + n, sjis_of_four_pairs(w));
                    n += 2 * pairs;
                } else {
                    for (int k = 0; k < 2 * pairs; k += 2) put_pair(out, n, bytes[i + k], bytes[i + k + 1]);
                }
                i += 2 * pairs;
                continue;
            }
            uint64_t plain_mask = plain_ascii_mask(w);
            int plain = plain_mask == BYTES_80 ? 8 : leading_bytes(plain_mask);
            if (!plain) break;
            store8(out + n, w);
            n += plain;
            i += plain;
            continue;
        }
        int start = i;
        while (i + 2 <= len && bytes[i] >= 0xA1 && bytes[i + 1] >= 0xA1) {
            put_pair(out, n, bytes[i], bytes[i + 1]);
            i += 2;
        }
        while (i < len && bytes[i] < 0x80 && bytes[i] != 0x1B) out[n++] = bytes[i++];
        if (i == start) break;
    }
    n_out = n;
    return i;
}

// At most len + 2 bytes come out of a block of len <= RX_IN_MAX bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte.
void euc_block(const uint8_t* bytes, int16_t len) {
    rx_euc_record& s = rx_euc_state;
    uint8_t* out = s.out;
    uint16_t state = s.state;
    int n = 0;
    int i = 0;
    while (i < len) {
        if (state == RE_SINGLE) {
            i = euc_runs(bytes, i, len, out, n);
            if (i == len) break;
        }
        uint8_t b = bytes[i++];
        switch (state) {
        case RE_SINGLE:
            if (b == 0x1B) {
                state = RE_ESC;
            } else if (b == SS2) {
                state = RE_KANA;
            } else if (b < 0x80) {
                out[n++] = b;
            } else if (i < len && !rx_is_low(bytes[i])) {
                // Both bytes of the pair in this block: EUC2 and back at once.
                // A pair without a code is dropped.
                put_sjis(out, n, jis_pair_to_sjis(b & 0x7F, bytes[i++] & 0x7F));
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
                put_sjis(out, n, jis_pair_to_sjis(s.held & 0x7F, b & 0x7F));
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
                put_sjis(out, n, jis_pair_to_sjis(s.held, b));
                state = RE_KANJI1;
            }
            break;
        }
    }
    s.state = state;
    screen_write(out, static_cast<int16_t>(n));
}

}  // namespace

void rx_from_euc(const uint8_t* bytes, int16_t len) { rx_in_blocks(bytes, len, euc_block); }
