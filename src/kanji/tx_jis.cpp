// Typed Shift_JIS to a JIS host. The host is switched only when the kind of
// character changes, and left as it is at the end of the data. Every piece
// is a sink call of its own.
#include "kanji/tx_shared.h"

namespace {

void shift_to(tx_jis_record& s, uint16_t set, const kanji_sink& sink) {
    static const uint8_t to_ascii[3] = {0x1B, '(', 'B'};
    static const uint8_t to_kanji[3] = {0x1B, '$', 'B'};
    static const uint8_t to_roman[3] = {0x1B, '(', 'J'};
    if (s.out_set == set) return;
    switch (set) {
    case JIS_OUT_ASCII: sink_put(sink, to_ascii, sizeof to_ascii); break;
    case JIS_OUT_KANJI: sink_put(sink, to_kanji, sizeof to_kanji); break;
    case JIS_OUT_ROMAN: sink_put(sink, to_roman, sizeof to_roman); break;
    }
    s.out_set = set;
}

}  // namespace

void tx_to_jis(tx_jis_record& s, const uint8_t* bytes, int16_t len, const kanji_sink& sink) {
    tx_each_char(
        s.pending_lead, bytes, len,
        [&](uint16_t code) {
            shift_to(s, JIS_OUT_KANJI, sink);
            const uint8_t pair[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
            sink_put(sink, pair, 2);
        },
        [&](uint8_t b) {
            shift_to(s, JIS_OUT_ROMAN, sink);
            sink_put(sink, &b, 1);
        },
        [&](uint8_t b) {
            shift_to(s, JIS_OUT_ASCII, sink);
            sink_put(sink, &b, 1);
        });
}
