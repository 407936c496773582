// Outside text (host and file names, lines of the data files, typed names)
// inside the program's own messages: its control bytes must not reach the
// terminal, where an ESC or a stray control could change the terminal's
// modes or what is drawn. Each such byte is shown as '?'; TAB and the line
// end bytes stay, and Shift_JIS is untouched (no trail byte is a control).
#pragma once

#include <cstddef>
#include <cstdint>

// True for the bytes that are replaced.
bool unsafe_byte(uint8_t b);
// Copies text into out (size bytes, terminated, cut to fit) with every
// unsafe byte replaced; returns the length written.
size_t safe_copy(char* out, size_t size, const char* text);
// Writes text to standard output with every unsafe byte replaced, however
// long it is.
void out_safe_text(const char* text);
