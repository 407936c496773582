// JIS X 0208 and Shift_JIS are the same 94 x 94 table laid out differently.
//
// A JIS code is two bytes j1 j2 in 21h-7Eh: row r = j1 - 20h, cell
// c = j2 - 20h, both 1..94. Shift_JIS packs two rows into one lead byte and
// spreads their 2 x 94 cells over the 188 trail bytes 40h-7Eh, 80h-FCh
// (7Fh is skipped):
//
//   lead  s1 = (r + 1) / 2 + 80h          for rows 1..62  (81h-9Fh)
//           = (r + 1) / 2 + 80h + 40h    for rows 63..94 (E0h-EFh; A0h-DFh
//                                          are single-byte katakana)
//         With r = j1 - 20h: s1 = (j1 + 1) / 2 + 70h, or + B0h for j1 >= 5Fh.
//   trail, odd row  (j1 odd):  s2 = c + 3Fh = j2 + 1Fh, one more from 80h on
//                               (j2 >= 60h), so cells 1..63 -> 40h-7Eh and
//                               64..94 -> 80h-9Eh;
//          even row (j1 even): s2 = c + 9Eh = j2 + 7Eh  (9Fh-FCh).
//
// The inverse follows: a trail byte from 9Fh on means the even row of the
// pair, below it the odd row.
//
// The rule is applied once, at compile time, to fill the tables of
// jis_tables.h; the converters then need one look-up per byte, or one per
// pair.
#include "kanji/jis_tables.h"

namespace {

constexpr bool jis_byte(unsigned b) { return b >= 0x21 && b <= 0x7E; }

constexpr uint8_t lead_of(unsigned j1) {
    if (!jis_byte(j1)) return 0;
    return static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
}

constexpr uint8_t trail_of(unsigned odd_row, unsigned j2) {
    if (!jis_byte(j2)) return 0;
    if (odd_row) return static_cast<uint8_t>(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
    return static_cast<uint8_t>(j2 + 0x7E);
}

// The odd row of a lead byte's pair of rows, as the first JIS byte.
constexpr uint8_t row_of(unsigned s1) {
    if (s1 >= 0x81 && s1 <= 0x9F) return static_cast<uint8_t>(((s1 - 0x70) << 1) - 1);
    if (s1 >= 0xE0 && s1 <= 0xEF) return static_cast<uint8_t>(((s1 - 0xB0) << 1) - 1);
    return 0;
}

constexpr uint16_t cell_of(unsigned s2) {
    if (s2 < 0x40 || s2 > 0xFC || s2 == 0x7F) return 0;
    if (s2 >= 0x9F) return static_cast<uint16_t>(0x100 | (s2 - 0x7E));
    return static_cast<uint16_t>(s2 - (s2 < 0x7F ? 0x1F : 0x20));
}

template <typename T, typename F>
constexpr jis_table<T> fill(F f) {
    jis_table<T> t{};
    for (unsigned b = 0; b < 256; ++b) t.v[b] = f(b);
    return t;
}

constexpr jis_pair_table fill_pairs() {
    jis_pair_table t{};
    for (unsigned j1 = 0; j1 < 128; ++j1) {
        for (unsigned j2 = 0; j2 < 128; ++j2) {
            uint8_t s1 = lead_of(j1);
            uint8_t s2 = trail_of(j1 & 1, j2);
            if (s1 && s2) t.v[j1 << 7 | j2] = sjis_pair{s1, s2};
        }
    }
    return t;
}

}  // namespace

constexpr jis_pair_table jis_pairs = fill_pairs();

constexpr jis_table<uint8_t> jis_lead = fill<uint8_t>(lead_of);
constexpr jis_table<uint8_t> jis_trail_odd = fill<uint8_t>([](unsigned b) { return trail_of(1, b); });
constexpr jis_table<uint8_t> jis_trail_even = fill<uint8_t>([](unsigned b) { return trail_of(0, b); });
constexpr jis_table<uint8_t> sjis_row = fill<uint8_t>(row_of);
constexpr jis_table<uint16_t> sjis_cell = fill<uint16_t>(cell_of);

static_assert(jis_lead.v[0x21] == 0x81 && jis_lead.v[0x5E] == 0x9F && jis_lead.v[0x5F] == 0xE0 &&
              jis_lead.v[0x7E] == 0xEF);
static_assert(jis_trail_odd.v[0x21] == 0x40 && jis_trail_odd.v[0x5F] == 0x7E &&
              jis_trail_odd.v[0x60] == 0x80 && jis_trail_even.v[0x7E] == 0xFC);

static_assert(jis_pairs.v[0x30 << 7 | 0x21].lead == 0x88 && jis_pairs.v[0x30 << 7 | 0x21].trail == 0x9F);
static_assert(jis_pairs.v[0x7E << 7 | 0x7E].lead == 0xEF && jis_pairs.v[0x7E << 7 | 0x7E].trail == 0xFC);
static_assert(jis_pairs.v[0x7F << 7 | 0x21].lead == 0 && jis_pairs.v[0x21 << 7 | 0x7F].lead == 0);

uint16_t jis_to_sjis(uint16_t code) { return jis_pair_to_sjis(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)); }

uint16_t sjis_to_jis(uint16_t code) { return sjis_pair_to_jis(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)); }
