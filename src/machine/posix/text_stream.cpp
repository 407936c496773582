#include "machine/posix/text_stream.h"

#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// A stalled terminal is written in pieces no larger than what a pipe
// (PIPE_BUF) or a pseudo-terminal reporting POLLOUT takes without blocking,
// and looked at again this often.
constexpr size_t STALL_PIECE = 512;
constexpr int STALL_POLL_MS = 100;

bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The UTF-8 form of every pair, indexed by the two bytes as they stand in
// memory read as one little-endian 16-bit word (lead byte low, trail byte
// high), a lead byte's entries filled through iconv on first use. An entry
// is up to three UTF-8 bytes and their count in byte 3, so that a pair is
// stored with one four-byte copy; a trail byte whose pair has no character
// holds U+FFFD. Count 0 marks what is no pair: a byte that is no trail
// byte, and every lead byte not (yet) filled, among them all bytes that
// lead none, so one load tells the runs below whether two bytes are a pair
// they can take. Only the entries of lead bytes used are ever touched.
struct pair_table {
    uint8_t utf8[256 * 256][4];
    bool filled[256];
};
pair_table pairs;

inline const uint8_t* pair_entry(uint8_t lead, uint8_t trail) { return pairs.utf8[lead | trail << 8]; }

// The entry of the pair in bits 16k-16k+15 of a word read with load8_native below.
inline const uint8_t* word_entry(uint64_t w, int k) {
    if constexpr (std::endian::native == std::endian::little) return pairs.utf8[(w >> (16 * k)) & 0xFFFF];
    return pair_entry(static_cast<uint8_t>(w >> (56 - 16 * k)), static_cast<uint8_t>(w >> (48 - 16 * k)));
}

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

// One character through cd, from its initial state: the length of its form
// in out, 0 when it has none.
size_t convert_one(iconv_t cd, const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    size_t src_left = in_len, dst_left = out_len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return 0;
    return out_len - dst_left;
}

