#include <cstdio>

#include "services/services.h"

uint32_t parse_dotted(const char* text) {
    // Only the first 15 characters count: a longer text is judged by them.
    uint32_t addr = 0;
    int part = 0, digits = 0, value = 0;
    for (int i = 0; i < 15 && text[i]; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Tested at each digit, so value never grows past 2559.
            if (value > 255) return 0;
            ++digits;
        } else if (c == '.') {
            if (digits == 0 || part == 3) return 0;
            addr |= static_cast<uint32_t>(value) << (8 * part);
            ++part;
            digits = value = 0;
        } else {
            return 0;
        }
    }
    if (part != 3 || digits == 0) return 0;
    return addr | static_cast<uint32_t>(value) << 24;
}

const char* format_dotted(uint32_t addr) {
    static char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr & 0xFF, (addr >> 8) & 0xFF,
                  (addr >> 16) & 0xFF, addr >> 24);
    return text;
}
