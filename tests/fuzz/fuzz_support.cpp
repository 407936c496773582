/*
 * Support code for the fuzz targets: it starts a connected simulated machine, hands input bytes
 * over as real files and judges output. A target gets its machine first, runs the program, then
 * passes the machine or the text to a check. The scratch paths are the only state kept here
 * between inputs.
 */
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
        // Never deleted, so the exit handler registered next can still walk it.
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

bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // The last continuation byte, at i + n, must lie inside the string.
        if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
        uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            auto c = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Smallest value allowed per length: C0 80 decodes to 0, below 80h, and is rejected as
        // overlong.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}
