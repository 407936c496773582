// Eight bytes at a time: masks that let the receive converters take a run
// of plain text or of complete kanji pairs without going through their state
// machine byte by byte. A mask has bit 7 of each byte set where that byte
// passes; every mask is exact byte by byte (no carry crosses a byte).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "kanji/jis_tables.h"

constexpr uint64_t BYTES_01 = 0x0101010101010101ull;
constexpr uint64_t BYTES_7F = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t BYTES_80 = 0x8080808080808080ull;
constexpr uint64_t EVEN_BYTES_80 = 0x0080008000800080ull;

// The eight bytes from p, the first in the lowest bits.
inline uint64_t load8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Stores v as load8 would have read it.
inline void store8(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// The Shift_JIS bytes of the four pairs of w (as load8 gives it), each
// looked up from its 7-bit bytes, in the same order; a pair without a code
// gives 00h 00h.
inline uint64_t sjis_of_four_pairs(uint64_t w) {
    uint64_t v = 0;
    for (int k = 0; k < 4; ++k) {
        unsigned j1 = (w >> (16 * k)) & 0x7F, j2 = (w >> (16 * k + 8)) & 0x7F;
        const sjis_pair& p = jis_pairs.v[j1 << 7 | j2];
        v |= static_cast<uint64_t>(p.lead | p.trail << 8) << (16 * k);
    }
    return v;
}

// Bytes A1h-FFh: bit 7 set, and the low seven bits at least 21h (adding 5Fh
// carries into bit 7 exactly then).
inline uint64_t euc_high_mask(uint64_t w) { return w & ((w & BYTES_7F) + 0x5F * BYTES_01) & BYTES_80; }

// Bytes 21h-7Eh.
inline uint64_t jis_byte_mask(uint64_t w) {
    uint64_t low7 = w & BYTES_7F;
    return ~w & (low7 + 0x5F * BYTES_01) & ~(low7 + BYTES_01) & BYTES_80;
}

// Bytes other than v.
inline uint64_t not_byte_mask(uint64_t w, uint8_t v) {
    uint64_t x = w ^ (v * BYTES_01);
    return (((x & BYTES_7F) + BYTES_7F) | x) & BYTES_80;
}

// Bytes below 80h other than ESC.
inline uint64_t plain_ascii_mask(uint64_t w) { return ~w & not_byte_mask(w, 0x1B) & BYTES_80; }

// How many bytes from the first pass (0-8).
inline int leading_bytes(uint64_t mask) { return std::countr_zero(~mask & BYTES_80) >> 3; }

// How many pairs from the first have both bytes passing (0-4).
inline int leading_pairs(uint64_t mask) { return std::countr_zero(~(mask & mask >> 8) & EVEN_BYTES_80) >> 4; }

#if defined(__SSE2__)
#include <emmintrin.h>

// Sixteen bytes at a time where SSE2 is there (every x86-64): eight pairs
// are converted by the rule itself, which is a few adds per byte, instead of
// eight look-ups. Every pair of bytes whose low seven bits are 21h-7Eh has
// a code, so the callers only hand over such pairs (EUC's A1h-FEh, JIS's
// 21h-7Eh) and take as many of the sixteen bytes as are pairs.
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

// Bit k set where byte k of v is A1h-FEh (signed: -95 to -2).
inline unsigned euc_high_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-96)), _mm_cmplt_epi8(v, _mm_set1_epi8(-1)))));
}

// Bit k set where byte k of v is 21h-7Eh.
inline unsigned jis_byte_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)))));
}

// Bit k set where byte k of v is below 80h and not ESC.
inline unsigned plain_ascii_bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)), _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)))));
}

// How many of the sixteen bytes from the first have their bit set.
inline int leading_bits(unsigned bits) { return std::countr_zero(~bits | 0x10000u); }
#endif
