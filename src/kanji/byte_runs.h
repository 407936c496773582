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
