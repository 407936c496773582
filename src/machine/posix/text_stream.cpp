#include "machine/posix/text_stream.h"

#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// One row of UTF-8 forms per lead byte, filled through iconv on first use.
// An entry is up to three UTF-8 bytes and their count in byte 3, so that a
// pair is stored with one four-byte copy; a trail byte whose pair has no
// character holds U+FFFD, a byte that is no trail byte holds count 0.
struct pair_row {
    uint8_t utf8[256][4];
};
std::unique_ptr<pair_row> rows[256];

int convert(const char* to, const char* from, const uint8_t* in, size_t in_len, uint8_t* out,
            size_t out_len) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    size_t src_left = in_len, dst_left = out_len;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || src_left != 0) return 0;
    return static_cast<int>(out_len - dst_left);
}

[[gnu::noinline, gnu::cold]] const pair_row& fill_row(uint8_t lead) {
    rows[lead] = std::make_unique<pair_row>();
    pair_row& row = *rows[lead];
    iconv_t cd = iconv_open("UTF-8", "CP932");
    for (int t = 0; t < 256; ++t) {
        uint8_t* e = row.utf8[t];
        std::memset(e, 0, 4);
        if (!is_trail(static_cast<uint8_t>(t))) continue;
        std::memcpy(e, REPLACEMENT, 3);
        e[3] = 3;
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        uint8_t in[2] = {lead, static_cast<uint8_t>(t)};
        uint8_t out[8];
        char* src = reinterpret_cast<char*>(in);
        char* dst = reinterpret_cast<char*>(out);
        size_t src_left = 2, dst_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) continue;
        size_t n = sizeof out - dst_left;
        if (n == 0 || n > 3) continue;
        std::memcpy(e, out, n);
        e[3] = static_cast<uint8_t>(n);
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return row;
}

inline const pair_row& row_for(uint8_t lead) {
    const pair_row* r = rows[lead].get();
    return r ? *r : fill_row(lead);
}

// The longest UTF-8 that one input byte can produce: a waiting lead byte
// that turns out invalid (3 bytes) and the byte itself (3 bytes), plus the
// spare byte of a four-byte store.
constexpr size_t MAX_PER_BYTE = 7;

// Length of the run of bytes below 80h at the start of p, eight at a time.
size_t ascii_run(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

uint8_t* put_replacement(uint8_t* out) {
    std::memcpy(out, REPLACEMENT, 3);
    return out + 3;
}

}  // namespace

int sjis_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]) {
    if (!is_lead(lead)) return 0;
    const uint8_t* e = row_for(lead).utf8[trail];
    if (e[3] == 0 || std::memcmp(e, REPLACEMENT, 3) == 0) return 0;  // no CP932 pair is U+FFFD
    std::memcpy(out, e, e[3]);
    return e[3];
}

int utf8_to_sjis(const uint8_t* utf8, int len, uint8_t out[2]) {
    uint8_t buf[8];
    int n = convert("CP932", "UTF-8", utf8, static_cast<size_t>(len), buf, sizeof buf);
    if (n < 1 || n > 2) return 0;
    std::memcpy(out, buf, static_cast<size_t>(n));
    return n;
}

void text_stream::write(const uint8_t* bytes, size_t count) {
    if (utf8_) write_utf8(bytes, count);
    else write_plain(bytes, count);
}

void text_stream::write_plain(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        if (len_ == 0 && count >= CAPACITY) {
            write_out(bytes, count);
            return;
        }
        size_t n = CAPACITY - len_;
        if (n > count) n = count;
        std::memcpy(buf_ + len_, bytes, n);
        len_ += n;
        bytes += n;
        count -= n;
        if (len_ == CAPACITY) flush();
    }
}

void text_stream::write_utf8(const uint8_t* bytes, size_t count) {
    uint8_t* out = buf_ + len_;
    // Below this mark one more input byte always fits.
    uint8_t* const limit = buf_ + CAPACITY - MAX_PER_BYTE;
    size_t i = 0;
    if (lead_ && count > 0) {
        // The trail byte of a pair that the last write split.
        const uint8_t* e = row_for(lead_).utf8[bytes[0]];
        lead_ = 0;
        if (out >= limit) {
            len_ = static_cast<size_t>(out - buf_);
            flush();
            out = buf_;
        }
        if (e[3] == 0) {
            out = put_replacement(out);   // and the byte is taken afresh below
        } else {
            std::memcpy(out, e, 4);
            out += e[3];
            i = 1;
        }
    }
    while (i < count) {
        if (out >= limit) {
            len_ = static_cast<size_t>(out - buf_);
            flush();
            out = buf_;
        }
        uint8_t b = bytes[i];
        if (b < 0x80) {
            // Runs of ASCII, control bytes and escape sequences pass as they are.
            size_t room = static_cast<size_t>(buf_ + CAPACITY - out);
            size_t n = ascii_run(bytes + i, count - i < room ? count - i : room);
            std::memcpy(out, bytes + i, n);
            out += n;
            i += n;
        } else if (is_lead(b)) {
            if (i + 1 == count) {
                lead_ = b;   // the trail byte comes with the next write
                break;
            }
            const uint8_t* e = row_for(b).utf8[bytes[i + 1]];
            if (e[3] == 0) {
                out = put_replacement(out);   // the next byte starts afresh
                i += 1;
                continue;
            }
            std::memcpy(out, e, 4);
            out += e[3];
            i += 2;
            // Kanji text is runs of pairs: the rest of the run here, with one
            // test per pair for the buffer's end.
            // Only lead bytes ever get a row, so a row present is the test;
            // the spaces and line ends between kanji stay in this loop.
            while (i + 1 < count && out < limit) {
                uint8_t c = bytes[i];
                if (c < 0x80) {
                    *out++ = c;
                    ++i;
                    continue;
                }
                const pair_row* r = rows[c].get();
                if (!r) break;
                e = r->utf8[bytes[i + 1]];
                if (e[3] == 0) break;
                std::memcpy(out, e, 4);
                out += e[3];
                i += 2;
            }
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Half-width katakana: U+FF61..U+FF9F.
            unsigned cp = 0xFF61u + (b - 0xA1u);
            out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
            out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            out += 3;
            i += 1;
        } else {
            out = put_replacement(out);
            i += 1;
        }
    }
    len_ = static_cast<size_t>(out - buf_);
}

void text_stream::write_out(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd_, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        return;  // the terminal is gone: output is dropped, as DOS would
    }
}

void text_stream::flush() {
    if (len_ == 0) return;
    write_out(buf_, len_);
    len_ = 0;
}
