// The key binding file: its shared handle, entry search, the body of an
// entry with /shift and /sub lines, and the listing and prompt of the menu.
#include <cstring>

#include "console/output.h"
#include "console/safe_text.h"
#include "keyboard/keyboard.h"
#include "keyboard_texts.h"
#include "settings/datafile.h"
#include "settings/settings.h"

bool keyfile_open(keyboard_ctx& kb) {
    if (kb.keyfile.users == 0) {
        kb.keyfile.file = open_data_file(settings.paths.keyfile);
        if (!kb.keyfile.file) return false;
    }
    ++kb.keyfile.users;
    return true;
}

void keyfile_close(keyboard_ctx& kb) {
    if (kb.keyfile.users <= 0) return;
    if (--kb.keyfile.users == 0) {
        std::fclose(kb.keyfile.file);
        kb.keyfile.file = nullptr;
    }
}

namespace {

// Copies the next token at *p into out (at most max characters; the rest of
// a longer token is passed over) and moves *p past it. False when the line
// has no more tokens.
bool next_token(const char** p, char* out, int max) {
    const char* word = nullptr;
    size_t len = 0;
    if (!find_word(*p, word, len)) return false;
    const size_t n = len < static_cast<size_t>(max) ? len : static_cast<size_t>(max);
    std::memcpy(out, word, n);
    out[n] = '\0';
    return true;
}


bool word_is(const char* token, const char* word) {
    return std::strlen(token) == std::strlen(word) && keyword_prefix(token, word);
}

void include_entry(keyboard_ctx& kb, const char* name) {
    long back = std::ftell(kb.keyfile.file);
    load_key_entry(kb, name);
    std::fseek(kb.keyfile.file, back, SEEK_SET);
}

void read_body(keyboard_ctx& kb, uint8_t order[SHIFT_ORDER_SIZE]) {
    char line[KEYFILE_LINE_SIZE];
    while (read_data_line(line, sizeof line, kb.keyfile.file)) {
        if (line[0] == '[') break;
        if (line[0] == ';') continue;
        const char* p = line;
        char key_name[KEY_NAME_MAX + 1];
        if (!next_token(&p, key_name, KEY_NAME_MAX)) continue;
        char token[KEYFILE_LINE_SIZE];
        if (word_is(key_name, "/shift")) {
            if (next_token(&p, token, KEYFILE_LINE_SIZE - 1)) parse_shift_order(token, p, order);
        } else if (word_is(key_name, "/sub") || word_is(key_name, "/subset")) {
            if (next_token(&p, token, KEYFILE_LINE_SIZE - 1)) include_entry(kb, token);
        } else {
            // shift_order has ten positions; definitions past them are not read.
            for (int i = 0; i < SHIFT_ORDER_SIZE && next_token(&p, token, KEYFILE_LINE_SIZE - 1); ++i)
                store_key_definition(kb, key_name, token, order[i]);
        }
    }
}

}  // namespace

void parse_shift_order(const char* first, const char* rest, uint8_t order[SHIFT_ORDER_SIZE]) {
    char token[KEYFILE_LINE_SIZE];
    const char* p = rest;
    const char* name = first;
    // Names past the tenth have no position and are not read.
    for (int i = 0; i < SHIFT_ORDER_SIZE; ++i) {
        int column = shift_column_by_name(name);
        if (column >= 0) order[i] = static_cast<uint8_t>(column);
        else out_printf(txt::bad_shift_order, name);
        if (!next_token(&p, token, KEYFILE_LINE_SIZE - 1)) break;
        name = token;
    }
}

void load_key_entry(keyboard_ctx& kb, const char* name) {
    if (kb.keyfile.depth >= KEY_INCLUDE_DEPTH_MAX) {
        out_printf(txt::sub_too_deep, name);
        return;
    }
    uint8_t order[SHIFT_ORDER_SIZE];
    std::memset(order, COL_NORMAL, sizeof order);
    if (!keyfile_open(kb)) return;
    std::fseek(kb.keyfile.file, 0, SEEK_SET);
    char line[KEYFILE_LINE_SIZE];
    bool found = false;
    while (read_data_line(line, sizeof line, kb.keyfile.file)) {
        if (line[0] == '[' && keyword_prefix(line + 1, name)) { found = true; break; }
    }
    if (!found) {
        keyfile_close(kb);
        out_printf(txt::entry_not_found, name);
        return;
    }
    // An entry that is already being loaded further out includes itself.
    long header = std::ftell(kb.keyfile.file);
    for (int i = 0; i < kb.keyfile.depth; ++i) {
        if (kb.keyfile.loading[i] != header) continue;
        keyfile_close(kb);
        out_printf(txt::sub_ring, name);
        return;
    }
    kb.keyfile.loading[kb.keyfile.depth++] = header;
    read_body(kb, order);
    --kb.keyfile.depth;
    keyfile_close(kb);
}

void list_key_entries(keyboard_ctx& kb) {
    if (!keyfile_open(kb)) return;
    std::fseek(kb.keyfile.file, 0, SEEK_SET);
    char line[KEYFILE_LINE_SIZE];
    while (read_data_line(line, sizeof line, kb.keyfile.file)) {
        if (line[0] != '[') continue;
        out_safe_text(line);  // a header's control bytes are shown as '?'
        // A header cut at the line size (or the file's last line) still
        // ends its line on the screen.
        size_t n = std::strlen(line);
        if (n == 0 || line[n - 1] != '\n') out_text("\n");
    }
    keyfile_close(kb);
}

void select_key_entry(keyboard_ctx& kb) {
    for (;;) {
        out_text(txt::entry_prompt);
        char answer[ENTRY_ANSWER_SIZE];
        char typed[sizeof answer];
        if (mach->read_line(typed, sizeof typed) < 0) return;
        mach->local_to_sjis(typed, answer, sizeof answer);  // entry names are Shift_JIS
        if (answer[0] == '?') {
            out_text(txt::entry_list_title);
            list_key_entries(kb);
            continue;
        }
        if (answer[0] == '\0') return;
        load_key_entry(kb, answer);
        return;
    }
}
