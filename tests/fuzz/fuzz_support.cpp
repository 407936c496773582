#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "console/safe_text.h"
#include "keyboard/keyboard.h"
#include "teen/teen.h"

sim_machine& fuzz_connected(uint8_t kind) {
    sim_machine& m = fresh_program();
    set_machine_kind(kind);
    ctx().keys.read_key = read_key_dos;
    ctx().conn = teen_open(&ctx().conn_rec);
    return m;
}

namespace {

std::set<std::string>* scratch_files = nullptr;

void remove_scratch_files() {
    for (auto& p : *scratch_files) std::remove(p.c_str());
}

}  // namespace

std::string fuzz_scratch_file(const char* tag, const std::string& bytes) {
    std::string path = "/tmp/zf" + std::to_string(getpid()) + "." + tag;
    if (!scratch_files) {
        scratch_files = new std::set<std::string>;
        std::atexit(remove_scratch_files);
    }
    scratch_files->insert(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void fuzz_check_terminal_safe(const sim_machine& m) {
    for (const std::string* s : {&m.out, &m.err})
        for (unsigned char b : *s)
            if (unsafe_byte(b) && b != 0x07) std::abort();  // BEL: only the program's own
}
