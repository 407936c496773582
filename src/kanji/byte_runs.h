// Eight bytes at a time: tests that let the receive converters take a run
// of plain text or of complete kanji pairs without going through their state
// machine byte by byte. Each test is exact for all eight bytes.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint64_t BYTES_01 = 0x0101010101010101ull;
constexpr uint64_t BYTES_80 = 0x8080808080808080ull;

inline uint64_t load8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Some byte of w is 00h.
inline bool has_zero_byte(uint64_t w) { return ((w - BYTES_01) & ~w & BYTES_80) != 0; }

// Every byte is A1h-FFh: bit 7 set, and the low seven bits at least 21h
// (adding 5Fh carries into bit 7 exactly then, never into the next byte).
inline bool all_euc_high(uint64_t w) {
    return (w & ((w & ~BYTES_80) + 0x5F * BYTES_01) & BYTES_80) == BYTES_80;
}

// Every byte is A1h-FEh: the EUC form of a pair of JIS bytes, all of which
// have a code.
inline bool all_euc_codes(uint64_t w) { return all_euc_high(w) && !has_zero_byte(~w); }

// Every byte is 21h-7Eh.
inline bool all_jis_bytes(uint64_t w) {
    if (w & BYTES_80) return false;
    uint64_t at_least_21 = w + 0x5F * BYTES_01;   // bit 7: byte >= 21h
    uint64_t at_least_7f = w + 0x01 * BYTES_01;   // bit 7: byte >= 7Fh
    return (at_least_21 & ~at_least_7f & BYTES_80) == BYTES_80;
}

// Every byte is below 80h and none is ESC.
inline bool all_plain_ascii(uint64_t w) {
    return (w & BYTES_80) == 0 && !has_zero_byte(w ^ (0x1B * BYTES_01));
}
