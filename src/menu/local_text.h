// Text files read in the locale's code (SEND_LOCAL) in the host's code: a
// block at a time as Shift_JIS, then through the transmit converter. A
// character cut by the end of a block waits in carry; the file's end ends it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kanji/kanji.h"
#include "kanji/tx_convert.h"
#include "machine/machine.h"

// Bytes of the locale's code turned to Shift_JIS in one step.
constexpr size_t LOCAL_TEXT_STEP = 4096;

// Most local_text_block writes for count bytes: each step's Shift_JIS is
// at most its bytes and a carried character's, and the converter's worst
// case holds for the whole stream of them.
constexpr size_t LOCAL_TEXT_MAX(size_t count) {
    return TX_HOST_MAX(count + TEXT_CARRY_SIZE * ((count + LOCAL_TEXT_STEP - 1) / LOCAL_TEXT_STEP));
}
// Most local_text_end writes: a '?' for a cut character, then the
// converter's own end.
constexpr size_t LOCAL_TEXT_END_MAX = TX_HOST_MAX(1) + TX_END_MAX;

// The host's form of count bytes of the text into out, which takes
// LOCAL_TEXT_MAX(count) bytes; returns the bytes written. With as_typed (a
// UTF-8 host on a UTF-8 terminal, the keyboard's typed_as_is) the text goes
// as it is, as typed text does, not through Shift_JIS.
size_t local_text_block(kanji_ctx& k, text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out,
                        bool as_typed = false);
// The end of the text into out (LOCAL_TEXT_END_MAX bytes): a character the
// file's end cut short is one '?', like any byte sequence that makes no
// character, and the converter ends its own (a lead byte with no trail, a
// JIS host left in kanji). Returns the bytes written.
size_t local_text_end(kanji_ctx& k, text_carry& carry, uint8_t* out);
