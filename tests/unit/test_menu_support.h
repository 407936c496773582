// Shared pieces of the menu tests: a connected simulated machine, a key
// reader that plays scripted key codes, and scratch files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "keyboard/keyboard.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "test_support.h"

// Codes the scripted reader hands out, one per poll; NO_KEY is a poll that
// finds nothing.
constexpr uint16_t NO_KEY = 0xFFFF;
inline std::deque<uint16_t> scripted_codes;

inline int16_t scripted_reader(keyboard_ctx&, uint16_t* code) {
    if (scripted_codes.empty()) return 0;
    uint16_t c = scripted_codes.front();
    scripted_codes.pop_front();
    if (c == NO_KEY) return 0;
    *code = c;
    return 1;
}

// A fresh program with a connection up; keys are read plainly from the
// simulated console.
inline sim_machine& menu_program() {
    sim_machine& m = fresh_program();
    set_machine_kind(1);
    ctx().keys.read_key = read_key_dos;
    scripted_codes.clear();
    ctx().conn = teen_open(&ctx().conn_rec);
    teen_state(ctx().conn);
    m.calls.clear();
    m.send_calls.clear();
    m.sent.clear();
    return m;
}

// A scratch directory, removed with everything in it at the end.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        char tmpl[] = "/tmp/zumoka-menu-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name, const std::string& bytes) const {
        std::string p = path + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    static std::string read(const std::string& p) {
        std::string s;
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    }
};
