#include "machine/posix/text_stream.h"

#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr size_t FLUSH_AT = 64 * 1024;
constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// One row of UTF-8 forms per lead byte, filled through iconv on first use:
// each entry holds the length in byte 0 and up to three bytes.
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

void fill_row(uint8_t lead, pair_row& row) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    for (int t = 0; t < 256; ++t) {
        row.utf8[t][0] = 0;
        if (cd == reinterpret_cast<iconv_t>(-1) || !is_trail(static_cast<uint8_t>(t))) continue;
        uint8_t in[2] = {lead, static_cast<uint8_t>(t)};
        uint8_t out[8];
        char* src = reinterpret_cast<char*>(in);
        char* dst = reinterpret_cast<char*>(out);
        size_t src_left = 2, dst_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) continue;
        size_t n = sizeof out - dst_left;
        if (n == 0 || n > 3) continue;
        row.utf8[t][0] = static_cast<uint8_t>(n);
        std::memcpy(&row.utf8[t][1], out, n);
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

}  // namespace

int sjis_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]) {
    if (!is_lead(lead)) return 0;
    if (!rows[lead]) {
        rows[lead] = std::make_unique<pair_row>();
        fill_row(lead, *rows[lead]);
    }
    const uint8_t* e = rows[lead]->utf8[trail];
    std::memcpy(out, e + 1, e[0]);
    return e[0];
}

int utf8_to_sjis(const uint8_t* utf8, int len, uint8_t out[2]) {
    uint8_t buf[8];
    int n = convert("CP932", "UTF-8", utf8, static_cast<size_t>(len), buf, sizeof buf);
    if (n < 1 || n > 2) return 0;
    std::memcpy(out, buf, static_cast<size_t>(n));
    return n;
}

void text_stream::put_pair(uint8_t lead, uint8_t trail) {
    uint8_t u[4];
    int n = sjis_pair_to_utf8(lead, trail, u);
    if (n == 0) put_invalid();
    else buf_.insert(buf_.end(), u, u + n);
}

void text_stream::put_invalid() { buf_.insert(buf_.end(), REPLACEMENT, REPLACEMENT + 3); }

void text_stream::write(const uint8_t* bytes, size_t count) {
    if (!utf8_) {
        buf_.insert(buf_.end(), bytes, bytes + count);
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = bytes[i];
            if (lead_) {
                uint8_t lead = lead_;
                lead_ = 0;
                if (is_trail(b)) { put_pair(lead, b); continue; }
                put_invalid();  // and b is taken afresh below
            }
            if (b < 0x80) {
                // Runs of ASCII, control bytes and escape sequences pass as they are.
                size_t j = i;
                while (j < count && bytes[j] < 0x80) ++j;
                buf_.insert(buf_.end(), bytes + i, bytes + j);
                i = j - 1;
            } else if (b >= 0xA1 && b <= 0xDF) {
                // Half-width katakana: U+FF61..U+FF9F.
                unsigned cp = 0xFF61u + (b - 0xA1u);
                uint8_t u[3] = {static_cast<uint8_t>(0xE0 | (cp >> 12)),
                                static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                                static_cast<uint8_t>(0x80 | (cp & 0x3F))};
                buf_.insert(buf_.end(), u, u + 3);
            } else if (is_lead(b)) {
                lead_ = b;
            } else {
                put_invalid();
            }
        }
    }
    if (buf_.size() >= FLUSH_AT) flush();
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
    if (buf_.empty()) return;
    write_out(buf_.data(), buf_.size());
    buf_.clear();
    if (buf_.capacity() > 4 * FLUSH_AT) buf_.shrink_to_fit();
}
