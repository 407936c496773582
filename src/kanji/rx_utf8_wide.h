// UTF-8 checked sixteen bytes a step with SSSE3, 32 with AVX2 (the table
// look-ups of Keiser and Lemire's validation): a run of well-formed text is
// found without a branch per character. The UTF-8 receive path uses it
// where the processor has it and its character-by-character steps
// elsewhere.
#pragma once

#include <cstdint>

bool utf8_blocks_usable();
// Whether rx_from_utf8 takes its runs that way: where usable, unless
// turned off (the tests run the plain steps on such processors too).
bool utf8_blocks_on();
void utf8_blocks_turn(bool on);

// From bytes[i], where a character starts, while sixteen bytes are left:
// where the well-formed text ends, at the start of a character, no further
// than the blocks found clean (a character that may run on past them is
// left to the caller). Returns i when the first block already is not.
int utf8_clean_blocks(const uint8_t* bytes, int i, int len);
