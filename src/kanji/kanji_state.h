// The converters' own state, kept here so that one reset reaches all of it.
#pragma once

#include <cstdint>

#include "kanji/jis_tables.h"
#include "kanji/kanji.h"

// Most bytes one call brings, and the worst case of its output: every byte
// of the call, the 2 bytes of an escape sequence begun in the previous call
// that come out with this call's first byte, and one spare.
constexpr int16_t RX_IN_MAX = 320;
constexpr int16_t RX_OUT_SIZE = RX_IN_MAX + 3;

enum rx_jis_state_kind : uint16_t {
    RJ_ASCII,
    RJ_ESC,
    RJ_ESC_DOLLAR,
    RJ_ESC_PAREN,
    RJ_KANJI1,
    RJ_KANJI2,
};

enum rx_euc_state_kind : uint16_t {
    RE_SINGLE,
    RE_EUC2,
    RE_KANA,
    RE_ESC,
    RE_ESC_DOLLAR,
    RE_ESC_PAREN,
    RE_KANJI1,
    RE_KANJI2,
};

struct rx_sjis_record {
    uint16_t carry = 0;          // a lead byte waits for its trail byte
    uint8_t pair[2] = {};        // the carried lead byte and its completion
};

struct rx_jis_record {
    uint16_t state = RJ_ASCII;
    uint8_t held = 0;            // first byte of a kanji pair
    uint8_t out[RX_OUT_SIZE] = {};
};

struct rx_euc_record {
    uint16_t state = RE_SINGLE;
    uint8_t held = 0;            // first byte of an EUC or JIS pair
    uint8_t out[RX_OUT_SIZE] = {};
};

struct tx_euc_record {
    uint16_t pending_lead = 0;   // 0: none
};

struct tx_jis_record {
    uint16_t pending_lead = 0;   // 0: none
};

extern rx_sjis_record rx_sjis_state;
extern rx_jis_record rx_jis_state;
extern rx_euc_record rx_euc_state;
extern tx_euc_record tx_euc_state;
extern tx_jis_record tx_jis_state;

// Input classes of the JIS and EUC state machines: ESC is tested first,
// then low bytes (controls and space), the rest are high.
inline bool rx_is_low(uint8_t b) { return b <= 0x20; }

// Runs a receive converter's block function over a call: a call of more
// than RX_IN_MAX bytes (never made by the session loop) is taken in
// blocks, each with its own screen write, so no output buffer overflows.
template <typename F>
inline void rx_in_blocks(const uint8_t* bytes, int16_t len, F block) {
    if (len < 0) len = 0;
    while (len > RX_IN_MAX) {
        block(bytes, RX_IN_MAX);
        bytes += RX_IN_MAX;
        len = static_cast<int16_t>(len - RX_IN_MAX);
    }
    block(bytes, len);
}

// JIS X 0208 code sent in place of a typed character that has none: the geta
// mark, the customary stand-in of Japanese text.
constexpr uint16_t JIS_SUBSTITUTE = 0x222E;

// The JIS code a transmit converter sends for the pending lead byte and the
// byte after it. A pair without a JIS code would leave the host with bytes
// of no meaning, or swallow the user's next character; the geta mark keeps
// the text's width and shows where something could not be sent. A byte that
// cannot be a trail byte (a control character, for instance) is not part of
// the pair: the lone lead byte becomes the mark, and *reuse_byte tells the
// caller to send the byte for itself.
inline uint16_t tx_pair_code(uint8_t lead, uint8_t b, bool* reuse_byte) {
    *reuse_byte = !(kanji_class[b] & KC_TRAIL);
    if (*reuse_byte) return JIS_SUBSTITUTE;
    uint16_t code = sjis_pair_to_jis(lead, b);
    return code ? code : JIS_SUBSTITUTE;
}
