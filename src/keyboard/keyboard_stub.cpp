// Stand-in until the key tables land: every machine reads keys plainly, and
// a NUL byte opens the menu.
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "settings/settings.h"

uint8_t machine_kind = 1;
read_key_fn read_key = read_key_dos;

int16_t read_key_dos(uint16_t* code) {
    int c = mach->con_read_nowait();
    if (c == 0) return 0;
    *code = static_cast<uint16_t>(c);
    return 1;
}

int16_t read_key_bound(uint16_t* code) { return read_key_dos(code); }

void machine_setup() {
    machine_kind = static_cast<uint8_t>(mach->machine_query() & 0x0F);
    if (machine_kind == 8) settings.lang = 1;
}

void key_tables_reset() {}
void load_key_entry(const char*) {}
void list_key_entries() {}
void select_key_entry() {}
void softkeys_install(const char*) {}
void softkeys_restore() {}
void keyboard_state_reset() {}
