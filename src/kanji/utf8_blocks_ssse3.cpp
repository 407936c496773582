// The UTF-8 check sixteen bytes a step, for processors with SSSE3 only.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#include <stdint.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "kanji/utf8_blocks.h"

namespace {

// A vector is a single 16-byte lane here, so tables load as they are and before needs no permute:
// N = 1 gives prev[15], then input[0..14].
struct sse_ops {
    using vec = __m128i;
    static constexpr int WIDTH = 16;
    static vec load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const vec*>(p)); }
    static vec zero() { return _mm_setzero_si128(); }
    static vec splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static vec table(const uint8_t (&t)[16]) { return load(t); }
    static vec lookup(vec t, vec i) { return _mm_shuffle_epi8(t, i); }
    static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
    static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
    static vec shr4(vec v) { return _mm_srli_epi16(v, 4); }
    static vec subs(vec a, vec b) { return _mm_subs_epu8(a, b); }
    template <int N>
    static vec before(vec input, vec prev) { return _mm_alignr_epi8(input, prev, 16 - N); }
    // Zero bytes compare to FFh and movemask takes one bit from each, so FFFFh means all sixteen
    // are zero; the direct test instruction needs SSE4.1.
    static bool clean(vec err) { return _mm_movemask_epi8(_mm_cmpeq_epi8(err, zero())) == 0xFFFF; }
};

}  // namespace

// The caller passes an i where a character starts and checks the rest from the returned index.
// With 20 bytes from i = 0 one block is tested; if it is clean and ends in E3h 81h, the result is
// 14.
int utf8_clean_blocks_ssse3(const uint8_t* bytes, int i, int len) {
    return clean_blocks<sse_ops>(bytes, i, len);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
