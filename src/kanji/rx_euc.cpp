// EUC hosts (EUC-JP): two bytes with bit 7 set are a JIS X 0208 code, 8Eh
// brings one half-width katakana byte, 8Fh and two bytes one JIS X 0212
// character, which is handed on as a character. The JIS escape sequences are followed
// too, so JIS text inside an EUC stream is converted as well.
#include "kanji/rx_euc_wide.h"
#include "kanji/rx_shared.h"

namespace {

constexpr uint8_t SS2 = 0x8E;
constexpr uint8_t SS3 = 0x8F;
constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// The JIS X 0212 character of the two bytes after 8Fh: the Shift_JIS text
// so far goes out first, so the order stays; a code without a character,
// or one cut short, is one U+FFFD.
void put_ss3_char(uint8_t first, uint8_t second, bool whole, uint8_t* out, int& n, const kanji_sink& sink) {
    if (n) sink.put(out, static_cast<int16_t>(n));
    n = 0;
    uint8_t utf8[4];
    int len = whole ? jisx0212_to_utf8(first & 0x7F, second & 0x7F, utf8) : 0;
    if (len) sink.put_chars(utf8, static_cast<int16_t>(len));
    else sink.put_chars(REPLACEMENT, sizeof REPLACEMENT);
}

#if defined(__SSE2__)
// Sixteen bits of a mask as sixteen bytes, FFh where the bit is set.
inline __m128i bytes_of_bits(unsigned bits) {
    const __m128i select = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    __m128i spread = _mm_set_epi64x(static_cast<int64_t>((bits >> 8 & 0xFF) * BYTES_01),
                                    static_cast<int64_t>((bits & 0xFF) * BYTES_01));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

// 64 bytes that are all plain bytes or pair bytes (A1h-FEh), the window
// starting where a character does: a run of pair bytes is pairs from its
// first byte on, so which bytes are first bytes follows from the mask
// alone, and the Shift_JIS text has the same length, each byte converted
// in place by the rule. Returns how many bytes are taken: 64, or 63 when
// the last byte is the first of a pair the next window completes; 0 when a
// run of pair bytes has an odd length (a stray byte for the state machine).
int euc_clean_window(const __m128i v[4], uint64_t high, uint8_t* out) {
    const auto [first, odd_end] = euc_firsts(high);
    if (odd_end & ~(1ull << 63)) return 0;
    const __m128i low7 = _mm_set1_epi8(0x7F);
    __m128i before = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i c = v[k];
        const __m128i j = _mm_and_si128(c, low7);
        // lead = (j1 + 1) / 2 + 70h, + 40h more from j1 5Fh on
        __m128i lead = _mm_and_si128(_mm_srli_epi16(_mm_add_epi8(j, _mm_set1_epi8(1)), 1), low7);
        lead = _mm_add_epi8(_mm_add_epi8(lead, _mm_set1_epi8(0x70)),
                            _mm_and_si128(_mm_cmpgt_epi8(j, _mm_set1_epi8(0x5E)), _mm_set1_epi8(0x40)));
        // trail from the byte before (j1) and this one (j2)
        const __m128i j1 = _mm_and_si128(_mm_or_si128(_mm_slli_si128(c, 1), _mm_srli_si128(before, 15)), low7);
        const __m128i odd_row = _mm_cmpeq_epi8(_mm_and_si128(j1, _mm_set1_epi8(1)), _mm_set1_epi8(1));
        const __m128i odd_trail = _mm_sub_epi8(_mm_add_epi8(j, _mm_set1_epi8(0x1F)), _mm_cmpgt_epi8(j, _mm_set1_epi8(0x5F)));
        const __m128i even_trail = _mm_add_epi8(j, _mm_set1_epi8(0x7E));
        const __m128i trail = _mm_or_si128(_mm_and_si128(odd_row, odd_trail), _mm_andnot_si128(odd_row, even_trail));
        const __m128i is_first = bytes_of_bits(static_cast<unsigned>(first >> (16 * k)) & 0xFFFF);
        const __m128i is_high = _mm_cmplt_epi8(c, _mm_setzero_si128());
        __m128i r = _mm_or_si128(_mm_and_si128(is_high, trail), _mm_andnot_si128(is_high, c));
        r = _mm_or_si128(_mm_and_si128(is_first, lead), _mm_andnot_si128(is_first, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), r);
        before = c;
    }
    return odd_end ? 63 : 64;
}
#endif

// In RX_ASCII (SINGLE): takes the runs of complete pairs (both bytes
// A1h-FFh) and of plain bytes (below 80h, not ESC) from bytes[i], exactly
// as the state machine would, and returns where the first byte of neither
// kind is.
//
// With SSE2, 64 bytes at a time first (below); then sixteen, else eight,
// bytes are looked at together while there are as many: their leading
// pairs or plain bytes are taken at once. The stores are made for all of
// them and only the count of bytes taken moves n on; like the state machine
// they stay within two bytes past what has been read, since n <= i + 2 and
// i + 16 (8) <= len.
int euc_runs(const uint8_t* bytes, int i, int len, uint8_t* out, int& n_out) {
    int n = n_out;   // a local count: the byte stores cannot touch it
#if defined(__SSE2__)
    // Text of both kinds, runs of plain bytes of any length between runs of
    // pairs: the classes of 64 bytes are taken into two masks at once, and
    // each step then finds the plain run and the pairs behind it from the
    // masks alone, so no step waits for a load or guesses a branch on
    // which kind comes or how long it is. A step takes up to 16 plain bytes
    // and 32 pair bytes; it starts in the first `end` bytes of the window,
    // which keeps every read within the call's bytes.
    // The stores reach up to 48 bytes past a step's start, into the
    // buffer's slack behind what a call keeps.
    const bool wide = euc_windows_on();
    while (i + 64 <= len) {
        if (wide) {
            i = euc_clean_windows(bytes, i, len, out, n);
            if (i + 64 > len) break;
        }
        __m128i v[4];
        uint64_t plain_bits = 0, high_bits = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k));
            plain_bits |= static_cast<uint64_t>(plain_ascii_bits(v[k])) << (16 * k);
            high_bits |= static_cast<uint64_t>(euc_high_bits(v[k])) << (16 * k);
        }
        if ((plain_bits | high_bits) == ~0ull) {
            int taken = euc_clean_window(v, high_bits, out + n);
            if (taken) {
                n += taken;
                i += taken;
                continue;
            }
        }
        const int end = len - i - 48 < 48 ? len - i - 48 : 48;   // reads end by base + end + 47
        const uint8_t* base = bytes + i;
        int p = 0;
        while (p < end) {
            int plain = std::countr_zero(~(plain_bits >> p));
            plain = plain < 16 ? plain : 16;
            int q = p + plain;
            int pair_bytes = std::countr_zero(~(high_bits >> q)) & ~1;
            pair_bytes = pair_bytes < 32 ? pair_bytes : 32;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + plain),
                             sjis_of_eight_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + q))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + plain + 16),
                             sjis_of_eight_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + q + 16))));
            int taken = plain + pair_bytes;
            if (!taken) break;
            n += taken;
            p += taken;
        }
        i += p;
        if (p < end) break;   // a byte of neither kind
    }
