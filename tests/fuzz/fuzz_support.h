// Helpers shared by the fuzz targets: reading choices out of the input and
// putting the program on a fresh simulated machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "test_support.h"

// Takes choices from the front of a fuzz input; past its end every choice
// is zero.
struct fuzz_input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    std::string take(size_t n) {
        if (n > size) n = size;
        std::string s(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return s;
    }
    std::string rest() { return take(size); }
};

// Whether s is well-formed UTF-8: overlong forms, surrogates and values
// past U+10FFFF rejected too.
bool valid_utf8(const std::string& s);

// A fresh program whose one connection is established, on machine kind
// `kind` with the plain key reader (no key is scripted).
sim_machine& fuzz_connected(uint8_t kind);

// Writes bytes to this process's scratch file for `tag` and returns its
// path (short enough for the program's 80-character path fields).
std::string fuzz_scratch_file(const char* tag, const std::string& bytes);

// Aborts when the program's own output holds a control byte that could
// change the terminal's modes (outside text is shown with '?').
void fuzz_check_terminal_safe(const sim_machine& m);
