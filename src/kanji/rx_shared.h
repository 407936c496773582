// What the JIS and EUC receive machines have in common: the escape
// sequences, JIS X 0208 kanji mode with its run of pairs, the byte after a
// held first byte, and the cutting of an overlong call.
#pragma once

#include <cstdint>

#include "kanji/jis_tables.h"
#include "kanji/kanji.h"

constexpr uint8_t RX_ESC_BYTE = 0x1B;

// Input classes of the machines: ESC is tested first, then low bytes
// (controls and space), the rest are high.
inline bool rx_is_low(uint8_t b) { return b <= 0x20; }

inline bool rx_jis_byte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }

// Runs a block function (returning how many bytes it put into s.out) over a
// call and hands each block's output to the sink: a call of more than
// RX_BLOCK bytes (never made by the session loop) is taken in blocks, each
// a slice of its own, so no output buffer overflows.
template <typename Record, typename Block>
inline void rx_in_blocks(Record& s, const uint8_t* bytes, int16_t len, rx_sink& sink,
                         Block block) {
    if (len < 0) len = 0;
    while (len > RX_BLOCK) {
        sink.show_sjis(s.out, static_cast<int16_t>(block(s, bytes, RX_BLOCK)));
        bytes += RX_BLOCK;
        len = static_cast<int16_t>(len - RX_BLOCK);
    }
    sink.show_sjis(s.out, static_cast<int16_t>(block(s, bytes, len)));
}

// The pieces below run once per byte or per run inside the machines' loops,
// where a call would cost more than the work; with two machines using them
// the compiler no longer inlines them by itself, so they say so. Each gives
// the next state in the machine's own enum, State.

// In RX_KANJI1: takes the run of complete pairs (both bytes 21h-7Eh) from
// bytes[i], exactly as the state machine would, and returns where it ends.
[[gnu::always_inline]] inline int rx_kanji_run(const uint8_t* bytes, int i, int len, uint8_t* out, int& n_out) {
    int n = n_out;   // a local count: the byte stores cannot touch it
    while (i + 2 <= len && rx_jis_byte(bytes[i]) && rx_jis_byte(bytes[i + 1])) {
        put_pair(out, n, bytes[i], bytes[i + 1]);
        i += 2;
    }
    n_out = n;
    return i;
}

// The byte after a held first byte (EUC2, KANJI2): ESC or a low byte shows
// the held byte as it came; a high byte completes the pair, both bytes
// taken through `mask` (EUC's 7-bit form, or JIS bytes as they are), and a
// pair without a code is dropped.
template <typename State>
[[gnu::always_inline]] inline State rx_second_byte(uint8_t held, uint8_t b, uint8_t mask, State after_pair, uint8_t* out,
                                                   int& n) {
    if (b == RX_ESC_BYTE) {
        out[n++] = held;
        return State::RX_ESC;
    }
    if (rx_is_low(b)) {
        out[n++] = held;
        out[n++] = b;
        return State::RX_ASCII;
    }
    put_sjis(out, n, jis_pair_to_sjis(held & mask, b & mask));
    return after_pair;
}

// The states both machines share, one helper each: the byte b, just taken
// from bytes[i - 1], and the next state.

template <typename State>
[[gnu::always_inline]] inline State rx_after_esc(uint8_t b, uint8_t* out, int& n) {
    if (b == '$') return State::RX_ESC_DOLLAR;
    if (b == '(') return State::RX_ESC_PAREN;
    out[n++] = RX_ESC_BYTE; out[n++] = b;
    return State::RX_ASCII;
}

template <typename State>
[[gnu::always_inline]] inline State rx_after_esc_paren(uint8_t b, uint8_t* out, int& n) {
    if (b != 'B' && b != 'J') { out[n++] = RX_ESC_BYTE; out[n++] = '('; out[n++] = b; }
    return State::RX_ASCII;
}

template <typename State>
[[gnu::always_inline]] inline State rx_after_esc_dollar(uint8_t b, uint8_t* out, int& n) {
    if (b == 0x40 || b == 'B') return State::RX_KANJI1;
    out[n++] = RX_ESC_BYTE; out[n++] = '$'; out[n++] = b;
    return State::RX_ASCII;
}

// With RUNS the pair of a first byte whose second byte is in the same block
// is taken at once, as KANJI2 would take it.
template <bool RUNS, typename State>
[[gnu::always_inline]] inline State rx_kanji1(rx_iso_record<State>& s, uint8_t b, const uint8_t* bytes, int& i, int len,
                                              uint8_t* out, int& n) {
    if (b == RX_ESC_BYTE) return State::RX_ESC;
    if (rx_is_low(b)) {
        out[n++] = b;
        return State::RX_ASCII;
    }
    if (RUNS && i < len && !rx_is_low(bytes[i])) {
        put_sjis(out, n, jis_pair_to_sjis(b, bytes[i++]));
        return State::RX_KANJI1;
    }
    s.held = b;
    return State::RX_KANJI2;
}

// KANJI2 is rx_second_byte(s.held, b, 0xFF, RX_KANJI1, out, n): JIS bytes as
// they are, back to KANJI1 after a pair.
