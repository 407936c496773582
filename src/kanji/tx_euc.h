// Typed Shift_JIS to an EUC host. Every piece is a sink call of its own.
#pragma once

#include "kanji/tx_shared.h"

template <typename Sink>
inline void tx_euc_pair(uint16_t code, const Sink& sink) {
    uint8_t pair[2];
    store_code(pair, static_cast<uint16_t>(code | 0x8080));
    sink.put(pair, sizeof pair);
}

template <typename Sink>
void tx_to_euc(tx_euc_record& s, const uint8_t* bytes, int16_t len, const Sink& sink) {
    tx_each_char(
        s.pending_lead, bytes, len, [&](uint16_t code) { tx_euc_pair(code, sink); },
        [&](uint8_t b) {
            sink.put(&EUC_SS2, 1);
            sink.put(&b, 1);
        },
        [&](uint8_t b) { sink.put(&b, 1); });
}

// The end of a whole text: a pending lead byte is a character cut short.
template <typename Sink>
void tx_euc_end(tx_euc_record& s, const Sink& sink) {
    if (tx_take_cut(s.pending_lead)) tx_euc_pair(JIS_SUBSTITUTE, sink);
}
