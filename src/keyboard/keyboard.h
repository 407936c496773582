// Machine kinds, key readers, key tables, the key binding file and the
// function-key strings.
#pragma once

#include <cstdint>

extern uint8_t machine_kind;          // low four bits of the machine query

enum : uint8_t {
    COL_NORMAL = 0, COL_CTRL = 1, COL_SHIFT = 2, COL_C_GRPH = 3, COL_GRPH = 4, COL_S_GRPH = 5,
};
constexpr int KEY_COLUMNS = 6;
constexpr int KEY_SLOT_SIZE = 11;
constexpr int NAMED_KEY_ROWS = 31;
using key_slot = uint8_t[KEY_SLOT_SIZE];
using key_row = key_slot[KEY_COLUMNS];
extern key_row named_key_table[NAMED_KEY_ROWS];
extern key_row char_key_table[256];

using read_key_fn = int16_t (*)(uint16_t* code);
extern read_key_fn read_key;
int16_t read_key_dos(uint16_t* code);
int16_t read_key_bound(uint16_t* code);

void machine_setup();
void key_tables_reset();

// Key binding file.
void load_key_entry(const char* name);
void list_key_entries();
void select_key_entry();

// Function-key strings.
void softkeys_install(const char* entry);
void softkeys_restore();

// Puts the keyboard state back to its start (tests).
void keyboard_state_reset();
