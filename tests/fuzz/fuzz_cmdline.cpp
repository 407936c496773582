// Random command lines through both passes of the command line reader; the
// usage exit comes back through the simulated machine's exit jump.
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "config/cmdline.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim_machine& m = fresh_program();
    // Arguments are the input split at NUL bytes; at most 64 of them.
    std::vector<std::string> args{"zumoka"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) { args.push_back(cur); cur.clear(); }
        else cur += static_cast<char>(data[i]);
    }
    if (args.size() < 64) args.push_back(cur);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    static std::jmp_buf jb;
    m.exit_jump = &jb;
    const char* host = nullptr;
    const char* port = nullptr;
    int argc = static_cast<int>(args.size());
    // Static: setjmp's way back must not find it clobbered.
    static int16_t taken;
    taken = 0;
    if (setjmp(jb) == 0) {
        parse_command_line(argc, argv.data(), &host, &port, taken);
        parse_command_line(argc, argv.data(), &host, &port, taken);
    } else if (m.exit_status != 255) {
        std::abort();
    }
    m.exit_jump = nullptr;
    // Text fields stay terminated within their size.
    if (settings.term_len > 35 || settings.key_entry[30] != '\0' || settings.term_type[35] != '\0')
        std::abort();
    return 0;
}
