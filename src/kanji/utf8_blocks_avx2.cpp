// The UTF-8 check 32 bytes a step, for processors with AVX2 only.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#include <stdint.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "kanji/utf8_blocks.h"

namespace {

// The tables repeated in both halves, the bytes before each vector's first
// taken across the halves.
struct avx2_ops {
    using vec = __m256i;
    static constexpr int WIDTH = 32;
    static vec load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const vec*>(p)); }
    static vec zero() { return _mm256_setzero_si256(); }
    static vec splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static vec table(const uint8_t (&t)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    }
    // The shuffle indexes within each 16-byte half, hence the doubled table; an index with bit 7
    // set would give zero, so callers mask to 0-15 first.
    static vec lookup(vec t, vec i) { return _mm256_shuffle_epi8(t, i); }
    static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
    // There is no byte shift, so bits of the neighbouring byte enter the high nibble; add_errors
    // masks them off.
    static vec shr4(vec v) { return _mm256_srli_epi16(v, 4); }
    // Saturation keeps small bytes at 0 instead of wrapping: less 60h, E0h gives 80h, DFh gives
    // 7Fh and 41h gives 0.
    static vec subs(vec a, vec b) { return _mm256_subs_epu8(a, b); }
    // The permute yields prev's high half, then input's low half. With N = 1 the result is
    // prev[31], input[0..14] in the low half and input[15..30] in the high one.
    template <int N>
    static vec before(vec input, vec prev) {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
    }
    static bool clean(vec err) { return _mm256_testz_si256(err, err); }
};

}  // namespace

int utf8_clean_blocks_avx2(const uint8_t* bytes, int i, int len) {
    return clean_blocks<avx2_ops>(bytes, i, len);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
