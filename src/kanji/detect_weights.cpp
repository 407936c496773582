// Which codes of the 94 x 94 table hold characters, and what each row
// weighs. Japanese text is mostly hiragana, kanji and punctuation, so an
// EUC-JP reading that finds rows 4 and 5 (hiragana, katakana) and row 1
// (、。「」ー) is strong evidence; the same bytes read as Shift_JIS are runs
// of half-width katakana and kanji of rows 63-94. A code with no character
// in it is next to impossible in real text, so it counts against the
// reading that found it.
#include "kanji/detect_weights.h"

#include "kanji/kanji.h"

namespace {

struct cell_range {
    uint8_t first_row, last_row, first_cell, last_cell;
};

// Assigned cells, as glibc's CP932 and EUC-JP tables have them.
constexpr cell_range ASSIGNED[] = {
    {1, 1, 1, 94},
    {2, 2, 1, 14}, {2, 2, 26, 33}, {2, 2, 42, 48}, {2, 2, 60, 74}, {2, 2, 82, 89}, {2, 2, 94, 94},
    {3, 3, 16, 25}, {3, 3, 33, 58}, {3, 3, 65, 90},
    {4, 4, 1, 83},
    {5, 5, 1, 86},
    {6, 6, 1, 24}, {6, 6, 33, 56},
    {7, 7, 1, 33}, {7, 7, 49, 81},
    {8, 8, 1, 32},
    {13, 13, 1, 30}, {13, 13, 32, 54}, {13, 13, 63, 92},
    {16, 46, 1, 94}, {47, 47, 1, 51},
    {48, 83, 1, 94}, {84, 84, 1, 6},
    {89, 91, 1, 94}, {92, 92, 1, 78}, {92, 92, 81, 94},
};

// What a character of an assigned code weighs for EUC-JP, by row.
struct row_weight {
    uint8_t first, last;
    int8_t weight;
};
constexpr row_weight ROW_WEIGHTS[] = {
    {1, 1, 3},     // punctuation
    {2, 3, 1},     // symbols, digits, Latin letters
    {4, 5, 4},     // hiragana, katakana
    {6, 8, 1},     // Greek, Cyrillic, box drawing
    {13, 13, 1},   // NEC special characters
    {16, 84, 1},   // kanji, both levels
    {89, 92, 0},   // IBM extension: as rare in one code as in the other
};

// A code with no character, read as EUC-JP / as Shift_JIS.
constexpr int16_t WEIGHT_EUC_UNASSIGNED = -6;
constexpr int16_t WEIGHT_SJIS_UNASSIGNED = -3;
// A half-width sound mark right after a letter that takes it.
constexpr int16_t WEIGHT_SJIS_SOUND_MARK = 3;

// UTF-8 by the block of the code point. The bytes of Japanese text in the
// two other codes are next to never valid UTF-8 for two characters running,
// and never in the kana block (E3h 81h-83h: 81h-A0h are no EUC-JP byte),
// so two kana or three kanji settle it.
struct utf8_block {
    uint32_t first, last;
    int8_t weight;
};
constexpr utf8_block UTF8_BLOCKS[] = {
    {0x3000, 0x30FF, 6},     // CJK punctuation, hiragana, katakana
    {0xFF00, 0xFFEF, 6},     // full-width and half-width forms
    {0x4E00, 0x9FFF, 4},     // CJK unified ideographs
    {0x0080, 0x07FF, 2},     // Latin accents, Greek, Cyrillic, ...
    {0x10000, 0x10FFFF, 3},  // emoji and the rest beyond the BMP
};
constexpr int16_t WEIGHT_UTF8_OTHER = 1;

constexpr uint8_t KANA_DAKUTEN = 0xDE;     // ﾞ
constexpr uint8_t KANA_HANDAKUTEN = 0xDF;  // ﾟ

struct assigned_bits {
    uint8_t v[95][12];   // [row][cell / 8], bit cell % 8; row and cell 1-94
};

constexpr assigned_bits fill_assigned() {
    assigned_bits t{};
    for (const cell_range& r : ASSIGNED)
        for (unsigned row = r.first_row; row <= r.last_row; ++row)
            for (unsigned c = r.first_cell; c <= r.last_cell; ++c)
                t.v[row][c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
    return t;
}

constexpr assigned_bits assigned = fill_assigned();

constexpr bool assigned_at(unsigned row, unsigned cell) {
    return row >= 1 && row <= 94 && cell >= 1 && cell <= 94 && (assigned.v[row][cell >> 3] >> (cell & 7) & 1);
}

static_assert(assigned_at(1, 1) && assigned_at(4, 83) && !assigned_at(4, 84) && !assigned_at(9, 1));
static_assert(assigned_at(47, 51) && !assigned_at(47, 52) && assigned_at(84, 6) && !assigned_at(84, 7));
static_assert(!assigned_at(13, 31) && assigned_at(92, 78) && !assigned_at(92, 79) && !assigned_at(94, 94));

int16_t row_weight_of(unsigned row) {
    for (const row_weight& r : ROW_WEIGHTS)
        if (row >= r.first && row <= r.last) return r.weight;
    return 0;
}

// Letters that take the sound marks: ｳ, ｶ-ﾄ, ﾊ-ﾎ; only ﾊ-ﾎ take ﾟ.
bool takes_mark(uint8_t letter, uint8_t mark) {
    bool ha_row = letter >= 0xCA && letter <= 0xCE;
    if (mark == KANA_HANDAKUTEN) return ha_row;
    return ha_row || letter == 0xB3 || (letter >= 0xB6 && letter <= 0xC4);
}

}  // namespace

bool jis_code_assigned(uint8_t row, uint8_t cell) { return assigned_at(row, cell); }

int16_t euc_pair_weight(uint8_t lead, uint8_t trail) {
    unsigned row = lead - 0xA0u, cell = trail - 0xA0u;
    if (!assigned_at(row, cell)) return WEIGHT_EUC_UNASSIGNED;
    return row_weight_of(row);
}

int16_t sjis_pair_weight(uint8_t lead, uint8_t trail) {
    // FAh-FCh: the IBM extension by its own lead bytes, outside the JIS rule.
    if (lead >= 0xFA) return 0;
    uint16_t jis = sjis_to_jis(static_cast<uint16_t>(lead << 8 | trail));
    if (jis && assigned_at((jis >> 8) - 0x20u, (jis & 0xFF) - 0x20u)) return 0;
    return WEIGHT_SJIS_UNASSIGNED;
}

int16_t utf8_char_weight(uint32_t point) {
    for (const utf8_block& b : UTF8_BLOCKS)
        if (point >= b.first && point <= b.last) return b.weight;
    return WEIGHT_UTF8_OTHER;
}

int16_t sjis_kana_weight(uint8_t before, uint8_t kana) {
    if ((kana == KANA_DAKUTEN || kana == KANA_HANDAKUTEN) && takes_mark(before, kana)) return WEIGHT_SJIS_SOUND_MARK;
    return 0;
}
