// Typed Shift_JIS to an EUC host. Every piece is a sink call of its own.
#pragma once

#include "kanji/tx_shared.h"

template <std::derived_from<tx_sink> Sink>
inline void tx_euc_pair(uint16_t code, Sink& sink) {
    uint8_t pair[2];
    store_code(pair, static_cast<uint16_t>(code | 0x8080));
    sink.to_host(pair, sizeof pair);
}

template <std::derived_from<tx_sink> Sink>
void tx_to_euc(tx_euc_record& s, const uint8_t* bytes, int16_t len, Sink& sink) {
    tx_each_char(
        s.pending_lead, bytes, len, [&](uint16_t code) { tx_euc_pair(code, sink); },
        [&](uint8_t b) {
            sink.to_host(&EUC_SS2, 1);
            sink.to_host(&b, 1);
        },
        [&](uint8_t b) { sink.to_host(&b, 1); });
}

// The end of a whole text: a pending lead byte is a character cut short.
template <std::derived_from<tx_sink> Sink>
void tx_euc_end(tx_euc_record& s, Sink& sink) {
    if (tx_take_cut(s.pending_lead)) tx_euc_pair(JIS_SUBSTITUTE, sink);
}
