// One definition of a key line: the key name, the escapes and function
// references of the token, the rules of each shift column, and the store.
#include <cstring>

#include "console/output.h"
#include "keyboard/keyboard.h"
#include "keyboard_texts.h"
#include "settings/text.h"

const char* const shift_column_names[KEY_COLUMNS] = {"NORMAL", "CTRL",  "SHIFT",
                                                     "C+GRPH", "GRPH", "S+GRPH"};

const key_name_row key_names[] = {
    {"ROLLUP", 0x01},   {"R-UP", 0x01},     {"R_UP", 0x01},     {"PGDN", 0x01},
    {"PAGEDN", 0x01},   {"PAGEDOWN", 0x01}, {"ROLLDOWN", 0x02}, {"ROLLDN", 0x02},
    {"PGUP", 0x02},     {"PAGEUP", 0x02},   {"R-DOWN", 0x02},   {"R_DOWN", 0x02},
    {"INS", 0x04},      {"DEL", 0x05},      {"UP", 0x06},       {"LEFT", 0x07},
    {"RIGHT", 0x08},    {"DOWN", 0x09},     {"HOME", 0x0A},     {"HELP", 0x0B},
    {"CLEAR", 0x0C},    {"CLR", 0x0C},      {"F1", 0x10},       {"F2", 0x11},
    {"F3", 0x12},       {"F4", 0x13},       {"F5", 0x14},       {"F6", 0x15},
    {"F7", 0x16},       {"F8", 0x17},       {"F9", 0x18},       {"F10", 0x19},
    {"F11", 0x1A},      {"F12", 0x1B},      {"F13", 0x1C},      {"F14", 0x1D},
    {"F15", 0x1E},      {"VF1", 0x1A},      {"VF2", 0x1B},      {"VF3", 0x1C},
    {"VF4", 0x1D},      {"VF5", 0x1E},      {"T0", 0x20},       {"T1", 0x21},
    {"T2", 0x22},       {"T3", 0x23},       {"T4", 0x24},       {"T5", 0x25},
    {"T6", 0x26},       {"T7", 0x27},       {"T8", 0x28},       {"T9", 0x29},
    {"T,", 0x2A},       {"T.", 0x2B},       {"TRET", 0x2C},     {"T=", 0x2D},
    {"T+", 0x2E},       {"T*", 0x2F},       {"T/", 0x30},       {"T-", 0x31},
    {"PC", 0x32},
};
const int key_name_count = sizeof key_names / sizeof key_names[0];

// Keys that type a byte but have no printable character to name them by;
// they are character keys, bound at the row of their byte.
const key_name_row char_key_names[] = {
    {"BS", 0x08}, {"TAB", 0x09}, {"RETURN", 0x0D}, {"ESC", 0x1B}, {"SPACE", 0x20},
};
const int char_key_name_count = sizeof char_key_names / sizeof char_key_names[0];

const key_function_row key_functions[] = {
    {"key", 0x01},      {"mnu", 0x02},       {"exe", 0x04},     {"fsend", 0x05},
    {"flog", 0x06},     {"flogclose", 0x07}, {"in.flush", 0x08}, {"in.line", 0x09},
    {"in.hex", 0x0A},   {"echo", 0x0B},      {"v", 0x0C},       {"v.byte", 0x0D},
    {"v.hex", 0x0E},    {"t.log", 0x10},     {"close", 0x11},   {"bye", 0x11},
    {"telopt", 0x12},
};
const int key_function_count = sizeof key_functions / sizeof key_functions[0];

