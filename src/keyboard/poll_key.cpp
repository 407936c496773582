// Key codes as the session takes them: a function escape decoded.
#include "console/output.h"
#include "keyboard/keyboard.h"
#include "keyboard_texts.h"

int16_t poll_key(keyboard_ctx& kb, uint16_t* code) {
    uint16_t c = 0;
    if (!kb.read_key(kb, &c)) return 0;
    if (kb.read_key == read_key_dos || c != 0xFF) {
        *code = c;
        return 1;
    }
    // A function escape. Whether a second byte belongs to it is decided by
    // the definition alone: one that ends at FFh gives the byte itself, and
    // a key typed behind it (type-ahead, a paste) stays the next key.
    uint16_t fn = 0;
    if (kb.key_queue.pos >= kb.key_queue.len || !kb.read_key(kb, &fn)) {
        *code = 0xFF;
        return 1;
    }
    switch (fn) {
    case 0x01: *code = KEY_NUL; break;
    case 0x02: *code = KEY_MENU; break;
    case 0xFF: *code = 0xFF; break;
    default:
        err_printf("%s", txt::escaped_error);
        *code = 0xFF;
        break;
    }
    return 1;
}

int16_t poll_one_key(keyboard_ctx& kb, uint16_t* code) {
    bool begun = kb.key_queue.pos < kb.key_queue.len;
    if (!poll_key(kb, code)) return 0;
    if (!begun && kb.key_queue.pos < kb.key_queue.len) {
        kb.key_queue.pos = kb.key_queue.len;
        *code = KEY_STRING;
    } else if (kb.read_key == read_key_dos) {
        // The plain reader hands out a terminal key byte by byte.
        uint8_t rest[KEY_TEXT_MAX];
        if (mach->con_take_rest(rest, sizeof rest) > 0) *code = KEY_STRING;
    }
    return 1;
}

int16_t esc_pressed(keyboard_ctx& kb) {
    uint16_t code = 0;
    return poll_one_key(kb, &code) && code == 0x1B ? 1 : 0;
}
