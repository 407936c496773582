/*
 * Maps each newline kind to its bytes, and a settings word back to its kind, through one table
 * indexed by the kind.
 */
#include "settings/newline.h"

#include "settings/text.h"

namespace {

// In the order of newline_kind.
constexpr newline_row newline_rows[] = {
    {"CRLF", {0x0D, 0x0A}, 2},
    {"CR", {0x0D, 0x00}, 1},
    {"CRNUL", {0x0D, 0x00}, 2},
    {"LF", {0x0A, 0x00}, 1},
};
// A row added or dropped without moving NEWLINE_LF stops the build.
static_assert(sizeof newline_rows / sizeof newline_rows[0] == NEWLINE_LF + 1);

}  // namespace

const newline_row& newline_of(uint8_t kind) {
    return kind <= NEWLINE_LF ? newline_rows[kind] : newline_rows[NEWLINE_CRLF];
}

bool newline_named(const char* word, uint8_t& kind) {
    for (uint8_t k = 0; k <= NEWLINE_LF; ++k) {
        if (!keyword_equal(word, newline_rows[k].word)) continue;
        kind = k;
        return true;
    }
    return false;
}
