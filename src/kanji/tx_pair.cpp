#include "kanji/kanji_state.h"

// A pair without a JIS code would leave the host with bytes of no meaning,
// or swallow the user's next character; the geta mark keeps the text's
// width and shows where something could not be sent. A byte that cannot be
// a trail byte (a control character, for instance) is not part of the pair:
// the lone lead byte becomes the mark and the byte is sent for itself.
uint16_t tx_pair_code(uint8_t lead, uint8_t b, bool* reuse_byte) {
    *reuse_byte = !(kanji_class[b] & KC_TRAIL);
    if (*reuse_byte) return JIS_SUBSTITUTE;
    uint16_t code = sjis_to_jis(static_cast<uint16_t>(lead << 8 | b));
    return code ? code : JIS_SUBSTITUTE;
}