[[gnu::noinline, gnu::cold]] void fill_row(uint8_t lead) {
    pairs.filled[lead] = true;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    for (int t = 0; t < 256; ++t) {
        uint8_t* e = pairs.utf8[lead | t << 8];
        std::memset(e, 0, 4);
        if (!is_trail(static_cast<uint8_t>(t))) continue;
        std::memcpy(e, REPLACEMENT, 3);
        e[3] = 3;
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        uint8_t in[2] = {lead, static_cast<uint8_t>(t)};
        uint8_t out[8];
        size_t n = convert_one(cd, in, sizeof in, out, sizeof out);
        if (n == 0 || n > 3) continue;
        std::memcpy(e, out, n);
        e[3] = static_cast<uint8_t>(n);
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// The entry of a pair led by a lead byte, its row filled when it is not yet.
inline const uint8_t* lead_entry(uint8_t lead, uint8_t trail) {
    if (!pairs.filled[lead]) fill_row(lead);
    return pair_entry(lead, trail);
}

// Unaligned eight-byte load and store in the machine's own byte order,
// which does not matter here: the masks below look at every byte alike,
// and a count of leading bytes is taken from the lowest address on a
// little-endian machine only.
inline uint64_t load8_native(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void store8_native(uint8_t* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Bytes below 80h at the start of w, as load8_native read them.
inline size_t leading_ascii(uint64_t w) {
    uint64_t high = w & HIGH_BITS;
    if constexpr (std::endian::native == std::endian::big) return static_cast<size_t>(std::countl_zero(high) >> 3);
    return static_cast<size_t>(std::countr_zero(high) >> 3);
}

// The four-byte store of one pair's entry; returns the UTF-8 count.
inline size_t put_entry(uint8_t*& out, const uint8_t* e) {
    std::memcpy(out, e, 4);
    out += e[3];
    return e[3];
}

// Takes from bytes[i] the runs that need no state: plain bytes below 80h
// and pairs whose row is filled, both exactly as the byte-at-a-time steps
// would take them; returns where the first byte of neither kind is, or
// where fewer than eight bytes are left.
//
// Stores are made ahead of what is taken (up to 16 bytes of ASCII, four
// bytes per pair). They stay in the caller's room: what came out so far is
// at most three bytes per byte read plus a carried pair's three, the room
// is three bytes per byte plus three, and at least eight bytes are unread.
size_t sjis_runs(const uint8_t* bytes, size_t i, size_t count, uint8_t*& out_ref) {
    uint8_t* out = out_ref;   // a local pointer: the byte stores cannot touch it
    while (i + 8 <= count) {
        uint64_t w = load8_native(bytes + i);
        if ((w & HIGH_BITS) == 0) {
            store8_native(out, w);
            out += 8;
            i += 8;
#if defined(__SSE2__)
            // A run of ASCII is likely longer: sixteen bytes a step.
            while (i + 16 <= count) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
                if (high) {
                    // Moved on only here, so that the step's count does
                    // not wait for the bytes' test.
                    auto plain = static_cast<size_t>(std::countr_zero(high));
                    out += plain;
                    i += plain;
                    break;
                }
                out += 16;
                i += 16;
            }
#endif
            continue;
        }
        size_t plain = leading_ascii(w);
        if (plain) {
            store8_native(out, w);
            out += plain;
            i += plain;
            continue;
        }
        // A pair at bytes[i]: the four pairs from here are looked up
        // together, and taken at once when all four are pairs (the common
        // case in kanji text), else as far as they are.
        const uint8_t* e0 = word_entry(w, 0);
        const uint8_t* e1 = word_entry(w, 1);
        const uint8_t* e2 = word_entry(w, 2);
        const uint8_t* e3 = word_entry(w, 3);
        if (e0[3] && e1[3] && e2[3] && e3[3]) {
            put_entry(out, e0);
            put_entry(out, e1);
            put_entry(out, e2);
            put_entry(out, e3);
            i += 8;
            continue;
        }
        if (!e0[3]) break;
        put_entry(out, e0);
        i += 2;
        if (!e1[3]) continue;
        put_entry(out, e1);
        i += 2;
        if (!e2[3]) continue;
        put_entry(out, e2);
        i += 2;
    }
    out_ref = out;
    return i;
}

uint8_t* put_replacement(uint8_t* out) {
    std::memcpy(out, REPLACEMENT, 3);
    return out + 3;
}

}  // namespace

int sjis_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]) {
    if (!sjis_lead(lead)) return 0;
    const uint8_t* e = lead_entry(lead, trail);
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

// Length of the UTF-8 character at p, whose lead byte is at least 80h; 0
// when no whole character starts there.
size_t utf8_char_len(const uint8_t* p) {
    size_t need = utf8_need(p[0]);
    for (size_t k = 1; k < need; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return need;
}

size_t utf8_text_to_sjis(const char* text, char* out, size_t size) {
    if (size == 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    size_t len = 0;
    while (*p) {
        uint8_t sj[2] = {static_cast<uint8_t>(*p), 0};
        int n = 1;
        size_t used = 1;
        if (*p >= 0x80) {
            used = utf8_char_len(p);
            n = used ? utf8_to_sjis(p, static_cast<int>(used), sj) : 0;
            if (used == 0) used = 1;
            if (n == 0) {
                sj[0] = '?';
                n = 1;
            }
        }
        if (len + static_cast<size_t>(n) > size - 1) break;
        std::memcpy(out + len, sj, static_cast<size_t>(n));
        len += static_cast<size_t>(n);
        p += used;
    }
    out[len] = '\0';
    return len;
}

size_t sjis_stream_to_utf8(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) {
    uint8_t* const start = out;
    size_t i = 0;
    if (carry.len && count > 0) {
        // The trail byte of a pair that the last call split.
        const uint8_t* e = lead_entry(carry.bytes[0], bytes[0]);
        carry.len = 0;
        if (e[3] == 0) {
            out = put_replacement(out);   // and the byte is taken afresh below
        } else {
            put_entry(out, e);
            i = 1;
        }
    }
    while (i < count) {
        i = sjis_runs(bytes, i, count, out);
        if (i == count) break;
        // One byte or pair at a time: the last few bytes, and what the runs
        // do not take (a row not yet filled, half-width katakana, a byte
        // that starts nothing).
        uint8_t b = bytes[i];
        if (b < 0x80) {
            *out++ = b;
            i += 1;
        } else if (sjis_lead(b)) {
            if (i + 1 == count) {
                carry.bytes[0] = b;   // the trail byte comes with the next call
                carry.len = 1;
                break;
            }
            const uint8_t* e = lead_entry(b, bytes[i + 1]);
            if (e[3] == 0) {
                out = put_replacement(out);   // the next byte starts afresh
                i += 1;
                continue;
            }
            put_entry(out, e);
            i += 2;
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
    return static_cast<size_t>(out - start);
}

namespace {

// The Shift_JIS form of every code point of the BMP, lead byte high (a
// single byte below 100h), 0 where CP932 has none; a block of 256 code
// points is filled through iconv the first time one of them is looked up.
struct sjis_of_bmp {
    uint16_t sjis[0x10000];
    bool filled[0x100];
};
sjis_of_bmp bmp;

[[gnu::noinline, gnu::cold]] void fill_block(unsigned block) {
    bmp.filled[block] = true;
    iconv_t cd = iconv_open("CP932", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned cp = block << 8; cp < (block + 1) << 8; ++cp) {
        uint8_t in[4] = {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8), 0, 0};
        uint8_t out[4];
        size_t n = convert_one(cd, in, sizeof in, out, sizeof out);
        // Only a printable byte or a real pair stands for a character here.
        if (n == 1 && out[0] >= 0x20 && out[0] != 0x7F) bmp.sjis[cp] = out[0];
        else if (n == 2 && sjis_lead(out[0])) bmp.sjis[cp] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }
    iconv_close(cd);
}

// The code points a terminal shows two columns wide (East Asian Wide and
// Fullwidth, in the blocks that hold them).
struct wide_range {
    uint32_t first, last;
};
constexpr wide_range wide_ranges[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool wide(uint32_t cp) {
    for (const wide_range& r : wide_ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

constexpr uint8_t WIDE_STAND_IN[] = {0x81, 0xAC};   // 〓

// The code point of the well-formed character of n bytes at p.
uint32_t code_point(const uint8_t* p, size_t n) {
    uint32_t cp = n == 2 ? p[0] & 0x1Fu : n == 3 ? p[0] & 0x0Fu : p[0] & 0x07u;
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (p[k] & 0x3Fu);
    return cp;
}

}  // namespace

size_t utf8_chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out) {
    size_t o = 0;
    size_t i = 0;
    while (i < count) {
        uint8_t b = utf8[i];
        if (b < 0x80) {
            out[o++] = b;
            ++i;
            continue;
        }
        size_t n = utf8_need(b);
        if (n == 0 || i + n > count || utf8_char_len(utf8 + i) != n) {
            out[o++] = '?';
            ++i;
            continue;
        }
        uint32_t cp = code_point(utf8 + i, n);
        i += n;
        uint16_t sj = 0;
        if (cp < 0x10000) {
            if (!bmp.filled[cp >> 8]) fill_block(cp >> 8);
            sj = bmp.sjis[cp];
        }
        if (sj >= 0x100) {
            out[o++] = static_cast<uint8_t>(sj >> 8);
            out[o++] = static_cast<uint8_t>(sj);
        } else if (sj) {
            out[o++] = static_cast<uint8_t>(sj);
        } else if (wide(cp)) {
            out[o++] = WIDE_STAND_IN[0];
            out[o++] = WIDE_STAND_IN[1];
        } else {
            out[o++] = '?';
        }
    }
    return o;
}

namespace {

// One whole character (or a byte that starts none) as Shift_JIS; '?' where
// Shift_JIS has no character.
size_t put_sjis_char(const uint8_t* ch, size_t len, uint8_t* out) {
    int n = len > 1 ? utf8_to_sjis(ch, static_cast<int>(len), out) : 0;
    if (n > 0) return static_cast<size_t>(n);
    out[0] = '?';
    return 1;
}

}  // namespace

size_t utf8_stream_to_sjis(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) {
    size_t o = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (carry.len > 0) {
            if ((b & 0xC0) == 0x80) {
                carry.bytes[carry.len++] = b;
                if (carry.len == utf8_need(carry.bytes[0])) {
                    o += put_sjis_char(carry.bytes, carry.len, out + o);
                    carry.len = 0;
                }
                continue;
            }
            // A character cut short: it stands for one '?', and this byte
            // starts afresh.
            out[o++] = '?';
            carry.len = 0;
        }
        if (b < 0x80) {
            out[o++] = b;
        } else if (utf8_need(b) == 0) {
            out[o++] = '?';
        } else {
            carry.bytes[0] = b;
            carry.len = 1;
        }
    }
    return o;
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

namespace {

// Whether all bytes are below 80h: 64 bytes a step, with SSE2.
bool all_ascii(const uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= count; i += 64) {
        __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16))),
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 32)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 48))));
        if (_mm_movemask_epi8(v)) return false;
    }
