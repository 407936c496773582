// What the JIS and EUC transmit converters have in common: the walk over
// typed Shift_JIS that joins a pair cut between calls, and the code sent for
// a pair.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

#include "kanji/jis_tables.h"
#include "kanji/kanji.h"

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

// Takes a lead byte still pending at the end of a text: true when there
// was one, a character cut short that goes out as the substitute.
inline bool tx_take_cut(uint16_t& pending_lead) {
    bool cut = pending_lead != 0;
    pending_lead = 0;
    return cut;
}

// The two bytes of a code, high byte first, written with one store: the
// send path reads them back together at once, and such a load right behind
// two one-byte stores has to wait until both have gone to memory.
inline void store_code(uint8_t* p, uint16_t code) {
    if constexpr (std::endian::native == std::endian::little) code = __builtin_bswap16(code);
    std::memcpy(p, &code, sizeof code);
}

// Each typed character in order: pair(code) for a kanji pair, its lead byte
// kept in pending_lead from one call to the next; kana(b) for a half-width
// katakana byte; single(b) for every other byte.
template <typename Pair, typename Kana, typename Single>
inline void tx_each_char(uint16_t& pending_lead, const uint8_t* bytes, int16_t len, Pair pair, Kana kana,
                         Single single) {
    for (int16_t i = 0; i < len; ++i) {
        uint8_t b = bytes[i];
        if (pending_lead) {
            bool reuse = false;
            uint16_t code = tx_pair_code(static_cast<uint8_t>(pending_lead), b, &reuse);
            pending_lead = 0;
            pair(code);
            if (!reuse) continue;
        }
        if (kanji_class[b] & KC_LEAD) pending_lead = b;
        else if (kanji_class[b] & KC_KANA) kana(b);
        else single(b);
    }
}
