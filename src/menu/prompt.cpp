#include "menu/prompt.h"

#include <cstdint>
#include <cstring>

#include "console/output.h"
#include "console/safe_text.h"
#include "machine/machine.h"

bool read_answer(char* buf, int size, int* len) {
    *len = mach->read_line(buf, size);
    if (*len >= 0) return true;
    buf[0] = '\0';
    out_text("\n");
    return false;
}

void out_named(const char* fmt, const char* name) {
    const char* arg = std::strstr(fmt, "%s");
    if (!arg) {
        out_text(fmt);
        return;
    }
    out_bytes(reinterpret_cast<const uint8_t*>(fmt), static_cast<size_t>(arg - fmt));
    out_safe_text(name);
    out_text(arg + 2);
}