#endif
    uint64_t high = 0;
    for (; i + 8 <= count; i += 8) high |= load8_native(bytes + i);
    for (; i < count; ++i) high |= bytes[i];
    return (high & HIGH_BITS) == 0;
}

}  // namespace

void text_stream::write_utf8(const uint8_t* bytes, size_t count) {
    // ASCII is the same in UTF-8: such a slice (most of what a Unix host
    // sends) is only copied.
    if (lead_ == 0 && all_ascii(bytes, count)) {
        write_plain(bytes, count);
        return;
    }
    text_carry carry;
    if (lead_) carry.bytes[carry.len++] = lead_;
    // Each piece is cut so that its worst case fits the room left; the
    // buffer is written out once little room is left.
    constexpr size_t LOW_ROOM = 1024;
    while (count > 0) {
        if (CAPACITY - len_ < LOW_ROOM) flush();
        size_t take = (CAPACITY - len_) / 3 - 1;
        if (take > count) take = count;
        len_ += sjis_stream_to_utf8(carry, bytes, take, buf_ + len_);
        bytes += take;
        count -= take;
    }
    lead_ = carry.len ? carry.bytes[0] : 0;
}

void text_stream::write_chars(const uint8_t* utf8, size_t count) {
    if (lead_) {
        // A pair of the program's own text cut by host characters: the lead
        // byte stands for nothing whole.
        lead_ = 0;
        if (utf8_) write_plain(REPLACEMENT, sizeof REPLACEMENT);
    }
    if (utf8_) {
        write_plain(utf8, count);
        return;
    }
    // Each piece ends where a character does; it never grows, so the room
    // left is enough.
    constexpr size_t LOW_ROOM = 1024;
    while (count > 0) {
        if (CAPACITY - len_ < LOW_ROOM) flush();
        size_t take = CAPACITY - len_;
        if (take >= count) take = count;
        else while (take > 0 && (utf8[take] & 0xC0) == 0x80) --take;
        len_ += utf8_chars_to_sjis(utf8, take, buf_ + len_);
        utf8 += take;
        count -= take;
    }
}

void text_stream::write_out(const uint8_t* bytes, size_t count) {
    // The first write goes straight out. Once the terminal has not taken
    // everything, each further piece waits in poll with a bound, so a
    // pending signal is seen even when the terminal is never read again.
    bool waiting = false;
    while (count > 0 && !stopped()) {
        if (waiting) {
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, STALL_POLL_MS);
            if (r == 0 || (r < 0 && errno == EINTR)) continue;
            if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return;
        }
        size_t piece = waiting && count > STALL_PIECE ? STALL_PIECE : count;
        ssize_t n = ::write(fd_, bytes, piece);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            waiting = static_cast<size_t>(n) < piece || waiting;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            waiting = true;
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
