// The transmit converters, and typed text through the one chosen in a
// converter context. Sink: the sink's own type, derived from tx_sink
// (kanji.h).
#pragma once

#include "kanji/kanji.h"
#include "kanji/tx_euc.h"
#include "kanji/tx_jis.h"
#include "kanji/tx_utf8.h"

// Shift_JIS hosts: the whole data in one piece, unchanged.
template <std::derived_from<tx_sink> Sink>
void tx_to_sjis(const uint8_t* bytes, int16_t len, Sink& sink) {
    sink.to_host(bytes, len);
}

template <std::derived_from<tx_sink> Sink>
void tx_convert(kanji_ctx& k, const uint8_t* bytes, int16_t len, Sink& sink) {
    switch (k.tx_code) {
    case CODE_JIS: tx_to_jis(k.tx_jis, bytes, len, sink); break;
    case CODE_EUC: tx_to_euc(k.tx_euc, bytes, len, sink); break;
    case CODE_UTF8: tx_to_utf8(k.tx_utf8, bytes, len, sink); break;
    default: tx_to_sjis(bytes, len, sink); break;
    }
}

// A byte that is a character of its own in every host code: no lead byte,
// no half-width katakana.
inline bool tx_plain_byte(uint8_t b) { return !(kanji_class[b] & (KC_LEAD | KC_KANA)); }

// Whether tx_convert of this one byte hands the sink the byte itself, in one
// piece, and leaves the converter as it was: a plain character with no
// switch of the host's set and no kanji pair open.
inline bool tx_passes_alone(const kanji_ctx& k, uint8_t b) {
    bool single = tx_plain_byte(b);
    switch (k.tx_code) {
    case CODE_JIS: return single && k.tx_jis.pending_lead == 0 && k.tx_jis.out_set == JIS_OUT_ASCII;
    case CODE_EUC: return single && k.tx_euc.pending_lead == 0;
    case CODE_UTF8: return single && k.tx_utf8.pending_lead == 0;
    default: return true;
    }
}

// How many of the bytes, from the first on and up to the first stop byte,
// tx_passes_alone would pass one after the other. Each leaves the converter
// as it found it, so its state is looked at once.
inline int16_t tx_alone_run(const kanji_ctx& k, const uint8_t* bytes, int16_t count, uint8_t stop) {
    int16_t n = 0;
    if (k.tx_code != CODE_JIS && k.tx_code != CODE_EUC && k.tx_code != CODE_UTF8) {
        while (n < count && bytes[n] != stop) ++n;
        return n;
    }
    if (!tx_passes_alone(k, 0x20)) return 0;   // a pair open, or the host's set switched
    while (n < count && bytes[n] != stop && tx_plain_byte(bytes[n])) ++n;
    return n;
}

// Most a transmit converter hands its sink for count typed bytes. Worst is
// a lead byte with a byte that cannot be its trail: a shift and the
// substitute pair, then the byte taken again behind a shift of its own,
// nine bytes for two; a lead byte pending from an earlier call makes the
// first byte nine alone.
constexpr size_t TX_HOST_MAX(size_t count) { return (9 * (count + 1) + 1) / 2; }

// Most tx_end_text hands its sink: a shift, the substitute pair, a shift.
constexpr size_t TX_END_MAX = 8;

// The end of a whole text (a file sent): a lead byte still pending is a
// character cut short and goes out as the substitute, and a JIS host is
// switched back to ASCII, so nothing typed afterwards joins the text.
template <std::derived_from<tx_sink> Sink>
void tx_end_text(kanji_ctx& k, Sink& sink) {
    switch (k.tx_code) {
    case CODE_JIS: tx_jis_end(k.tx_jis, sink); break;
    case CODE_EUC: tx_euc_end(k.tx_euc, sink); break;
    case CODE_UTF8: tx_utf8_end(k.tx_utf8, sink); break;
    default: break;
    }
}

// A text given up halfway: a pending lead byte is dropped rather than
// joined to the next key typed. The host's set stays as last sent.
inline void tx_forget_cut(kanji_ctx& k) {
    k.tx_jis.pending_lead = 0;
    k.tx_euc.pending_lead = 0;
    k.tx_utf8.pending_lead = 0;
}
