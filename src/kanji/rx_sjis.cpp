// Shift_JIS hosts: the bytes pass unchanged; only a lead byte that ends a
// slice is held back, so that a pair cut by a block boundary reaches the
// screen in one piece.
#include "kanji/kanji.h"

void rx_from_sjis(rx_sjis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink) {
    if (len <= 0) return;
    if (s.carry) {
        // Written whatever the second byte is: Shift_JIS is never validated.
        s.pair[1] = bytes[0];
        sink.show_sjis(s.pair, 2);
        s.carry = 0;
        ++bytes;
        --len;
        if (len == 0) return;
    }
    // Only a byte of the lead class can be a lead byte; the walk's answer is
    // needed for those alone (text mostly ends in a line end).
    if ((kanji_class[bytes[len - 1]] & KC_LEAD) && sjis_byte_type(bytes, static_cast<int16_t>(len - 1)) == 1) {
        s.pair[0] = bytes[len - 1];
        s.carry = 1;
        --len;
    }
    sink.show_sjis(bytes, len);
}
