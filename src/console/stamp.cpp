/*
 * Splits each write at its LFs and puts the local time before each line's first byte. The caller's
 * stamp_state carries an open line over to the next write.
 */
#include "console/stamp.h"

#include <cstring>

namespace {

// Writes value as width decimal digits at p, the lowest digit last.
void put_digits(char* p, int value, int width) {
    if (value < 0) value = 0;
    // Digits beyond width are lost from the top: 1234 in width 3 gives 234.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

void format_stamp(const wall_time& t, char (&out)[STAMP_LEN + 1]) {
    // The template brings the punctuation and the ending zero; only its digits are overwritten.
    std::memcpy(out, "[0000-00-00 00:00:00.000] ", STAMP_LEN + 1);
    put_digits(out + 1, t.tm.tm_year + 1900, 4);
    put_digits(out + 6, t.tm.tm_mon + 1, 2);
    put_digits(out + 9, t.tm.tm_mday, 2);
    put_digits(out + 12, t.tm.tm_hour, 2);
    put_digits(out + 15, t.tm.tm_min, 2);
    put_digits(out + 18, t.tm.tm_sec, 2);
    put_digits(out + 21, t.ms, 3);
}

void write_stamped(stamp_state& st, FILE* f, const uint8_t* bytes, size_t len) {
    // One reading of the clock a write: its lines came together.
    char stamp[STAMP_LEN + 1];
    bool have_stamp = false;
    size_t done = 0;
    while (done < len) {
        if (st.line_start) {
            if (!have_stamp) {
                wall_time now;
                mach->local_time(now);
                format_stamp(now, stamp);
                have_stamp = true;
            }
            std::fwrite(stamp, 1, STAMP_LEN, f);
            st.line_start = false;
        }
        const void* lf = std::memchr(bytes + done, '\n', len - done);
        // One past the LF, so the LF ends its own line; with no LF the rest goes out and the line
        // stays open.
        size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes) + 1 : len;
        std::fwrite(bytes + done, 1, end - done, f);
        done = end;
        if (lf) st.line_start = true;
    }
}
