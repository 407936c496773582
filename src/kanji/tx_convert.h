// The transmit converters, and typed text through the one chosen in a
// converter context. Sink: any type with put(const uint8_t*, int16_t) const,
// kanji_sink among them.
#pragma once

#include "kanji/kanji.h"
#include "kanji/tx_euc.h"
#include "kanji/tx_jis.h"

// Shift_JIS hosts: the whole data in one piece, unchanged.
template <typename Sink>
void tx_to_sjis(const uint8_t* bytes, int16_t len, const Sink& sink) {
    sink.put(bytes, len);
}

template <typename Sink>
void tx_convert(kanji_ctx& k, const uint8_t* bytes, int16_t len, const Sink& sink) {
    switch (k.tx_code) {
    case CODE_JIS: tx_to_jis(k.tx_jis, bytes, len, sink); break;
    case CODE_EUC: tx_to_euc(k.tx_euc, bytes, len, sink); break;
    default: tx_to_sjis(bytes, len, sink); break;
    }
}
