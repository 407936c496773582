// The weighing of the receive code detection: how much one character read
// both ways speaks for EUC-JP or for Shift_JIS.
#pragma once

#include <cstdint>

#include "kanji/detect.h"

// EUC-JP 8Eh with a katakana byte: Shift_JIS reads the same bytes as a
// kanji of one row, and a run of them repeats that one lead byte.
constexpr int16_t WEIGHT_EUC_KANA = 2;

// What one character weighs for the reading that found it: above 0 for it,
// below 0 against it.
int16_t euc_pair_weight(uint8_t lead, uint8_t trail);     // both A1h-FEh
int16_t sjis_pair_weight(uint8_t lead, uint8_t trail);    // a Shift_JIS lead and trail byte
int16_t sjis_kana_weight(uint8_t before, uint8_t kana);   // a half-width katakana byte after before
int16_t utf8_char_weight(uint32_t point);                 // a valid UTF-8 sequence

// Whether a JIS X 0208 row and cell (1-94 each) holds a character in the
// set Japanese hosts use: JIS X 0208, the NEC special characters of row 13
// and the IBM extension rows 89-92 of CP932.
bool jis_code_assigned(uint8_t row, uint8_t cell);

inline void add_weight(detect_record& d, detect_side side, int16_t w) {
    // Bounded: the verdict settles long before, this only keeps the sums
    // in range whatever is fed.
    constexpr int16_t cap = 0x3000;
    int16_t& s = d.score[side];
    if ((w > 0 && s < cap) || (w < 0 && s > -cap)) s = static_cast<int16_t>(s + w);
}
