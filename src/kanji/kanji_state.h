// The converters' state records: one per converter, held together in the
// caller's kanji_ctx (kanji.h) and passed to each converter by reference.
#pragma once

#include <cstdint>

// A received block: the most bytes the session takes from the stack at a
// time, and so the most one converter call brings.
constexpr int16_t RX_BLOCK = 320;
// The worst case of one call's output: every byte of the call, the 2 bytes
// of an escape sequence begun in the previous call that come out with this
// call's first byte, and one spare.
constexpr int16_t RX_OUT_SIZE = RX_BLOCK + 3;
// The runs store whole groups of bytes of which only the first are kept (a
// pair whatever its code, sixteen bytes of SSE2); a store begins inside
// RX_OUT_SIZE, and the buffer has room for the widest behind it. Each store
// checks its width against this with a static_assert.
constexpr int16_t RX_STORE_SLACK = 16;

// States of the JIS and of the EUC receive machine, one enum each, so that
// each machine's switch has its own states and no other. The escape states
// and the JIS X 0208 kanji states are the same in both, by name, and handled
// by one piece (rx_shared.h); RX_ASCII is what EUC calls SINGLE.
enum class jis_rx_state : uint16_t {
    RX_ASCII,
    RX_ESC,
    RX_ESC_DOLLAR,
    RX_ESC_PAREN,
    RX_KANJI1,
    RX_KANJI2,
};

enum class euc_rx_state : uint16_t {
    RX_ASCII,
    RX_ESC,
    RX_ESC_DOLLAR,
    RX_ESC_PAREN,
    RX_KANJI1,
    RX_KANJI2,
    RX_EUC2,      // first byte of an EUC pair held
    RX_KANA,      // after single shift 2
    RX_SS3,       // after single shift 3: a JIS X 0212 character follows
    RX_SS3_2,     // its first byte held
};

struct rx_sjis_record {
    uint16_t carry = 0;          // a lead byte waits for its trail byte
    uint8_t pair[2] = {};        // the carried lead byte and its completion
};

// The records of rx_from_jis and rx_from_euc: the same fields, each with
// its machine's states.
template <typename State>
struct rx_iso_record {
    State state = State::RX_ASCII;
    uint8_t held = 0;            // first byte of a kanji or EUC pair
    alignas(16) uint8_t out[RX_OUT_SIZE + RX_STORE_SLACK] = {};
};
using rx_jis_record = rx_iso_record<jis_rx_state>;
using rx_euc_record = rx_iso_record<euc_rx_state>;

// The record of rx_from_utf8: the bytes of a character the call ended in,
// and how many it has.
struct rx_utf8_record {
    uint8_t held[4] = {};
    uint8_t held_len = 0;
    uint8_t need = 0;
};

// The character set the host was last switched to by tx_to_jis.
enum : uint16_t {
    JIS_OUT_ASCII = 0,   // "\e(B"
    JIS_OUT_KANJI = 1,   // "\e$B"
    JIS_OUT_ROMAN = 2,   // "\e(J", used for half-width katakana
};

struct tx_euc_record {
    uint16_t pending_lead = 0;   // 0: none
};

struct tx_utf8_record {
    uint16_t pending_lead = 0;   // 0: none
};

struct tx_jis_record {
    uint16_t pending_lead = 0;   // 0: none
    uint16_t out_set = JIS_OUT_ASCII;   // nothing is announced before the first ASCII byte
};
