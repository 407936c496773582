#include "console/output.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"

namespace {

// Longest message: a usage line or a trace with a 255-character host name.
constexpr size_t MESSAGE_MAX = 1024;

// Rewrites the "F" size modifier away ("%Fs" -> "%s", "%0.0Fs" -> "%0.0s").
void strip_far_modifier(const char* fmt, char* out, size_t size) {
    size_t o = 0;
    for (const char* p = fmt; *p && o + 1 < size; ++p) {
        if (*p != '%') { out[o++] = *p; continue; }
        out[o++] = *p++;
        if (*p == '%') { if (o + 1 < size) out[o++] = '%'; continue; }
        while (*p && std::strchr("-+ #0123456789.", *p) && o + 1 < size) out[o++] = *p++;
        if (*p == 'F') ++p;
        if (!*p) break;
        if (o + 1 < size) out[o++] = *p;
    }
    out[o] = '\0';
}

void vwrite(bool to_err, const char* fmt, va_list args) {
    char buf[MESSAGE_MAX];
    int n = format_message(buf, sizeof buf, fmt, args);
    if (n <= 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
    if (to_err) mach->err_write(bytes, static_cast<size_t>(n));
    else mach->out_write(bytes, static_cast<size_t>(n));
}

}  // namespace

int format_message(char* out, size_t size, const char* fmt, va_list args) {
    char plain[MESSAGE_MAX];
    strip_far_modifier(fmt, plain, sizeof plain);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(out, size, plain, args);
#pragma GCC diagnostic pop
    if (n < 0) { out[0] = '\0'; return 0; }
    if (static_cast<size_t>(n) >= size) n = static_cast<int>(size - 1);
    return n;
}

void out_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vwrite(false, fmt, args);
    va_end(args);
}

void err_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vwrite(true, fmt, args);
    va_end(args);
}

void out_text(const char* text) {
    mach->out_write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void out_bytes(const uint8_t* bytes, size_t count) { mach->out_write(bytes, count); }

void out_flush() { mach->out_flush(); }
