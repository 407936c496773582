#include "menu/prompt.h"

#include <cstdint>
#include <cstring>

#include "console/output.h"
#include "console/safe_text.h"
#include "machine/machine.h"

namespace {

constexpr char ESC = 0x1B;

}  // namespace

bool read_answer(char* buf, int size, int* len) {
    *len = mach->read_line(buf, size);
    if (*len >= 0) return true;
    buf[0] = '\0';
    out_text("\n");
    return false;
}

bool read_file_name(char* buf, int size, int* len) {
    if (!read_answer(buf, size, len)) return false;
    return !(*len == 1 && buf[0] == ESC);
}

bool file_name_usable(const char* name) {
    for (const char* p = name; *p; ++p)
        if (static_cast<uint8_t>(*p) < 0x20 || *p == 0x7F) return false;
    return name[0] != '\0';
}

void out_named(const char* fmt, const char* name) {
    const char* arg = std::strstr(fmt, "%s");
    if (!arg) {
        out_text(fmt);
        return;
    }
    out_bytes(reinterpret_cast<const uint8_t*>(fmt), static_cast<size_t>(arg - fmt));
    // A typed name is in the locale's code; the screen is given Shift_JIS.
    // Converted a piece at a time, so a name of any length is shown whole.
    char piece[256];
    char shown[sizeof piece];
    for (const char* p = name; *p;) {
        size_t n = std::strlen(p);
        if (n > sizeof piece - 1) n = sizeof piece - 1;
        // Never cut inside a UTF-8 character: back up over its continuation bytes.
        while (n > 1 && p[n] && (static_cast<uint8_t>(p[n]) & 0xC0) == 0x80) --n;
        std::memcpy(piece, p, n);
        piece[n] = '\0';
        mach->local_to_sjis(piece, shown, sizeof shown);
        out_safe_text(shown);
        p += n;
    }
    out_text(arg + 2);
}
