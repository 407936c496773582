// EUC-JP receive 64 bytes a step on processors with AVX-512 (BW): a window
// of only plain bytes and pairs is converted in place in one pass. The EUC
// machine uses it where the processor has it and its SSE2 steps elsewhere.
#pragma once

#include <cstdint>

// Whether this processor and system run euc_clean_windows.
bool euc_windows_usable();
// Whether the EUC machine takes its windows that way: where usable, unless
// turned off (the tests run the SSE2 steps on such processors too).
bool euc_windows_on();
void euc_windows_turn(bool on);

// The pair bytes of a 64-byte window that are first bytes, where a run of
// pair bytes (high, bit k for byte k) is pairs from its first byte on; and
// whether a run ends on a first byte (odd_end), where only byte 63 may
// (the next window completes that pair) and any other is a stray byte for
// the state machine.
struct euc_window_firsts {
    uint64_t first;
    uint64_t odd_end;
};

inline euc_window_firsts euc_firsts(uint64_t high) {
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    const uint64_t starts = high & ~(high << 1);
    // Runs that start at an odd place: adding their start bit carries
    // through them and clears them.
    const uint64_t odd_runs = high & ~(high + (starts & ~EVEN));
    const uint64_t first = high & (EVEN ^ odd_runs);
    const uint64_t last_of_run = high & ~(high >> 1);
    return {first, last_of_run & first};
}

// Takes from bytes[i], while 64 bytes are left, the windows of only plain
// bytes (below 80h, not ESC) and pairs (A1h-FEh), starting where a
// character does, exactly as the state machine would; a pair may span two
// windows. Each window's 64 bytes are stored at out + n, so the buffer
// needs 64 bytes from there. Returns where the first window holding
// anything else begins (or the first byte of a pair it would have
// completed), n moved on by what was taken.
int euc_clean_windows(const uint8_t* bytes, int i, int len, uint8_t* out, int& n);
