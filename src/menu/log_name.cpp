/*
 * Expands a pattern in one pass from left to right, each step consuming a conversion, an & pair or
 * a single byte. Everything written goes through name_out, whose overflow flag stops the loop and
 * turns the result into -1. Substituted text is not scanned again, so a % in the host stays a
 * plain %.
 */
#include "menu/log_name.h"

#include <cstdio>
#include <cstring>

namespace {

// Where the expanded name is written, up to its bound.
struct name_out {
    char* p;
    size_t size;
    size_t len = 0;
    bool overflow = false;

    void put(char c) {
        // One byte stays free for the end mark: with size 4, three characters fit and the fourth
        // sets overflow.
        if (len + 1 >= size) {
            overflow = true;
            return;
        }
        p[len++] = c;
    }
    void put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) put(s[i]);
    }
};

bool host_byte_unsafe(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\'; }

void put_host(name_out& out, const char* host) {
    for (const char* h = host; *h; ++h) {
        bool leading_dot = h == host && *h == '.';
        out.put(host_byte_unsafe(static_cast<unsigned char>(*h)) || leading_dot ? '_' : *h);
    }
}

// The length of the strftime conversion at p (its '%' first): flags, a
// width, an E or O modifier, then the conversion letter; 0 when none
// follows.
size_t conversion_length(const char* p) {
    // strchr also finds the terminating NUL, so p[n] is tested first. For %-5d, n is 2 after the
    // flag and 3 after the width, and 4 is returned.
    size_t n = 1;
    while (p[n] && std::strchr("_-0^#", p[n])) ++n;
    while (p[n] >= '0' && p[n] <= '9' && n < 8) ++n;
    if (p[n] == 'E' || p[n] == 'O') ++n;
    return p[n] ? n + 1 : 0;
}

void put_time(name_out& out, const char* conv, size_t n, const std::tm& t) {
    char format[16];
    char text[256];
    // A conversion too long for format is copied as written.
    if (n >= sizeof format) {
        out.put(conv, n);
        return;
    }
    std::memcpy(format, conv, n);
    format[n] = '\0';
    size_t m = std::strftime(text, sizeof text, format, &t);
    out.put(text, m);
}

}  // namespace

int expand_log_name(const char* pattern, const char* host, uint16_t port, const std::tm& t, char* out,
                    size_t size) {
    if (size == 0) return -1;
    name_out o{out, size};
    for (const char* p = pattern; *p && !o.overflow;) {
        if (*p == '%') {
            size_t n = conversion_length(p);
            if (n == 0) {
                o.put(*p++);
                continue;
            }
            put_time(o, p, n, t);
            p += n;
        } else if (*p == '&' && (p[1] == 'H' || p[1] == 'h')) {
            put_host(o, host);
            p += 2;
        } else if (*p == '&' && (p[1] == 'P' || p[1] == 'p')) {
            char digits[8];
            int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(port));
            o.put(digits, static_cast<size_t>(n));
            p += 2;
        } else if (*p == '&' && p[1] == '&') {
            o.put('&');
            p += 2;
        } else {
            o.put(*p++);
        }
    }
    // In bounds after an overflow too, since put keeps len below size.
    out[o.len] = '\0';
    if (o.overflow || o.len == 0) return -1;
    return static_cast<int>(o.len);
}
