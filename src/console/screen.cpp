#include "console/screen.h"

#include <cstring>
#include <vector>

#include "console/output.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace {

// Every byte the capture file gets goes through here.
void capture_put(console_ctx& con, const uint8_t* bytes, size_t len) {
    if (len == 0) return;
    if (con.capture_stamped) write_stamped(con.capture_stamp, con.capture_file, bytes, len);
    else std::fwrite(bytes, 1, len, con.capture_file);
    con.capture_dirty = true;
}

// The shown slice in the locale's code, in pieces that fit the buffer.
void capture_local(console_ctx& con, const uint8_t* bytes, size_t len) {
    constexpr size_t PIECE = 256;
    uint8_t out[SJIS_TO_LOCAL_MAX(PIECE)];
    for (size_t done = 0; done < len; done += PIECE) {
        size_t n = len - done < PIECE ? len - done : PIECE;
        size_t m = mach->sjis_to_local(con.capture_carry, bytes + done, n, out);
        capture_put(con, out, m);
    }
}

// The PC-88VA console service takes a 00h-ended text; a copy keeps the
// caller's buffer (and the byte after the slice) untouched. A slice longer
// than the copy (no converter makes one) is shown in pieces rather than
// cut; an empty one still makes its one call.
void va_console_write(const uint8_t* bytes, int16_t len) {
    uint8_t text[CONSOLE_TEXT_MAX + 1];
    int16_t done = 0;
    do {
        int16_t n = static_cast<int16_t>(len - done > CONSOLE_TEXT_MAX ? CONSOLE_TEXT_MAX : len - done);
        std::memcpy(text, bytes + done, static_cast<size_t>(n));
        text[n] = 0;
        mach->console_text(text);
        done = static_cast<int16_t>(done + n);
    } while (done < len);
}

}  // namespace

void screen_write(console_ctx& con, const uint8_t* bytes, int16_t len) {
    if (len < 0) len = 0;
    if (con.va_console) va_console_write(bytes, len);
    else if (len > 0) mach->out_write(bytes, static_cast<size_t>(len));
    if (!con.capture_file || len <= 0) return;
    if (con.capture_in_local) capture_local(con, bytes, static_cast<size_t>(len));
    else capture_put(con, bytes, static_cast<size_t>(len));
}

void screen_write_chars(console_ctx& con, const uint8_t* utf8, int16_t len) {
    if (len <= 0) return;
    if (!con.va_console) mach->out_write_chars(utf8, static_cast<size_t>(len));
    if (!con.va_console && !con.capture_file) return;
    // Shift_JIS never takes more bytes than UTF-8, so one buffer of the
    // slice's size holds either form.
    uint8_t sjis[CONSOLE_TEXT_MAX + 1];
    uint8_t* text = sjis;
    std::vector<uint8_t> large;
    if (static_cast<size_t>(len) > sizeof sjis) {
        large.resize(static_cast<size_t>(len));
        text = large.data();
    }
    size_t n = mach->chars_to_sjis(utf8, static_cast<size_t>(len), text);
    if (con.va_console) va_console_write(text, static_cast<int16_t>(n));
    if (!con.capture_file) return;
    if (con.capture_in_local) n = mach->chars_to_local(utf8, static_cast<size_t>(len), text);
    capture_put(con, text, n);
}

void capture_begin(console_ctx& con, FILE* f) {
    con.capture_file = f;
    con.capture_in_local = settings.capture_local != 0;
    con.capture_carry = text_carry{};
    con.capture_stamped = settings.timestamp != 0;
    con.capture_stamp = stamp_state{};
    con.capture_dirty = false;
}

void capture_flush(console_ctx& con) {
    if (!con.capture_file || !con.capture_dirty) return;
    con.capture_dirty = false;
    // A full disk or a reader gone: the text is lost, the capture stays.
    if (std::fflush(con.capture_file) != 0) std::clearerr(con.capture_file);
}

void hex_dump(const uint8_t* bytes, int16_t len) {
    static const char digits[] = "0123456789ABCDEF";
    char line[3 * 64 + 1];
    int n = 0;
    for (int16_t i = 0; i < len; ++i) {
        line[n++] = digits[bytes[i] >> 4];
        line[n++] = digits[bytes[i] & 0x0F];
        line[n++] = ' ';
        if (n == 3 * 64) { out_bytes(reinterpret_cast<uint8_t*>(line), static_cast<size_t>(n)); n = 0; }
    }
    line[n++] = '\n';
    out_bytes(reinterpret_cast<uint8_t*>(line), static_cast<size_t>(n));
}
