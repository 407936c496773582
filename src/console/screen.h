// Host text reaches the screen, and the capture file, only through here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/stamp.h"
#include "machine/machine.h"

// Where host text is shown: the console service chosen at start-up, and
// the capture file the menu opens and closes. The capture may be kept in
// the locale's code instead of the shown Shift_JIS, with a pair cut
// between two slices carried over.
struct console_ctx {
    bool va_console = false;      // the PC-88VA console text service
    FILE* capture_file = nullptr; // open capture stream, or null
    bool capture_in_local = false;
    text_carry capture_carry;
    bool capture_stamped = false; // every line begins with the time
    stamp_state capture_stamp;
    bool capture_dirty = false;   // written since the last flush
};

// Makes f the capture, with the content rules the settings give (the
// locale's code, time stamps), from a line's start.
void capture_begin(console_ctx& con, FILE* f);
// Hands what the capture holds to the system, so a reader of the file has
// it while the session goes on; called before the program waits. A failed
// write ends nothing: the capture goes on.
void capture_flush(console_ctx& con);

// Longest slice the console service is given: a converter's output for one
// 320-byte block.
constexpr int16_t CONSOLE_TEXT_MAX = 322;

// Shows one converted slice: the PC-88VA console service when it is chosen,
// standard output otherwise; then appends it to the capture file.
void screen_write(console_ctx& con, const uint8_t* bytes, int16_t len);
// Shows host characters (whole, well-formed UTF-8): in the terminal's code,
// as Shift_JIS with stand-ins on the PC-88VA console; the capture file gets
// what the Shift_JIS screen shows of them, or in the locale's code the
// characters themselves.
void screen_write_chars(console_ctx& con, const uint8_t* utf8, int16_t len);

// "%02X " for every byte of a received block, then a line end.
void hex_dump(const uint8_t* bytes, int16_t len);