namespace {


bool is_key_char(uint8_t c) { return (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }

const key_name_row* find_name(const char* name, const key_name_row* rows, int count) {
    for (int i = 0; i < count; ++i)
        if (keyword_equal(name, rows[i].name)) return &rows[i];
    return nullptr;
}

// The byte of a character key: a name of char_key_names, or the one
// printable character (or half-width katakana) in the name. -1: neither.
int char_key_code(const char* name) {
    if (const key_name_row* r = find_name(name, char_key_names, char_key_name_count)) return r->code;
    int found = 0, code = -1;
    for (const char* p = name; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (!is_key_char(c)) continue;
        if (++found == 1) code = c;
    }
    return found == 1 ? code : -1;
}


// A GRPH-column definition can only ever be reached when some scan code
// selects its row; any other is refused rather than stored where no key
// will find it.
bool grph_row_reachable(int row) {
    for (uint8_t r : grph_scan_table)
        if (r != 0xFF && r == row) return true;
    return false;
}

// Builds the definition of a token into def (KEY_DEF_MAX bytes and the
// terminating zero); returns the length of what is stored, which ends at the
// first zero byte. The rest of the token is still built after a zero byte,
// so a bad function name there is reported all the same.
int build_definition(const char* p, uint8_t def[KEY_DEF_MAX + 2]) {
    int len = 0;
    while (*p && len < KEY_DEF_MAX) {
        int b = -1;
        if (*p == '\'') {
            p = lookup_key_function(p + 1, def, &len, KEY_DEF_MAX);
            if (!p) break;   // the reference does not fit: the definition is full
            continue;
        }
        if (*p != '\\') {
            b = static_cast<uint8_t>(*p++);
        } else if (p[1] == '\\' || p[1] == '.' || p[1] == '\'') {
            b = static_cast<uint8_t>(p[1]);
            p += 2;
        } else if (p[1] == 'E') {
            b = 0x1B;
            p += 2;
        } else if (p[1] == 'X') {
            p += 2;
            b = 0;
            for (int k = 0; k < 2 && hex_digit_value(*p) >= 0; ++k) b = b * 16 + hex_digit_value(*p++);
        } else {
            ++p;
            b = 0;
            for (int k = 0; k < 3 && *p >= '0' && *p <= '9'; ++k) b = (b * 8 + (*p++ - '0')) & 0xFF;
        }
        def[len++] = static_cast<uint8_t>(b);
    }
    def[len] = 0;
    return static_cast<int>(std::strlen(reinterpret_cast<const char*>(def)));
}

}  // namespace

int shift_column_by_name(const char* name) {
    for (int i = 0; i < KEY_COLUMNS; ++i)
        if (keyword_equal(name, shift_column_names[i])) return i;
    return -1;
}

const char* lookup_key_function(const char* text, uint8_t* def, int* len, int max) {
    char name[FUNC_NAME_MAX + 1];
    int n = 0;
    while (*text && *text != '(' && *text != ')' && n < FUNC_NAME_MAX) name[n++] = *text++;
    name[n] = '\0';
    // The form in which the message shows a function, 'name(), is a
    // reference too: its brackets are not bytes of the definition.
    if (text[0] == '(' && text[1] == ')') text += 2;
    for (int i = 0; i < key_function_count; ++i) {
        if (!keyword_equal(name, key_functions[i].name)) continue;
        // Only a whole escape is stored: its first byte alone would make the
        // next key's first byte the function number.
        if (*len + 2 > max) return nullptr;
        def[(*len)++] = 0xFF;
        def[(*len)++] = key_functions[i].code;
        return text;
    }
    err_printf(txt::bad_function, name);
    return text;
}

void store_key_definition(keyboard_ctx& kb, const char* key_name, const char* token, uint8_t column) {
    if (column >= KEY_COLUMNS) return;
    if (std::strcmp(token, ".") == 0) return;

    const key_name_row* named = find_name(key_name, key_names, key_name_count);
    int code = named ? named->code : char_key_code(key_name);
    if (code < 0) {
        out_printf(txt::bad_key_name, key_name);
        return;
    }

    uint8_t def[KEY_DEF_MAX + 2];
    int len = build_definition(token, def);
    const char* col_name = shift_column_names[column];
    const char* def_text = reinterpret_cast<const char*>(def);

    int row = code;
    if (column == COL_GRPH || column == COL_S_GRPH) {
        if (named) row = 0x80 + code;
        if (!grph_row_reachable(row)) {
            out_printf(txt::bad_grph_def, col_name, def_text);
            return;
        }
    } else {
        if (column == COL_CTRL || column == COL_C_GRPH) {
            if (!named && code >= 0xA1 && code <= 0xDF) {
                out_printf(txt::bad_kana_def, col_name, code, def_text);
                return;
            }
            if (!named && ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')))
                row = (code & ~0x20) - 0x40;
        }
        if (named && code >= 0x20) {
            out_printf(txt::bad_named_def, col_name, named->name, def_text);
            return;
        }
    }

    uint8_t* slot = named && column < COL_GRPH ? kb.named_key_table[code][column]
                                               : kb.char_key_table[row][column];
    std::memset(slot, 0, KEY_SLOT_SIZE);
    std::memcpy(slot, def, static_cast<size_t>(len));
}
