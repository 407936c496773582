// Host text reaches the screen, and the capture file, only through here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/machine.h"

extern FILE* capture_file;     // open capture stream, or null
// The capture in the locale's code instead of the shown Shift_JIS, and a
// pair cut between two slices.
extern bool capture_in_local;
extern text_carry capture_carry;

// Longest slice the console service is given: a converter's output for one
// 320-byte block.
constexpr int16_t CONSOLE_TEXT_MAX = 322;

// Shows one converted slice: the PC-88VA console service on machine kind 0,
// standard output on every other kind; then appends it to the capture file.
void screen_write(const uint8_t* bytes, int16_t len);

// "%02X " for every byte of a received block, then a line end.
void hex_dump(const uint8_t* bytes, int16_t len);
