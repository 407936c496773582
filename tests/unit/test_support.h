// Helpers shared by the unit tests.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

#include "machine/sim/sim_machine.h"
#include "session/session.h"

// A UTF-8 text in another code (an iconv name).
inline std::string in_code(const std::string& utf8, const char* code) {
    iconv_t cd = iconv_open(code, "UTF-8");
    std::string out(utf8.size() * 3 + 8, '\0');
    char* src = const_cast<char*>(utf8.data());
    size_t src_left = utf8.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

// The Shift_JIS bytes of a UTF-8 text, as the program holds its messages.
inline std::string sj(const std::string& utf8) { return in_code(utf8, "CP932"); }

inline std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A fresh settings record, a fresh session context and a fresh simulated
// machine.
sim_machine& fresh_program();
// The session context of the test now running.
session_ctx& ctx();
// The machine kind as start-up would give it to the keyboard and the screen.
void set_machine_kind(uint8_t kind);
