// Typed Shift_JIS to a JIS host. The host is switched only when the kind of
// character changes, and left as it is at the end of the data. Every piece
// is a send call of its own.
#include "kanji/kanji_state.h"
#include "session/session.h"

tx_jis_record tx_jis_state;
uint16_t jis_out_state = JIS_OUT_ASCII;

namespace {

void shift_to(uint16_t set) {
    static const uint8_t to_ascii[3] = {0x1B, '(', 'B'};
    static const uint8_t to_kanji[3] = {0x1B, '$', 'B'};
    static const uint8_t to_roman[3] = {0x1B, '(', 'J'};
    if (jis_out_state == set) return;
    switch (set) {
    case JIS_OUT_ASCII: send_data(to_ascii, 3); break;
    case JIS_OUT_KANJI: send_data(to_kanji, 3); break;
    case JIS_OUT_ROMAN: send_data(to_roman, 3); break;
    }
    jis_out_state = set;
}

}  // namespace

void tx_to_jis(const uint8_t* bytes, int16_t len) {
    tx_jis_record& s = tx_jis_state;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        if (s.pending_lead) {
            bool reuse = false;
            uint16_t code = tx_pair_code(static_cast<uint8_t>(s.pending_lead), b, &reuse);
            shift_to(JIS_OUT_KANJI);
            const uint8_t pair[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
            send_data(pair, 2);
            s.pending_lead = 0;
            if (!reuse) continue;
        }
        if (kanji_class[b] & KC_LEAD) {
            s.pending_lead = b;
        } else if (kanji_class[b] & KC_KANA) {
            shift_to(JIS_OUT_ROMAN);
            send_data(&b, 1);
        } else {
            shift_to(JIS_OUT_ASCII);
            send_data(&b, 1);
        }
    }
}
