#include "kanji/kanji.h"

int16_t sjis_byte_type(const uint8_t* text, int16_t n) {
    if (n < 0) return -1;
    int16_t type = -1;
    bool after_lead = false;
    for (int i = 0; i <= n; ++i) {
        uint8_t b = text[i];
        if (b == 0x00) return -1;
        if (after_lead) type = (kanji_class[b] & KC_TRAIL) ? 2 : -1;
        else type = (kanji_class[b] & KC_LEAD) ? 1 : 0;
        after_lead = type == 1;
    }
    return type;
}
