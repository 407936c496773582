// The JIS X 0208 <-> Shift_JIS rule as tables (filled in jis_sjis.cpp), and
// the look-ups the converters use.
#pragma once

#include <cstdint>

#include "kanji/kanji.h"

template <typename T>
struct jis_table {
    T v[256];
};

extern const jis_table<uint8_t> jis_lead;        // first JIS byte -> lead byte, 0: none
extern const jis_table<uint8_t> jis_trail_odd;   // second JIS byte of an odd row -> trail byte
extern const jis_table<uint8_t> jis_trail_even;  // ... of an even row
extern const jis_table<uint8_t> sjis_row;        // lead byte -> first JIS byte of its odd row
extern const jis_table<uint16_t> sjis_cell;      // trail byte -> 100h for the even row | second byte

// The same rule once more as one look-up from the two 7-bit bytes of a pair
// straight to the Shift_JIS bytes in the order they are written; lead 0: no
// code. The receive converters' runs of pairs use it.
struct sjis_pair {
    uint8_t lead;
    uint8_t trail;
};
struct jis_pair_table {
    sjis_pair v[128 * 128];
};
extern const jis_pair_table jis_pairs;

inline const sjis_pair& jis_pair_lookup(uint8_t j1, uint8_t j2) {
    return jis_pairs.v[(j1 & 0x7F) << 7 | (j2 & 0x7F)];
}

// The run loops' store: both bytes are written whatever the code (the
// output buffer has the room), only a pair with a code moves n on.
inline void put_pair(uint8_t* out, int& n, uint8_t j1, uint8_t j2) {
    static_assert(sizeof(sjis_pair) <= RX_STORE_SLACK);
    const sjis_pair& p = jis_pair_lookup(j1, j2);
    out[n] = p.lead;
    out[n + 1] = p.trail;
    n += p.lead ? 2 : 0;
}

inline uint16_t jis_pair_to_sjis(uint8_t j1, uint8_t j2) {
    unsigned s1 = jis_lead.v[j1];
    unsigned s2 = (j1 & 1) ? jis_trail_odd.v[j2] : jis_trail_even.v[j2];
    if (s1 == 0 || s2 == 0) return 0;
    return static_cast<uint16_t>(s1 << 8 | s2);
}

// The state machines' store of a converted pair; a pair without a code
// (0) is dropped.
inline void put_sjis(uint8_t* out, int& n, uint16_t sjis) {
    if (!sjis) return;
    out[n++] = static_cast<uint8_t>(sjis >> 8);
    out[n++] = static_cast<uint8_t>(sjis);
}

inline uint16_t sjis_pair_to_jis(uint8_t s1, uint8_t s2) {
    unsigned row = sjis_row.v[s1];
    unsigned cell = sjis_cell.v[s2];
    if (row == 0 || cell == 0) return 0;
    return static_cast<uint16_t>((row + (cell >> 8)) << 8 | (cell & 0xFF));
}
