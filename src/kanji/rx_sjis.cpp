// Shift_JIS hosts: the bytes pass unchanged; only a lead byte that ends a
// slice is held back, so that a pair cut by a block boundary reaches the
// screen in one piece.
#include "console/screen.h"
#include "kanji/kanji_state.h"

rx_sjis_record rx_sjis_state;

void rx_from_sjis(const uint8_t* bytes, int16_t len) {
    rx_sjis_record& s = rx_sjis_state;
    if (len <= 0) return;
    if (s.carry) {
        // Written whatever the second byte is: Shift_JIS is never validated.
        s.pair[1] = bytes[0];
        screen_write(s.pair, 2);
        s.carry = 0;
        ++bytes;
        --len;
        if (len == 0) return;
    }
    if (sjis_byte_type(bytes, static_cast<int16_t>(len - 1)) == 1) {
        s.pair[0] = bytes[len - 1];
        s.carry = 1;
        --len;
    }
    screen_write(bytes, len);
}
