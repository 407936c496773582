#include "kanji/rx_euc_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

bool euc_windows_usable() {
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }();
    return usable;
}

namespace {
bool windows_on = euc_windows_usable();
}

bool euc_windows_on() { return windows_on; }

void euc_windows_turn(bool on) { windows_on = on && euc_windows_usable(); }

// The same rule as the SSE2 steps, one 64-byte vector at a time with the
// masks in mask registers: lead = (j1 + 1) / 2 + 70h, + 40h more from j1
// 5Fh on; trail = j2 + 1Fh (+ 1 from 60h on) after an odd j1, else j2 + 7Eh.
//
// Every window is 64 bytes, so that no window waits for the one before to
// know where it starts: a window that ends on a pair's first byte hands on
// carry, and the next one takes its first byte as that pair's second.
__attribute__((target("avx512f,avx512bw"))) int euc_clean_windows(const uint8_t* bytes, int i, int len, uint8_t* out,
                                                                   int& n_out) {
    int n = n_out;
    const __m512i low7 = _mm512_set1_epi8(0x7F);
    uint64_t carry = 0;   // 1: byte 0 is the second byte of the pair before
    while (i + 64 <= len) {
        const uint8_t* p = bytes + i;
        const __m512i c = _mm512_loadu_si512(p);
        const uint64_t plain = _mm512_cmplt_epu8_mask(c, _mm512_set1_epi8(static_cast<char>(0x80))) &
                               _mm512_cmpneq_epi8_mask(c, _mm512_set1_epi8(0x1B));
        const uint64_t high = _mm512_cmpge_epu8_mask(c, _mm512_set1_epi8(static_cast<char>(0xA1))) &
                              _mm512_cmple_epu8_mask(c, _mm512_set1_epi8(static_cast<char>(0xFE)));
        if ((plain | high) != ~0ull || (carry & ~high)) break;
        const euc_window_firsts f = euc_firsts(high & ~carry);
        if (f.odd_end & ~(1ull << 63)) break;
        // The byte before each byte: byte 0 has one only after a carry (the
        // pair's first byte, in bytes); else a character starts there, and
        // the byte before it, which may lie before bytes, is not read.
        const __m512i before = _mm512_maskz_loadu_epi8(~1ull | carry, p - 1);
        const __m512i j = _mm512_and_si512(c, low7);
        __m512i lead = _mm512_and_si512(_mm512_srli_epi16(_mm512_add_epi8(j, _mm512_set1_epi8(1)), 1), low7);
        lead = _mm512_add_epi8(lead, _mm512_set1_epi8(0x70));
        lead = _mm512_mask_add_epi8(lead, _mm512_cmpgt_epu8_mask(j, _mm512_set1_epi8(0x5E)), lead,
                                    _mm512_set1_epi8(0x40));
        const __mmask64 odd_row = _mm512_test_epi8_mask(before, _mm512_set1_epi8(1));
        __m512i odd_trail = _mm512_add_epi8(j, _mm512_set1_epi8(0x1F));
        odd_trail = _mm512_mask_add_epi8(odd_trail, _mm512_cmpgt_epu8_mask(j, _mm512_set1_epi8(0x5F)), odd_trail,
                                         _mm512_set1_epi8(1));
        const __m512i even_trail = _mm512_add_epi8(j, _mm512_set1_epi8(0x7E));
        __m512i r = _mm512_mask_blend_epi8(odd_row, even_trail, odd_trail);
        r = _mm512_mask_blend_epi8(high, c, r);
        r = _mm512_mask_blend_epi8(f.first, r, lead);
        _mm512_storeu_si512(out + n, r);
        n += 64;
        i += 64;
        carry = f.odd_end >> 63;
    }
    // A pair begun by the last window's byte 63 and not completed is left
    // to the state machine, from its first byte.
    n -= static_cast<int>(carry);
    i -= static_cast<int>(carry);
    n_out = n;
    return i;
}

#else

bool euc_windows_usable() { return false; }

bool euc_windows_on() { return false; }

void euc_windows_turn(bool) {}

int euc_clean_windows(const uint8_t*, int i, int, uint8_t*, int&) { return i; }

#endif
