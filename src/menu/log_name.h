// The file name of the log: a pattern the user wrote, expanded once at
// start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The longest pattern taken, and the longest name it may expand to; a
// longer one opens nothing rather than a file of some other name.
constexpr size_t LOG_PATTERN_MAX = 255;
constexpr size_t LOG_NAME_MAX = 1023;

// Expands the pattern into out (size bytes): the strftime conversions
// (%Y, %m, %d, %H, %M, %S and the rest) of the time t, "&H" the host,
// "&P" the port's number and "&&" one '&'; every other byte is copied. The
// host is put in as a part of one name only: a path separator, a control
// byte and a leading '.' in it become '_', so that it never leads out of
// the directory the pattern names. Returns the length, or -1 when the
// name is empty or does not fit.
int expand_log_name(const char* pattern, const char* host, uint16_t port, const std::tm& t, char* out,
                    size_t size);
