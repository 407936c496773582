// The type of byte n of a Shift_JIS text, as a walk from its start would
// find it: a 00h at or before n gives -1; after a lead byte a byte with the
// trail bit is a trail (2), any other is illegal (-1); otherwise a byte with
// the lead bit is a lead (1), any other a single byte (0).
//
// The walk need not be made. A byte without the lead bit always leaves the
// next byte to be classified afresh, whatever it was itself; and every
// lead-class byte has the trail bit, so the run of lead-class bytes after
// the last such byte before n goes lead, trail, lead, ... Only the length of
// that run and the 00h test (memchr) are needed.
#include <cstring>

#include "kanji/kanji.h"

int16_t sjis_byte_type(const uint8_t* text, int16_t n) {
    if (n < 0) return -1;
    if (std::memchr(text, 0x00, static_cast<size_t>(n) + 1)) return -1;
    int k = n;
    while (k > 0 && (kanji_class[text[k - 1]] & KC_LEAD)) --k;
    uint8_t cls = kanji_class[text[n]];
    if ((n - k) & 1) return (cls & KC_TRAIL) ? 2 : -1;   // after a lead byte
    return (cls & KC_LEAD) ? 1 : 0;
}
