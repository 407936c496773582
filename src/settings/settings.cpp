/*
 * Holds the shared settings record and a text copy that truncates.
 */
#include "settings/settings.h"

#include <cstring>

settings_record settings;

void set_text_field(char* field, int max, const char* src) {
    size_t n = std::strlen(src);
    // Longer text is cut, leaving field[max] for the terminator.
    if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
    std::memcpy(field, src, n);
    field[n] = '\0';
}
