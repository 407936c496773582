// The program's own output stream: messages, prompts, traces and echo.
// Everything goes through the machine layer's standard output (or standard
// error), never to the capture file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// printf with the message dialect: "%Fs" prints a string like "%s", and
// "%0.0Fs" consumes a string and prints nothing. Returns the length written
// to out (cut to size - 1).
int format_message(char* out, size_t size, const char* fmt, va_list args);

void out_printf(const char* fmt, ...);
void err_printf(const char* fmt, ...);
void out_text(const char* text);                 // no formatting
void out_bytes(const uint8_t* bytes, size_t count);
// Text in UTF-8 (typed in a UTF-8 locale, a host's characters) in the
// terminal's code.
void out_chars(const uint8_t* utf8, size_t count);
void out_flush();
