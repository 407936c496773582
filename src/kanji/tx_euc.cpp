// Typed Shift_JIS to an EUC host. Every piece is a sink call of its own.
#include "kanji/tx_shared.h"

namespace {
constexpr uint8_t SS2 = 0x8E;
}

void tx_to_euc(tx_euc_record& s, const uint8_t* bytes, int16_t len, const kanji_sink& sink) {
    tx_each_char(
        s.pending_lead, bytes, len,
        [&](uint16_t code) {
            const uint8_t pair[2] = {static_cast<uint8_t>(code >> 8 | 0x80), static_cast<uint8_t>(code | 0x80)};
            sink_put(sink, pair, 2);
        },
        [&](uint8_t b) {
            sink_put(sink, &SS2, 1);
            sink_put(sink, &b, 1);
        },
        [&](uint8_t b) { sink_put(sink, &b, 1); });
}
