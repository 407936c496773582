// A Shift_JIS lead byte (81h-9Fh, E0h-FCh). The keyboard and the terminal's
// two codes test it alike, from here; the converters, which include nothing
// of the machine, keep the same class in kanji_class (KC_LEAD).
#pragma once

#include <cstdint>

constexpr bool sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