#endif
    for (;;) {
#if defined(__SSE2__)
        if (i + 16 <= len) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            __m128i* to = reinterpret_cast<__m128i*>(out + n);
            unsigned high = euc_high_bits(v);
            if (high == 0xFFFF) {
                _mm_storeu_si128(to, sjis_of_eight_pairs(v));
                n += 16;
                i += 16;
                continue;
            }
            int pair_bytes = leading_bits(high) & ~1;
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
            continue;
        }
#endif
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
        while (i < len && bytes[i] < 0x80 && bytes[i] != RX_ESC_BYTE) out[n++] = bytes[i++];
        if (i == start) break;
    }
    n_out = n;
    return i;
}

// At most len + 2 bytes come out of a block of len <= RX_IN_MAX bytes (see
// RX_OUT_SIZE), so the buffer needs no check per byte.
template <bool RUNS>
int euc_block(rx_iso_record& s, const uint8_t* bytes, int len, const kanji_sink& sink) {
    uint8_t* out = s.out;
    rx_state state = s.state;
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
            } else if (b == SS2) {
                state = RX_KANA;
            } else if (b == SS3) {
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
        case RX_ESC: state = rx_after_esc(b, out, n); break;
        case RX_ESC_PAREN: state = rx_after_esc_paren(b, out, n); break;
        case RX_ESC_DOLLAR: state = rx_after_esc_dollar(b, out, n); break;
        case RX_KANJI1: state = rx_kanji1<RUNS>(s, b, bytes, i, len, out, n); break;
        case RX_KANJI2: state = rx_second_byte(s.held, b, 0xFF, RX_KANJI1, out, n); break;
        }
    }
    s.state = state;
    return n;
}

}  // namespace

void rx_from_euc(rx_iso_record& s, const uint8_t* bytes, int16_t len, const kanji_sink& sink) {
    rx_in_blocks(s, bytes, len, sink,
                 [&sink](rx_iso_record& r, const uint8_t* b, int l) { return euc_block<true>(r, b, l, sink); });
}

void rx_from_euc_bytewise(rx_iso_record& s, const uint8_t* bytes, int16_t len, const kanji_sink& sink) {
    rx_in_blocks(s, bytes, len, sink,
                 [&sink](rx_iso_record& r, const uint8_t* b, int l) { return euc_block<false>(r, b, l, sink); });
}
