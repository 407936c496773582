// Time stamps in front of every line of a capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine.h"

// "[YYYY-MM-DD HH:MM:SS.mmm] ": the local time a line's first byte came.
constexpr size_t STAMP_LEN = sizeof "[YYYY-MM-DD HH:MM:SS.mmm] " - 1;
void format_stamp(const wall_time& t, char (&out)[STAMP_LEN + 1]);

// Whether the next byte written begins a line: a line goes on across
// writes, so a line cut between two receives has one stamp.
struct stamp_state {
    bool line_start = true;
};

// Writes the bytes to f with a stamp of the machine's local time before the
// first byte of every line (a line ends with its LF); the text is unchanged.
void write_stamped(stamp_state& st, FILE* f, const uint8_t* bytes, size_t len);
