/*
 * Swaps control bytes one for one for '?', into a buffer or straight to standard output, by one
 * shared test.
 */
#include "console/safe_text.h"

#include "machine/machine.h"

bool unsafe_byte(uint8_t b) {
    if (b == '\t' || b == '\n' || b == '\r') return false;
    return b < 0x20 || b == 0x7F;
}

size_t safe_copy(char* out, size_t size, const char* text) {
    if (size == 0) return 0;
    size_t n = 0;
    for (const char* p = text; *p && n + 1 < size; ++p)
        out[n++] = unsafe_byte(static_cast<uint8_t>(*p)) ? '?' : *p;
    out[n] = '\0';
    return n;
}

void out_safe_text(const char* text) {
    char chunk[256];
    const char* p = text;
    while (*p) {
        size_t n = 0;
        // p carries on across chunks: 300 bytes go out as 256, then 44.
        for (; *p && n < sizeof chunk; ++p)
            chunk[n++] = unsafe_byte(static_cast<uint8_t>(*p)) ? '?' : *p;
        mach->out_write(reinterpret_cast<const uint8_t*>(chunk), n);
    }
}
