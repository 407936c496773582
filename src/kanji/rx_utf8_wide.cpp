/*
 * Chooses at run time between the AVX2 and SSSE3 scans for well-formed UTF-8, behind a switch that
 * rx_from_utf8 reads once per call.
 */
#include "kanji/rx_utf8_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)

// Built for their instructions in files of their own.
int utf8_clean_blocks_ssse3(const uint8_t* bytes, int i, int len);
int utf8_clean_blocks_avx2(const uint8_t* bytes, int i, int len);

namespace {

bool usable_here() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

bool blocks_on = usable_here();

bool avx2_here() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace

bool utf8_blocks_usable() { return usable_here(); }
bool utf8_blocks_on() { return blocks_on; }
// Without SSSE3 a request to turn on leaves it off.
void utf8_blocks_turn(bool on) { blocks_on = on && usable_here(); }
int utf8_clean_blocks(const uint8_t* bytes, int i, int len) {
    // SSSE3 is not tested here, so call only while utf8_blocks_on() is true.
    return avx2_here() ? utf8_clean_blocks_avx2(bytes, i, len) : utf8_clean_blocks_ssse3(bytes, i, len);
}

#else

bool utf8_blocks_usable() { return false; }
bool utf8_blocks_on() { return false; }
void utf8_blocks_turn(bool) {}
// Returning i reports no progress.
int utf8_clean_blocks(const uint8_t*, int i, int) { return i; }

#endif
