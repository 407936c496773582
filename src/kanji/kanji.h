// Kanji code conversion: host code (JIS, EUC-JP, Shift_JIS) to and from the
// local Shift_JIS.
#pragma once

#include <cstdint>

// Shift_JIS byte classes.
enum : uint8_t {
    KC_KANA_LETTER = 0x01,   // half-width katakana A6h-DFh
    KC_KANA_PUNCT = 0x02,    // half-width katakana A1h-A5h
    KC_LEAD = 0x04,          // 81h-9Fh, E0h-FCh
    KC_TRAIL = 0x08,         // 40h-7Eh, 80h-FCh
    KC_KANA = 0x03,
};
extern const uint8_t kanji_class[256];

uint16_t jis_to_sjis(uint16_t code);      // 0 when not valid
uint16_t sjis_to_jis(uint16_t code);      // 0 when not valid
int16_t sjis_byte_type(const uint8_t* text, int16_t n);  // 0, 1 lead, 2 trail, -1

using convert_fn = void (*)(const uint8_t* bytes, int16_t len);
extern convert_fn rx_convert;
extern convert_fn tx_convert;

void rx_from_sjis(const uint8_t* bytes, int16_t len);
void rx_from_jis(const uint8_t* bytes, int16_t len);
void rx_from_euc(const uint8_t* bytes, int16_t len);
void tx_to_jis(const uint8_t* bytes, int16_t len);
void tx_to_euc(const uint8_t* bytes, int16_t len);

void select_converters();

// The character set the host was last switched to by tx_to_jis.
enum : uint16_t {
    JIS_OUT_ASCII = 0,   // "\e(B"
    JIS_OUT_KANJI = 1,   // "\e$B"
    JIS_OUT_ROMAN = 2,   // "\e(J", used for half-width katakana
};
extern uint16_t jis_out_state;

// Puts every converter's state back to its start (tests).
void kanji_state_reset();
