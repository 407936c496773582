// Shift_JIS (the key file's strings, text files, hex entry) to a UTF-8
// host. Every character is a sink call of its own. Text typed in a UTF-8
// locale does not come this way: it goes to the host as it was typed.
#pragma once

#include "kanji/tx_shared.h"

// Sent for a pair that has no character: the geta mark, as for JIS and EUC.
inline constexpr uint8_t TX_UTF8_SUBSTITUTE[] = {0xE3, 0x80, 0x93};   // U+3013

template <std::derived_from<tx_sink> Sink>
inline void tx_utf8_pair(uint8_t lead, uint8_t trail, Sink& sink) {
    uint8_t utf8[4];
    int n = kanji_pair_to_utf8(lead, trail, utf8);
    if (n) sink.to_host(utf8, static_cast<int16_t>(n));
    else sink.to_host(TX_UTF8_SUBSTITUTE, sizeof TX_UTF8_SUBSTITUTE);
}

template <std::derived_from<tx_sink> Sink>
void tx_to_utf8(tx_utf8_record& s, const uint8_t* bytes, int16_t len, Sink& sink) {
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        if (s.pending_lead) {
            uint8_t lead = static_cast<uint8_t>(s.pending_lead);
            s.pending_lead = 0;
            if (kanji_class[b] & KC_TRAIL) {
                tx_utf8_pair(lead, b, sink);
                continue;
            }
            // No trail byte: the lone lead byte is a character cut short,
            // and the byte goes for itself.
            sink.to_host(TX_UTF8_SUBSTITUTE, sizeof TX_UTF8_SUBSTITUTE);
        }
        uint8_t utf8[4];
        if (kanji_class[b] & KC_LEAD) {
            s.pending_lead = b;
        } else if (kanji_class[b] & KC_KANA) {
            sink.to_host(utf8, static_cast<int16_t>(kana_to_utf8(b, utf8)));
        } else {
            sink.to_host(&b, 1);   // ASCII, and the bytes no Shift_JIS text has (a hex entry's 80h, FFh)
        }
    }
}

// The end of a whole text: a pending lead byte is a character cut short.
template <std::derived_from<tx_sink> Sink>
void tx_utf8_end(tx_utf8_record& s, Sink& sink) {
    if (tx_take_cut(s.pending_lead)) sink.to_host(TX_UTF8_SUBSTITUTE, sizeof TX_UTF8_SUBSTITUTE);
}
