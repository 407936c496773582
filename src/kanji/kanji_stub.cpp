// Stand-in until the converters land: Shift_JIS passes through both ways.
#include "console/screen.h"
#include "kanji/kanji.h"
#include "session/session.h"

convert_fn rx_convert = nullptr;
convert_fn tx_convert = nullptr;

void rx_from_sjis(const uint8_t* bytes, int16_t len) { screen_write(bytes, len); }

void select_converters() {
    rx_convert = rx_from_sjis;
    tx_convert = send_data;
}

void kanji_state_reset() {}
