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
#include "kanji/kanji.h"

uint16_t jis_to_sjis(uint16_t code) {
    unsigned j1 = code >> 8;
    unsigned j2 = code & 0xFF;
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return 0;
    unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2;
    if (j1 & 1) s2 = j2 + (j2 <= 0x5F ? 0x1F : 0x20);
    else s2 = j2 + 0x7E;
    return static_cast<uint16_t>(s1 << 8 | s2);
}

uint16_t sjis_to_jis(uint16_t code) {
    unsigned s1 = code >> 8;
    unsigned s2 = code & 0xFF;
    bool lead_ok = (s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF);
    if (!lead_ok || s2 < 0x40 || s2 > 0xFC || s2 == 0x7F) return 0;
    unsigned j1 = ((s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) << 1) - 1;
    unsigned j2;
    if (s2 >= 0x9F) {
        ++j1;
        j2 = s2 - 0x7E;
    } else {
        j2 = s2 - (s2 < 0x7F ? 0x1F : 0x20);
    }
    return static_cast<uint16_t>(j1 << 8 | j2);
}
