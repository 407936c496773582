// Typed Shift_JIS to an EUC host. Every piece is a send call of its own.
#include "kanji/kanji_state.h"
#include "session/session.h"

tx_euc_record tx_euc_state;

namespace {
constexpr uint8_t SS2 = 0x8E;
}

void tx_to_euc(const uint8_t* bytes, int16_t len) {
    tx_euc_record& s = tx_euc_state;
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        if (s.pending_lead) {
            bool reuse = false;
            uint16_t code = tx_pair_code(static_cast<uint8_t>(s.pending_lead), b, &reuse);
            const uint8_t pair[2] = {static_cast<uint8_t>(code >> 8 | 0x80),
                                     static_cast<uint8_t>(code | 0x80)};
            send_data(pair, 2);
            s.pending_lead = 0;
            if (!reuse) continue;
        }
        if (kanji_class[b] & KC_LEAD) {
            s.pending_lead = b;
        } else if (kanji_class[b] & KC_KANA) {
            send_data(&SS2, 1);
            send_data(&b, 1);
        } else {
            send_data(&b, 1);
        }
    }
}
