// Machine kinds, key readers, key tables, the key binding file and the
// function-key strings.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/machine.h"

enum : uint8_t {
    COL_NORMAL = 0, COL_CTRL = 1, COL_SHIFT = 2, COL_C_GRPH = 3, COL_GRPH = 4, COL_S_GRPH = 5,
};
constexpr int KEY_COLUMNS = 6;
constexpr int KEY_SLOT_SIZE = 11;     // 10 bytes and the terminating zero
constexpr int KEY_DEF_MAX = 10;
constexpr int NAMED_KEY_ROWS = 31;
using key_slot = uint8_t[KEY_SLOT_SIZE];
using key_row = key_slot[KEY_COLUMNS];

// Named-key codes (the key names of the binding file).
enum : uint8_t {
    NK_ROLLUP = 0x01, NK_ROLLDOWN = 0x02, NK_INS = 0x04, NK_DEL = 0x05, NK_UP = 0x06,
    NK_LEFT = 0x07, NK_RIGHT = 0x08, NK_DOWN = 0x09, NK_HOME = 0x0A, NK_HELP = 0x0B,
    NK_CLEAR = 0x0C, NK_F1 = 0x10, NK_VF1 = 0x1A,
};

// The bytes of the current key not yet handed out: the rest of a
// definition, or of what a terminal sent for a key.
struct key_queue_state {
    uint8_t bytes[KEY_TEXT_MAX] = {};
    int16_t pos = 0;
    int16_t len = 0;
    bool typed = false;   // they are what the terminal sent, not a definition
};

// Codes of a run taken and handed back (keys_put_back): a run's codes are
// those its keys give one each, so they are read as the keys themselves.
// A batch is at most this many keys.
constexpr int16_t KEY_BATCH_MAX = 128;
struct held_codes_state {
    uint8_t codes[KEY_BATCH_MAX] = {};
    int16_t pos = 0;
    int16_t len = 0;
};

constexpr int GRPH_SCAN_CODES = 0x7C;
extern const uint8_t grph_scan_table[GRPH_SCAN_CODES];

struct keyboard_ctx;
using read_key_fn = int16_t (*)(keyboard_ctx& kb, uint16_t* code);
int16_t read_key_dos(keyboard_ctx& kb, uint16_t* code);
int16_t read_key_bound(keyboard_ctx& kb, uint16_t* code);

// --- key binding file --------------------------------------------------------
constexpr int SHIFT_ORDER_SIZE = 10;
constexpr int KEY_NAME_MAX = 19;      // the key name field
constexpr int FUNC_NAME_MAX = 19;
constexpr int ENTRY_ANSWER_SIZE = 80; // T prompt: 79 characters kept
constexpr int KEYFILE_LINE_SIZE = 255;  // 254 characters a line
constexpr int KEY_INCLUDE_DEPTH_MAX = 16;

extern const char* const shift_column_names[KEY_COLUMNS];

struct key_name_row {
    const char* name;
    uint8_t code;
};
extern const key_name_row key_names[];
extern const int key_name_count;
struct key_function_row {
    const char* name;
    uint8_t code;
};
extern const key_function_row key_functions[];
extern const int key_function_count;

// The shared handle of the key binding file, and the entries being loaded
// (each by the file position after its header), outermost first.
struct keyfile_state {
    FILE* file = nullptr;
    int16_t users = 0;
    int16_t depth = 0;
    long loading[KEY_INCLUDE_DEPTH_MAX] = {};
};

// --- function-key strings ----------------------------------------------------
extern const uint8_t (&softkey_table)[FKEY_TABLE_SIZE];

// The keyboard of one run: the machine kind and what follows from it, the
// key tables, the key being handed out, the key binding file and the
// machine's function-key strings saved while the program's are in place.
// A fresh one reads keys plainly, with empty tables.
struct keyboard_ctx {
    uint8_t machine_kind = MK_PC98;   // low four bits of the machine query
    shift_state_bits shift_masks = PC98_SHIFT_BITS;
    read_key_fn read_key = read_key_dos;
    key_row named_key_table[NAMED_KEY_ROWS] = {};
    key_row char_key_table[256] = {};
    key_queue_state key_queue;
    held_codes_state held;
    // Text typed in the locale's code reaches the host as typed (a UTF-8
    // host): its bytes of 80h and above come as KEY_TYPED codes.
    bool typed_as_is = false;
    keyfile_state keyfile;
    uint8_t softkey_save[FKEY_TABLE_SIZE] = {};
    int16_t softkeys_installed = 0;

