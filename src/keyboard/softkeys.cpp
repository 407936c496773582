// The program's own function-key strings, put in place for the time of a
// connection, and the machine's strings saved and put back around it.
#include <cstring>

#include "keyboard/keyboard.h"
#include "machine/machine.h"

namespace {

struct fkey_table {
    uint8_t bytes[FKEY_TABLE_SIZE];
};

// Every key sends 7Fh and its named-key code; F1-F10 with SHIFT send the
// same codes, the shift column telling them apart.
constexpr fkey_table build_softkey_table() {
    fkey_table t{};
    for (int i = 0; i < FKEY_EDIT_BASE / FKEY_ENTRY; ++i) {
        uint8_t* e = t.bytes + i * FKEY_ENTRY;
        e[0] = FKEY_LABEL_MARK;
        for (int k = 1; k < FKEY_LABEL_SIZE; ++k) e[k] = ' ';
        e[FKEY_LABEL_SIZE] = 0x7F;
        e[FKEY_LABEL_SIZE + 1] = static_cast<uint8_t>(NK_F1 + i % 10);
    }
    // The editing keys in the machine's order.
    const uint8_t codes[FKEY_EDIT_KEYS] = {NK_ROLLUP, NK_ROLLDOWN, NK_INS,  NK_DEL,
                                           NK_UP,     NK_LEFT,     NK_RIGHT, NK_DOWN,
                                           NK_HOME,   NK_HELP,     NK_CLEAR};
    for (int j = 0; j < FKEY_EDIT_KEYS; ++j) {
        t.bytes[FKEY_EDIT_BASE + j * FKEY_EDIT_ENTRY] = 0x7F;
        t.bytes[FKEY_EDIT_BASE + j * FKEY_EDIT_ENTRY + 1] = codes[j];
    }
    return t;
}

constexpr fkey_table softkeys = build_softkey_table();

}  // namespace

const uint8_t (&softkey_table)[FKEY_TABLE_SIZE] = softkeys.bytes;

void softkeys_read(keyboard_ctx& kb, uint8_t area[FKEY_TABLE_SIZE]) {
    if (machine_is_nec(kb.machine_kind)) mach->fkey_read(area);
}

void softkeys_write(keyboard_ctx& kb, const uint8_t area[FKEY_TABLE_SIZE]) {
    if (machine_is_nec(kb.machine_kind)) mach->fkey_write(area);
}

void softkeys_install(keyboard_ctx& kb, const char* entry) {
    if (!kb.softkeys_installed) {
        softkeys_read(kb, kb.softkey_save);
        softkeys_write(kb, softkey_table);
    }
    load_key_entry(kb, entry);
    kb.softkeys_installed = 1;
}

void softkeys_restore(keyboard_ctx& kb) {
    if (kb.softkeys_installed) softkeys_write(kb, kb.softkey_save);
    kb.softkeys_installed = 0;
}
