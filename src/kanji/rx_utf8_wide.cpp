#include "kanji/rx_utf8_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {

bool usable_here() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

bool blocks_on = usable_here();

// The error classes of a byte and the one before it: a pair of bytes is
// wrong when the classes its first byte's high and low nibbles and its
// second byte's high nibble allow have one in common. A byte that needs
// to be the second or third continuation of a lead byte two or three
// before it is checked apart (MUST_CONT below).
constexpr uint8_t TOO_SHORT = 1 << 0;   // a lead byte or ASCII after a lead byte
constexpr uint8_t TOO_LONG = 1 << 1;    // a continuation after ASCII
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0h 80h-9Fh
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4h 90h-BFh, F5h and above
constexpr uint8_t SURROGATE = 1 << 4;   // EDh A0h-BFh
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0h, C1h
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0h 80h-8Fh
constexpr uint8_t TWO_CONTS = 1 << 7;   // two continuations, or one too many
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// The vector operations the check needs, sixteen bytes (SSSE3) or 32
// (AVX2: the tables repeated in both halves, the bytes before each
// vector's first taken across the halves).
struct sse_ops {
    using vec = __m128i;
    static constexpr int WIDTH = 16;
    [[gnu::target("ssse3")]] static vec load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const vec*>(p)); }
    [[gnu::target("ssse3")]] static vec zero() { return _mm_setzero_si128(); }
    [[gnu::target("ssse3")]] static vec splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    [[gnu::target("ssse3")]] static vec table(const uint8_t (&t)[16]) { return load(t); }
    [[gnu::target("ssse3")]] static vec lookup(vec t, vec i) { return _mm_shuffle_epi8(t, i); }
    [[gnu::target("ssse3")]] static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
    [[gnu::target("ssse3")]] static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
    [[gnu::target("ssse3")]] static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
    [[gnu::target("ssse3")]] static vec shr4(vec v) { return _mm_srli_epi16(v, 4); }
    [[gnu::target("ssse3")]] static vec subs(vec a, vec b) { return _mm_subs_epu8(a, b); }
    template <int N>
    [[gnu::target("ssse3")]] static vec before(vec input, vec prev) { return _mm_alignr_epi8(input, prev, 16 - N); }
    [[gnu::target("ssse3")]] static bool clean(vec err) { return _mm_movemask_epi8(_mm_cmpeq_epi8(err, zero())) == 0xFFFF; }
};

struct avx2_ops {
    using vec = __m256i;
    static constexpr int WIDTH = 32;
    [[gnu::target("avx2")]] static vec load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const vec*>(p)); }
    [[gnu::target("avx2")]] static vec zero() { return _mm256_setzero_si256(); }
    [[gnu::target("avx2")]] static vec splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    [[gnu::target("avx2")]] static vec table(const uint8_t (&t)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    }
    [[gnu::target("avx2")]] static vec lookup(vec t, vec i) { return _mm256_shuffle_epi8(t, i); }
    [[gnu::target("avx2")]] static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    [[gnu::target("avx2")]] static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    [[gnu::target("avx2")]] static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
    [[gnu::target("avx2")]] static vec shr4(vec v) { return _mm256_srli_epi16(v, 4); }
    [[gnu::target("avx2")]] static vec subs(vec a, vec b) { return _mm256_subs_epu8(a, b); }
    template <int N>
    [[gnu::target("avx2")]] static vec before(vec input, vec prev) {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
    }
    [[gnu::target("avx2")]] static bool clean(vec err) { return _mm256_testz_si256(err, err); }
};

constexpr uint8_t LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
constexpr uint8_t CONT = TOO_LONG | OVERLONG_2 | TWO_CONTS;
constexpr uint8_t BYTE_1_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS, TWO_CONTS,
    TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
constexpr uint8_t BYTE_1_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY, CARRY | TOO_LARGE, LARGE,
    LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE};
constexpr uint8_t BYTE_2_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    CONT | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, CONT | OVERLONG_3 | TOO_LARGE,
    CONT | SURROGATE | TOO_LARGE, CONT | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT};

// The errors of the bytes of input, prev the vector before them, joined
// into err: nonzero bytes where something is wrong. (By reference: the
// vectors never pass a call's boundary as values.)
template <typename V>
[[gnu::always_inline]] inline void add_errors(const typename V::vec& input, const typename V::vec& prev,
                                              typename V::vec& err) {
    const auto low = V::splat(0x0F);
    const auto prev1 = V::template before<1>(input, prev);
    const auto byte_1_high = V::lookup(V::table(BYTE_1_HIGH), V::and_(V::shr4(prev1), low));
    const auto byte_1_low = V::lookup(V::table(BYTE_1_LOW), V::and_(prev1, low));
    const auto byte_2_high = V::lookup(V::table(BYTE_2_HIGH), V::and_(V::shr4(input), low));
    const auto special = V::and_(V::and_(byte_1_high, byte_1_low), byte_2_high);
    // Bytes two after a three- or four-byte lead, three after a four-byte
    // one, must be continuations (80h set in must_cont); TWO_CONTS marks
    // every continuation after a continuation, so the two cancel exactly.
    const auto third = V::subs(V::template before<2>(input, prev), V::splat(0xE0 - 0x80));
    const auto fourth = V::subs(V::template before<3>(input, prev), V::splat(0xF0 - 0x80));
    const auto must_cont = V::and_(V::or_(third, fourth), V::splat(0x80));
    err = V::or_(err, V::xor_(must_cont, special));
}

template <typename V>
[[gnu::always_inline]] inline int clean_blocks(const uint8_t* bytes, int i, int len) {
    constexpr int W = V::WIDTH;
    const int start = i;
    auto prev = V::zero();   // a character starts at bytes[i]
    // 64 bytes a step while they are clean, their errors gathered into one
    // test; the vector that is not is then found one at a time.
    while (i + 64 <= len) {
        auto err = V::zero();
        auto p = prev;
        for (int k = 0; k < 64; k += W) {
            auto input = V::load(bytes + i + k);
            add_errors<V>(input, p, err);
            p = input;
        }
        if (!V::clean(err)) break;
        prev = p;
        i += 64;
    }
    while (i + W <= len) {
        auto input = V::load(bytes + i);
        auto err = V::zero();
        add_errors<V>(input, prev, err);
        if (!V::clean(err)) break;
        prev = input;
        i += W;
    }
    // The last character of the clean blocks may go on past them: it is
    // left to the caller, who sees all of it.
    int end = i;
    while (end > start && (bytes[end - 1] & 0xC0) == 0x80) --end;
    if (end > start && bytes[end - 1] >= 0xC0) --end;
    return end;
}

[[gnu::target("ssse3")]] int clean_blocks_sse(const uint8_t* bytes, int i, int len) {
    return clean_blocks<sse_ops>(bytes, i, len);
}

[[gnu::target("avx2")]] int clean_blocks_avx2(const uint8_t* bytes, int i, int len) {
    return clean_blocks<avx2_ops>(bytes, i, len);
}

bool avx2_here() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace

bool utf8_blocks_usable() { return usable_here(); }
bool utf8_blocks_on() { return blocks_on; }
void utf8_blocks_turn(bool on) { blocks_on = on && usable_here(); }
int utf8_clean_blocks(const uint8_t* bytes, int i, int len) {
    return avx2_here() ? clean_blocks_avx2(bytes, i, len) : clean_blocks_sse(bytes, i, len);
}

#else

bool utf8_blocks_usable() { return false; }
bool utf8_blocks_on() { return false; }
void utf8_blocks_turn(bool) {}
int utf8_clean_blocks(const uint8_t*, int i, int) { return i; }

#endif