    keyboard_ctx() = default;
    keyboard_ctx(const keyboard_ctx&) = delete;
    keyboard_ctx& operator=(const keyboard_ctx&) = delete;
    ~keyboard_ctx() {
        if (keyfile.file) std::fclose(keyfile.file);
    }
};

// The shift column a shift-state byte selects.
uint8_t shift_column(const keyboard_ctx& kb, uint8_t state);

// Takes the machine kind from the stack and sets the key reader, the shift
// masks and the key tables for it.
void machine_setup(keyboard_ctx& kb);
void key_tables_reset(keyboard_ctx& kb);

// Key codes above the bytes of the keyboard: the function escapes FFh 02h
// and FFh 01h.
constexpr uint16_t KEY_MENU = 0x100;
constexpr uint16_t KEY_NUL = 0x200;
// A keystroke that yields several codes (a terminal key no binding takes,
// such as Up or Alt+x, a definition of several bytes, a double-byte
// character): one key, but none of the single codes. Its low byte is 0.
constexpr uint16_t KEY_STRING = 0x300;
// A byte (its low byte; 80h and above) of a character typed in the
// locale's code while typed_as_is: it goes to the host as it came, past the
// transmit code conversion that Shift_JIS from the key tables takes.
constexpr uint16_t KEY_TYPED = 0x400;

// One key code through the machine's reader, with the function escapes
// (FFh and a code) decoded; 0 when no key is waiting.
int16_t poll_key(keyboard_ctx& kb, uint16_t* code);
// One keystroke, for the readers that want a single key (the menu's item,
// the ESC test): its code when it yields one code, KEY_STRING when it
// yields several, which are all taken with it. The rest of a keystroke
// begun earlier comes a code at a time, as poll_key gives it.
int16_t poll_one_key(keyboard_ctx& kb, uint16_t* code);
// Takes at most one keystroke; 1 when it was ESC.
int16_t esc_pressed(keyboard_ctx& kb);
// Keys the session handles in one step. A run: the codes of keys waiting
// in a row that poll_key would hand out as one byte each without looking
// at anything else (a paste, mostly: a key of one byte with a binding of
// one byte, or any one byte read plainly), up to and with an Enter (0Dh),
// which ends the caller's run of typed keys anyway. Otherwise one key as
// poll_key gives it.
enum key_batch_end : uint8_t {
    KEYS_NONE,      // no key waiting: no codes
    KEYS_MENU,      // the menu key: no codes
    KEYS_ONE,       // one key read alone (its low byte; KEY_NUL is 00h)
    KEYS_RUN,       // a run that ends at the count asked for or before a key that takes another way
    KEYS_ENTER,     // a run whose last code is its Enter
};
struct key_batch {
    uint8_t codes[KEY_BATCH_MAX];
    int16_t count = 0;
    key_batch_end end = KEYS_NONE;
    bool typed = false;   // KEYS_ONE: a KEY_TYPED code, which goes to the host as it came
};
// Takes the next batch, at most max keys; runs only when runs is set (a
// line begun or line mode take keys one by one) and the keyboard can look
// ahead. The keys are taken: those the caller does not handle go back with
// keys_put_back.
void take_key_batch(keyboard_ctx& kb, bool runs, int16_t max, key_batch& b);
// Codes of a run not handled yet, handed back before anything else may read
// the keyboard (a refused send's retries wait for ESC): they are the next
// keys read, in their order, before any key still waiting.
void keys_put_back(keyboard_ctx& kb, const uint8_t* codes, int16_t n);

bool keyfile_open(keyboard_ctx& kb);
void keyfile_close(keyboard_ctx& kb);

void load_key_entry(keyboard_ctx& kb, const char* name);
void list_key_entries(keyboard_ctx& kb);
void select_key_entry(keyboard_ctx& kb);
// Fills order from the column names on the rest of a /shift line; first is
// the first name, rest what follows it on the line.
void parse_shift_order(const char* first, const char* rest, uint8_t order[SHIFT_ORDER_SIZE]);
void store_key_definition(keyboard_ctx& kb, const char* key_name, const char* token, uint8_t column);
// Appends the two bytes of the function named at text to the work area
// (def, *len of at most max bytes); returns where the parse goes on.
const char* lookup_key_function(const char* text, uint8_t* def, int* len, int max);
// The column number of a name, or -1.
int shift_column_by_name(const char* name);

void softkeys_install(keyboard_ctx& kb, const char* entry);
void softkeys_restore(keyboard_ctx& kb);
void softkeys_read(keyboard_ctx& kb, uint8_t area[FKEY_TABLE_SIZE]);
void softkeys_write(keyboard_ctx& kb, const uint8_t area[FKEY_TABLE_SIZE]);

