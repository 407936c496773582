// UTF-8 hosts: the host's characters are handed on as they came, each
// checked to be well formed first; what is not becomes U+FFFD, one for each
// maximal subpart (the longest start of a well-formed sequence, or a single
// byte that starts none), as Unicode recommends.
#include <bit>
#include <cstring>

#include "kanji/byte_runs.h"
#include "kanji/kanji.h"
#include "kanji/rx_utf8_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// What a lead byte needs: the sequence's length and the range of its second
// byte, which rules out the overlong forms (E0h, F0h), the surrogates (EDh)
// and what lies beyond U+10FFFF (F4h). Every later byte is 80h-BFh.
struct utf8_lead_row {
    uint8_t first, last;   // lead bytes
    uint8_t need;
    uint8_t lo, hi;        // second byte
};

constexpr utf8_lead_row lead_rows[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

struct utf8_lead {
    uint8_t need = 0;   // 0: the byte starts no character
    uint8_t lo = 0, hi = 0;
};

struct lead_table {
    utf8_lead v[256];
};

constexpr lead_table make_leads() {
    lead_table t{};
    for (const utf8_lead_row& r : lead_rows)
        for (int b = r.first; b <= r.last; ++b) t.v[b] = {r.need, r.lo, r.hi};
    return t;
}

constexpr lead_table leads = make_leads();
static_assert(leads.v[0xC1].need == 0 && leads.v[0xC2].need == 2 && leads.v[0xF5].need == 0);

// Whether b may stand at position k (1 and on) of the sequence led by lead.
inline bool continues(uint8_t lead, int k, uint8_t b) {
    const utf8_lead& l = leads.v[lead];
    return k == 1 ? b >= l.lo && b <= l.hi : (b & 0xC0) == 0x80;
}

// The sequence at p (p[0] at least 80h), avail bytes there: its length when
// it is a well-formed character; 0 when it is not, *sub then the length of
// its maximal subpart; -1 when the bytes end inside a well-formed start.
inline int sequence_at(const uint8_t* p, int avail, int& sub) {
    const utf8_lead& l = leads.v[p[0]];
    if (!l.need) {
        sub = 1;
        return 0;
    }
    for (int k = 1; k < l.need; ++k) {
        if (k >= avail) return -1;
        if (!continues(p[0], k, p[k])) {
            sub = k;
            return 0;
        }
    }
    return l.need;
}

// Where the run of bytes below 80h from bytes[i] ends.
inline int ascii_end(const uint8_t* bytes, int i, int len) {
#if defined(__SSE2__)
    while (i + 16 <= len) {
        auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i))));
        if (high) return i + std::countr_zero(high);
        i += 16;
    }
#endif
    while (i + 8 <= len) {
        uint64_t high = load8_le(bytes + i) & BYTES_80;
        if (high) return i + (std::countr_zero(high) >> 3);
        i += 8;
    }
    while (i < len && bytes[i] < 0x80) ++i;
    return i;
}

// How many bytes the well-formed character at bytes[i] (its lead byte at
// least 80h) has when it is of the two- or three-byte kinds most text is
// made of and the bytes to read it are there; 0 otherwise, for
// sequence_at to decide. One load and two masks, no loop.
inline int common_char_at(const uint8_t* bytes, int i, int len) {
    if (i + 4 > len) return 0;
    uint32_t w;
    std::memcpy(&w, bytes + i, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    uint8_t lead = static_cast<uint8_t>(w);
    uint8_t second = static_cast<uint8_t>(w >> 8);
    if ((w & 0xC0C0F0u) == 0x8080E0u) {
        // E0h needs A0h on (no overlong form), EDh stops at 9Fh (no surrogate).
        if (lead == 0xE0 ? second >= 0xA0 : lead != 0xED || second <= 0x9F) return 3;
        return 0;
    }
    if ((w & 0xC0E0u) == 0x80C0u && lead >= 0xC2) return 2;
    return 0;
}

inline void put_replacement(rx_sink& sink) { sink.show_chars(REPLACEMENT, sizeof REPLACEMENT); }

// Completes the character the last call ended in from the bytes of this
// one; returns how many it took. The character is shown once whole, or as
// U+FFFD where a byte breaks it (that byte then starts afresh).
int complete_held(rx_utf8_record& s, const uint8_t* bytes, int len, rx_sink& sink) {
    int i = 0;
    while (i < len && s.held_len < s.need && continues(s.held[0], s.held_len, bytes[i]))
        s.held[s.held_len++] = bytes[i++];
    if (s.held_len == s.need) sink.show_chars(s.held, s.need);
    else if (i == len) return i;   // still cut: more comes with the next call
    else put_replacement(sink);
    s.held_len = 0;
    return i;
}

}  // namespace

void rx_from_utf8(rx_utf8_record& s, const uint8_t* bytes, int16_t len16, rx_sink& sink) {
    int len = len16 > 0 ? len16 : 0;
    int i = s.held_len ? complete_held(s, bytes, len, sink) : 0;
    if (s.held_len) return;
    int start = i;   // the well-formed run not yet handed on
    const bool blocks = utf8_blocks_on();
    while (i < len) {
        if (blocks && i + 16 <= len) {
            int end = utf8_clean_blocks(bytes, i, len);
            if (end > i) {
                i = end;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            i = ascii_end(bytes, i, len);
            if (i == len) break;
        }
        int n = common_char_at(bytes, i, len);
        if (n) {
            i += n;
            continue;
        }
        int sub = 0;
        n = sequence_at(bytes + i, len - i, sub);
        if (n > 0) {
            i += n;
            continue;
        }
        if (start < i) sink.show_chars(bytes + start, static_cast<int16_t>(i - start));
        if (n < 0) {
            s.need = leads.v[bytes[i]].need;
            s.held_len = static_cast<uint8_t>(len - i);
            for (int k = 0; k < s.held_len; ++k) s.held[k] = bytes[i + k];
            return;
        }
        put_replacement(sink);
        i += sub;
        start = i;
    }
    if (start < len) sink.show_chars(bytes + start, static_cast<int16_t>(len - start));
}
