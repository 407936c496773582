// Typed Shift_JIS to a JIS host. The host is switched only when the kind of
// character changes, and left as it is at the end of the data. Every piece
// is a sink call of its own.
#pragma once

#include "kanji/tx_shared.h"

inline constexpr uint8_t TX_TO_ASCII[3] = {0x1B, '(', 'B'};
inline constexpr uint8_t TX_TO_KANJI[3] = {0x1B, '$', 'B'};
inline constexpr uint8_t TX_TO_ROMAN[3] = {0x1B, '(', 'J'};

// Most characters need no switch: the test stays in the loop.
template <std::derived_from<tx_sink> Sink>
inline void tx_shift_to(tx_jis_record& s, uint16_t set, Sink& sink) {
    if (s.out_set == set) return;
    switch (set) {
    case JIS_OUT_ASCII: sink.to_host(TX_TO_ASCII, sizeof TX_TO_ASCII); break;
    case JIS_OUT_KANJI: sink.to_host(TX_TO_KANJI, sizeof TX_TO_KANJI); break;
    case JIS_OUT_ROMAN: sink.to_host(TX_TO_ROMAN, sizeof TX_TO_ROMAN); break;
    }
    s.out_set = set;
}

template <std::derived_from<tx_sink> Sink>
inline void tx_jis_pair(tx_jis_record& s, uint16_t code, Sink& sink) {
    tx_shift_to(s, JIS_OUT_KANJI, sink);
    uint8_t pair[2];
    store_code(pair, code);
    sink.to_host(pair, sizeof pair);
}

template <std::derived_from<tx_sink> Sink>
void tx_to_jis(tx_jis_record& s, const uint8_t* bytes, int16_t len, Sink& sink) {
    tx_each_char(
        s.pending_lead, bytes, len, [&](uint16_t code) { tx_jis_pair(s, code, sink); },
        [&](uint8_t b) {
            tx_shift_to(s, JIS_OUT_ROMAN, sink);
            sink.to_host(&b, 1);
        },
        [&](uint8_t b) {
            tx_shift_to(s, JIS_OUT_ASCII, sink);
            sink.to_host(&b, 1);
        });
}

// The end of a whole text: a pending lead byte is a character cut short,
// and the host goes back to ASCII.
template <std::derived_from<tx_sink> Sink>
void tx_jis_end(tx_jis_record& s, Sink& sink) {
    if (tx_take_cut(s.pending_lead)) tx_jis_pair(s, JIS_SUBSTITUTE, sink);
    tx_shift_to(s, JIS_OUT_ASCII, sink);
}
