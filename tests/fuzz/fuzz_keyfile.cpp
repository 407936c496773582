// Random key binding files: loading an entry by name (with its includes and
// shift orders), listing the entries, and choosing one at the prompt.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "keyboard/keyboard.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    sim_machine& m = fresh_program();
    static const uint8_t kinds[] = {1, 0, 8, 1};
    m.kind_byte = kinds[mode & 3];
    session_machine_setup(ctx());
    std::string name = in.take(in.byte() % 32);
    name = name.substr(0, name.find('\0'));
    std::strcpy(settings.paths.keyfile, fuzz_scratch_file("key", in.rest()).c_str());

    load_key_entry(ctx().keys, name.c_str());
    load_key_entry(ctx().keys, "default");
    if (mode & 4) list_key_entries(ctx().keys);
    if (mode & 8) {
        m.lines.push_back(name);
        select_key_entry(ctx().keys);
    }
    fuzz_check_terminal_safe(m);
    // The shared handle is given back by every path.
    if (ctx().keys.keyfile.users != 0 || ctx().keys.keyfile.file != nullptr) std::abort();
    // Every definition stays terminated within its slot.
    for (auto& row : ctx().keys.char_key_table)
        for (auto& slot : row)
            if (slot[KEY_SLOT_SIZE - 1] != 0) std::abort();
    for (auto& row : ctx().keys.named_key_table)
        for (auto& slot : row)
            if (slot[KEY_SLOT_SIZE - 1] != 0) std::abort();
    return 0;
}
