// EUC hosts (EUC-JP): two bytes with bit 7 set are a JIS X 0208 code, 8Eh
// brings one half-width katakana byte, 8Fh and two bytes one JIS X 0212
// character, which is handed on as a character. The JIS escape sequences are followed
// too, so JIS text inside an EUC stream is converted as well.
#include "kanji/byte_runs.h"
#include "kanji/rx_shared.h"

namespace {

constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD
bool sixteen_on = true;   // the tests' switch (byte_runs.h)

// The JIS X 0212 character of the two bytes after 8Fh: the Shift_JIS text
// so far goes out first, so the order stays; a code without a character,
// or one cut short, is one U+FFFD.
void put_ss3_char(uint8_t first, uint8_t second, bool whole, uint8_t* out, int& n, rx_sink& sink) {
    if (n) sink.show_sjis(out, static_cast<int16_t>(n));
    n = 0;
    uint8_t utf8[4];
    int len = whole ? jisx0212_to_utf8(first & 0x7F, second & 0x7F, utf8) : 0;
    if (len) sink.show_chars(utf8, static_cast<int16_t>(len));
    else sink.show_chars(REPLACEMENT, sizeof REPLACEMENT);
}

}  // namespace

#if defined(__SSE2__)
bool euc_sixteen_on() { return sixteen_on; }
#else
bool euc_sixteen_on() { return false; }
#endif

void euc_sixteen_turn(bool on) { sixteen_on = on; }

namespace {

// In RX_ASCII (SINGLE): takes the runs of complete pairs (both bytes
// A1h-FFh) and of plain bytes (below 80h, not ESC) from bytes[i], exactly
// as the state machine would, and returns where the first byte of neither
// kind is. With SSE2, sixteen bytes are looked at together while there are
// as many (euc_sixteen_on); the rest a byte or a pair at a time.
int euc_runs(const uint8_t* bytes, int i, int len, uint8_t* out, int& n_out) {
    int n = n_out;   // a local count: the byte stores cannot touch it
    const bool sixteen = euc_sixteen_on();
    for (;;) {
        const int start = i;
#if defined(__SSE2__)
        // The stores are made for all sixteen bytes and only the count of
        // bytes taken moves n on.
        while (sixteen && i + 16 <= len) {
            static_assert(sizeof(__m128i) <= RX_STORE_SLACK);
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            __m128i* to = reinterpret_cast<__m128i*>(out + n);
            unsigned high = euc_high_bits(v);
            // Sixteen pair bytes, the common case, are taken without
            // waiting for the count.
            int pair_bytes = high == 0xFFFF ? 16 : leading_bits(high) & ~1;
            if (pair_bytes) {
                _mm_storeu_si128(to, sjis_of_eight_pairs(v));
                n += pair_bytes;
                i += pair_bytes;
                continue;
            }
            int plain = leading_bits(plain_ascii_bits(v));
            if (!plain) break;
            _mm_storeu_si128(to, v);
            n += plain;
            i += plain;
        }
#else
        (void)sixteen;
#endif
        while (i + 2 <= len && bytes[i] >= 0xA1 && bytes[i + 1] >= 0xA1) {
            put_pair(out, n, bytes[i], bytes[i + 1]);
            i += 2;
        }
        while (i < len && bytes[i] < 0x80 && bytes[i] != RX_ESC_BYTE) out[n++] = bytes[i++];
        if (i == start) break;
    }
    n_out = n;
    return i;
}

// At most len + 2 bytes come out of a block of len <= RX_BLOCK bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte.
template <bool RUNS>
int euc_block(rx_euc_record& s, const uint8_t* bytes, int len, rx_sink& sink) {
    using S = euc_rx_state;
    using enum euc_rx_state;
    uint8_t* out = s.out;
    S state = s.state;
    int n = 0;
    int i = 0;
    while (i < len) {
        if constexpr (RUNS) {
            if (state == RX_ASCII) i = euc_runs(bytes, i, len, out, n);
            else if (state == RX_KANJI1) i = rx_kanji_run(bytes, i, len, out, n);
            if (i == len) break;
        }
        uint8_t b = bytes[i++];
        switch (state) {
        case RX_ASCII:
            if (b == RX_ESC_BYTE) {
                state = RX_ESC;
            } else if (b == EUC_SS2) {
                state = RX_KANA;
            } else if (b == EUC_SS3) {
                state = RX_SS3;
            } else if (b < 0x80) {
                out[n++] = b;
            } else if (RUNS && i < len && !rx_is_low(bytes[i])) {
                // Both bytes of the pair in this block: EUC2 and back at once.
                put_sjis(out, n, jis_pair_to_sjis(b & 0x7F, bytes[i++] & 0x7F));
            } else {
                s.held = b;
                state = RX_EUC2;
            }
            break;
        case RX_EUC2:
            state = rx_second_byte(s.held, b, 0x7F, RX_ASCII, out, n);
            break;
        case RX_KANA:
            out[n++] = b;   // 8Eh itself is never shown
            state = RX_ASCII;
            break;
        case RX_SS3:
            // 8Fh itself is never shown; a byte that cannot begin the
            // character is taken as SINGLE would take it.
            if (b == RX_ESC_BYTE) {
                state = RX_ESC;
            } else if (rx_is_low(b)) {
                out[n++] = b;
                state = RX_ASCII;
            } else {
                s.held = b;
                state = RX_SS3_2;
            }
            break;
        case RX_SS3_2: {
            bool whole = !rx_is_low(b) && b != RX_ESC_BYTE;
            put_ss3_char(s.held, b, whole, out, n, sink);
            if (whole) state = RX_ASCII;
            else if (b == RX_ESC_BYTE) state = RX_ESC;
            else {
                out[n++] = b;
                state = RX_ASCII;
            }
            break;
        }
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

void rx_from_euc(rx_euc_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    rx_in_blocks(s, bytes, len, sink,
                 [&sink](rx_euc_record& r, const uint8_t* b, int l) { return euc_block<true>(r, b, l, sink); });
}

void rx_from_euc_bytewise(rx_euc_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    rx_in_blocks(s, bytes, len, sink,
                 [&sink](rx_euc_record& r, const uint8_t* b, int l) { return euc_block<false>(r, b, l, sink); });
}
