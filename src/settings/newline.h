// What the Enter key sends in character mode, by the settings "newline" word.
#pragma once

#include <cstdint>

#include "settings/settings.h"

struct newline_row {
    const char* word;       // as the settings file names it
    uint8_t bytes[2];
    uint8_t len;
};

// The row of a kind; CR LF for a value no row has.
const newline_row& newline_of(uint8_t kind);
// The kind a word names, compared as keywords are; false when none does.
bool newline_named(const char* word, uint8_t& kind);
