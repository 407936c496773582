// Runs of bytes taken together: eight bytes in a word, and sixteen at a
// time where SSE2 is there (every x86-64), so that the EUC machine takes a
// run of plain text or of complete pairs without going through its switch
// byte by byte. Each mask of sixteen bytes has bit k set where byte k
// passes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr uint64_t BYTES_80 = 0x8080808080808080ull;

// The eight bytes from p in little-endian order, the first in the lowest
// bits, on every machine.
inline uint64_t load8_le(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Whether the EUC machine takes its sixteen-byte steps: on where SSE2 is
// there; the tests turn it off to run the steps a processor without SSE2
// takes (a pair or a byte at a time) on this one too.
bool euc_sixteen_on();
void euc_sixteen_turn(bool on);

#if defined(__SSE2__)
#include <emmintrin.h>

// Eight pairs are converted by the rule itself, which is a few adds per
// byte, instead of eight look-ups. Every pair of bytes whose low seven bits
// are 21h-7Eh has a code, so the caller only hands over such pairs (EUC's
// A1h-FEh) and takes as many of the sixteen bytes as are pairs.
inline __m128i sjis_of_eight_pairs(__m128i w) {
    const __m128i low7 = _mm_set1_epi16(0x7F);
    __m128i j1 = _mm_and_si128(w, low7);
    __m128i j2 = _mm_and_si128(_mm_srli_epi16(w, 8), low7);
    // lead = (j1 + 1) / 2 + 70h, or + B0h from row 63 (j1 5Fh) on
    __m128i lead = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(j1, _mm_set1_epi16(1)), 1), _mm_set1_epi16(0x70));
    lead = _mm_add_epi16(lead, _mm_and_si128(_mm_cmpgt_epi16(j1, _mm_set1_epi16(0x5E)), _mm_set1_epi16(0x40)));
    // trail: odd row j2 + 1Fh, one more from 60h on; even row j2 + 7Eh
    __m128i odd_trail = _mm_sub_epi16(_mm_add_epi16(j2, _mm_set1_epi16(0x1F)), _mm_cmpgt_epi16(j2, _mm_set1_epi16(0x5F)));
    __m128i even_trail = _mm_add_epi16(j2, _mm_set1_epi16(0x7E));
    __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(j1, _mm_set1_epi16(1)), _mm_set1_epi16(1));
    __m128i trail = _mm_or_si128(_mm_and_si128(odd, odd_trail), _mm_andnot_si128(odd, even_trail));
    return _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
}

// Bytes A1h-FEh (signed: -95 to -2).
inline unsigned euc_high_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-96)), _mm_cmplt_epi8(v, _mm_set1_epi8(-1)))));
}

// Bytes below 80h other than ESC.
inline unsigned plain_ascii_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)), _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)))));
}

// How many of the sixteen bytes from the first have their bit set.
inline int leading_bits(unsigned bits) { return std::countr_zero(~bits | 0x10000u); }
#endif
