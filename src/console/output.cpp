#include "console/output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/safe_text.h"
#include "machine/machine.h"

namespace {

// Most messages fit this; a longer one (a long host text, a long file
// name) is formatted again into a buffer as large as it needs, up to
// MESSAGE_LIMIT, so it is printed whole with its closing text and line end.
constexpr size_t MESSAGE_MAX = 1024;
constexpr size_t MESSAGE_LIMIT = 1 << 20;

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
    char small[MESSAGE_MAX];
    std::vector<char> large;
    char* buf = small;
    size_t size = sizeof small;
    int n = format_message(buf, size, fmt, args);
    // A result that fills the buffer may have been cut.
    while (static_cast<size_t>(n) + 1 >= size && size < MESSAGE_LIMIT) {
        size *= 8;
        large.resize(size);
        buf = large.data();
        n = format_message(buf, size, fmt, args);
    }
    if (n <= 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
    if (to_err) mach->err_write(bytes, static_cast<size_t>(n));
    else mach->out_write(bytes, static_cast<size_t>(n));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// One conversion with its '*' width and precision values.
template <typename T>
int put_one(char* dst, size_t room, const char* spec, int stars, const int* star, T value) {
    switch (stars) {
    case 0: return std::snprintf(dst, room, spec, value);
    case 1: return std::snprintf(dst, room, spec, star[0], value);
    default: return std::snprintf(dst, room, spec, star[0], star[1], value);
    }
}
#pragma GCC diagnostic pop

}  // namespace

// Each conversion is formatted on its own so that every string argument can
// be made safe first: the strings a message is given come from host names,
// data files and typed names, and their control bytes must not reach the
// terminal (console/safe_text.h). The program's own texts have none.
int format_message(char* out, size_t size, const char* fmt, va_list args) {
    if (size == 0) return 0;
    char plain[MESSAGE_MAX];
    strip_far_modifier(fmt, plain, sizeof plain);
    va_list ap;
    va_copy(ap, args);
    size_t o = 0;
    const char* p = plain;
    while (*p && o + 1 < size) {
        if (*p != '%') { out[o++] = *p++; continue; }
        const char* start = p++;
        if (*p == '%') { out[o++] = '%'; ++p; continue; }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        int stars = 0;
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') { ++stars; ++p; }
            else while (*p >= '0' && *p <= '9') ++p;
        }
        int longs = 0;
        bool wide = false;
        while (*p && std::strchr("hlzjt", *p)) {
            if (*p == 'l') ++longs;
            if (*p == 'z' || *p == 'j' || *p == 't') wide = true;
            ++p;
        }
        char conv = *p;
        if (!conv) break;
        ++p;
        char spec[32];
        size_t spec_len = static_cast<size_t>(p - start);
        if (spec_len >= sizeof spec) break;
        std::memcpy(spec, start, spec_len);
        spec[spec_len] = '\0';
        int star[2] = {0, 0};
        for (int i = 0; i < stars; ++i) star[i] = va_arg(ap, int);
        char* dst = out + o;
        size_t room = size - o;
        int n = 0;
        switch (conv) {
        case 's': {
            const char* text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            std::string safe(std::strlen(text), '\0');
            safe_copy(safe.data(), safe.size() + 1, text);
            n = put_one(dst, room, spec, stars, star, safe.c_str());
            break;
        }
        case 'd': case 'i':
            if (wide || longs == 1) n = put_one(dst, room, spec, stars, star, va_arg(ap, long));
            else if (longs >= 2) n = put_one(dst, room, spec, stars, star, va_arg(ap, long long));
            else n = put_one(dst, room, spec, stars, star, va_arg(ap, int));
            break;
        case 'u': case 'o': case 'x': case 'X':
            if (wide || longs == 1) n = put_one(dst, room, spec, stars, star, va_arg(ap, unsigned long));
            else if (longs >= 2) n = put_one(dst, room, spec, stars, star, va_arg(ap, unsigned long long));
            else n = put_one(dst, room, spec, stars, star, va_arg(ap, unsigned));
            break;
        case 'c': {
            int c = va_arg(ap, int);
            if (unsafe_byte(static_cast<uint8_t>(c))) c = '?';
            n = put_one(dst, room, spec, stars, star, c);
            break;
        }
        case 'p': n = put_one(dst, room, spec, stars, star, va_arg(ap, void*)); break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            n = put_one(dst, room, spec, stars, star, va_arg(ap, double));
            break;
        default: n = 0; break;  // not a conversion the messages use: left out
        }
        if (n < 0) break;
        o += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
    }
    va_end(ap);
    out[o] = '\0';
    return static_cast<int>(o);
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

void out_chars(const uint8_t* utf8, size_t count) { mach->out_write_chars(utf8, count); }

void out_flush() { mach->out_flush(); }
