// The two key readers: plain DOS input, and the NEC reader that translates
// each keystroke through the key tables by its shift column.
#include <cstring>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "machine/sjis_lead.h"

namespace {

// A code handed back from a run comes before any key still waiting.
bool take_held(keyboard_ctx& kb, uint16_t* code) {
    if (kb.held.pos >= kb.held.len) return false;
    *code = kb.held.codes[kb.held.pos++];
    if (kb.held.pos == kb.held.len) kb.held.pos = kb.held.len = 0;
    return true;
}

// A byte of what the terminal sent, marked when it goes on as typed.
uint16_t typed_code(const keyboard_ctx& kb, uint8_t b) {
    return kb.typed_as_is && b >= 0x80 ? static_cast<uint16_t>(KEY_TYPED | b) : b;
}

}  // namespace

int16_t read_key_dos(keyboard_ctx& kb, uint16_t* code) {
    if (take_held(kb, code)) return 1;
    int c = mach->con_read_nowait();
    if (c == 0) return 0;   // nothing waiting; a zero byte is never delivered
    *code = typed_code(kb, static_cast<uint8_t>(c & 0xFF));
    return 1;
}

uint8_t shift_column(const keyboard_ctx& kb, uint8_t state) {
    bool shift = state & kb.shift_masks.shift;
    bool grph = state & kb.shift_masks.grph;
    bool ctrl = state & kb.shift_masks.ctrl;
    if (grph) return ctrl ? COL_C_GRPH : shift ? COL_S_GRPH : COL_GRPH;
    return ctrl ? COL_CTRL : shift ? COL_SHIFT : COL_NORMAL;
}

namespace {

// The slot a named-key code selects. The tables lie one after the other in
// the original layout, so a code of 1Fh or more reads kb.char_key_table row
// code - 31, which always lies inside it.
const uint8_t* named_slot(const keyboard_ctx& kb, uint8_t code, uint8_t column) {
    if (code < NAMED_KEY_ROWS) return kb.named_key_table[code][column];
    return kb.char_key_table[code - NAMED_KEY_ROWS][column];
}

// Hands out a definition of at most max bytes, up to its first zero byte:
// the first byte now, the rest through kb.key_queue. 0 when it is empty.
int16_t hand_out(keyboard_ctx& kb, const uint8_t* def, int max, uint16_t* code) {
    if (max > static_cast<int>(sizeof kb.key_queue.bytes) + 1) max = sizeof kb.key_queue.bytes + 1;
    if (max <= 0 || def[0] == 0) return 0;
    *code = def[0];
    int16_t rest = 0;
    while (rest < max - 1 && def[1 + rest] != 0) {
        kb.key_queue.bytes[rest] = def[1 + rest];
        ++rest;
    }
    kb.key_queue.pos = 0;
    kb.key_queue.len = rest;
    kb.key_queue.typed = false;
    return static_cast<int16_t>(rest + 1);
}

// The same for what the terminal sent, which goes on as typed.
int16_t hand_out_typed(keyboard_ctx& kb, const uint8_t* text, int len, uint16_t* code) {
    int16_t n = hand_out(kb, text, len, code);
    if (n > 0) {
        *code = typed_code(kb, static_cast<uint8_t>(*code));
        kb.key_queue.typed = true;
    }
    return n;
}

// A key that no binding takes: what the terminal sent for it, so no key
// typed there is lost; a real keyboard has no such text, and the key
// yields nothing.
int16_t unbound_key(keyboard_ctx& kb, uint16_t* code) {
    uint8_t text[sizeof kb.key_queue.bytes + 1];
    return hand_out_typed(kb, text, mach->kb_key_text(text, sizeof text), code);
}

}  // namespace

int16_t read_key_bound(keyboard_ctx& kb, uint16_t* code) {
    if (take_held(kb, code)) return 1;
    if (kb.key_queue.pos < kb.key_queue.len) {
        uint8_t b = kb.key_queue.bytes[kb.key_queue.pos++];
        *code = kb.key_queue.typed ? typed_code(kb, b) : b;
        return 1;
    }
    if (!mach->kb_sense()) return 0;
    uint8_t column = shift_column(kb, mach->kb_shift_state());

    const uint8_t* slot;
    if (column == COL_GRPH || column == COL_S_GRPH) {
        uint8_t scan = mach->kb_take_scan();
        // FFh marks a key without GRPH definitions; scan codes past the
        // table belong to no key.
        uint8_t row = scan < GRPH_SCAN_CODES ? grph_scan_table[scan] : 0xFF;
        if (row == 0xFF) return unbound_key(kb, code);
        slot = kb.char_key_table[row][column];
    } else {
        // A terminal's sequence of no key of ours goes out as it came.
        uint8_t sequence[sizeof kb.key_queue.bytes + 1];
        int n = mach->kb_take_sequence(sequence, sizeof sequence);
        if (n > 0) return hand_out_typed(kb, sequence, n, code);
        uint8_t c = mach->con_read_wait();
        *code = c;
        if (sjis_lead(c)) {
            kb.key_queue.bytes[0] = mach->con_read_wait();
            kb.key_queue.pos = 0;
            kb.key_queue.len = 1;
            return 2;
        }
        if (c == 0x7F) slot = named_slot(kb, mach->con_read_wait(), column);
        else slot = kb.char_key_table[c][column];
    }
    if (slot[0] == 0) return unbound_key(kb, code);
    return hand_out(kb, slot, KEY_DEF_MAX, code);
}

namespace {

// The codes poll_key gives for keys of one byte read through the bindings,
// up to the first key that takes another way (GRPH, a second byte, a
// string, no binding); how many. A paste brings thousands of
// keys in a row with one or two shift states, so the column is worked out
// again only when the shift state changes.
int16_t bound_codes(const keyboard_ctx& kb, const key_peek* keys, int n, uint8_t* codes) {
    // Bytes whose key is never one plain byte: 00h (no key on the DOS
    // reader), 7Fh (a named key follows), the Shift_JIS lead bytes.
    static constexpr auto other_way = [] {
        struct table { bool v[256]; } t{};
        for (int c = 0; c < 256; ++c) t.v[c] = c == 0 || c == 0x7F || sjis_lead(static_cast<uint8_t>(c));
        return t;
    }();
    uint8_t shift = 0;
    uint8_t column = 0;
    for (int16_t i = 0; i < n; ++i) {
        if (i == 0 || keys[i].shift != shift) {
            shift = keys[i].shift;
            column = shift_column(kb, shift);
            if (column == COL_GRPH || column == COL_S_GRPH) return i;
        }
        uint8_t c = keys[i].byte;
        if (other_way.v[c]) return i;
        const uint8_t* slot = kb.char_key_table[c][column];
        uint8_t code = slot[0];
        if (code == 0 || slot[1] != 0) return i;
        codes[i] = code;
        if (code == 0x0D) return static_cast<int16_t>(i + 1);
    }
    return static_cast<int16_t>(n);
}

}  // namespace

namespace {

// The codes of a run of keys waiting, at most max, taken from the machine
// in the same step as they are looked at; -1 when no key at all waits.
int16_t take_run(keyboard_ctx& kb, uint8_t* codes, int16_t max) {
    bool bound = kb.read_key == read_key_bound;
    if ((!bound && kb.read_key != read_key_dos) || kb.key_queue.pos < kb.key_queue.len) return 0;
    key_peek keys[KEY_BATCH_MAX];
    int n = mach->kb_peek_keys(keys, max < KEY_BATCH_MAX ? max : KEY_BATCH_MAX);
    if (n <= 0) return n < 0 ? -1 : 0;
    int16_t i = 0;
    if (bound) {
        i = bound_codes(kb, keys, n, codes);
    } else {
        // A zero byte reads as no key at all on the DOS reader.
        while (i < n && keys[i].byte != 0) {
            codes[i] = keys[i].byte;
            if (codes[i++] == 0x0D) break;
        }
    }
    if (i > 0) mach->kb_drop_keys(i);
    return i;
}

key_batch_end run_end(const key_batch& b) { return b.codes[b.count - 1] == 0x0D ? KEYS_ENTER : KEYS_RUN; }

}  // namespace

void take_key_batch(keyboard_ctx& kb, bool runs, int16_t max, key_batch& b) {
    if (max > KEY_BATCH_MAX) max = KEY_BATCH_MAX;
    b.count = 0;
    b.end = KEYS_NONE;
    b.typed = false;
    if (max <= 0) return;
    held_codes_state& h = kb.held;
    if (h.pos < h.len) {
        // Handed back from a run: a run again, whatever the caller asks.
        int16_t n = static_cast<int16_t>(h.len - h.pos);
        if (n > max) n = max;
        std::memcpy(b.codes, h.codes + h.pos, static_cast<size_t>(n));
        h.pos = static_cast<int16_t>(h.pos + n);
        if (h.pos == h.len) h.pos = h.len = 0;
        b.count = n;
        b.end = run_end(b);
        return;
    }
    if (runs) {
        int16_t n = take_run(kb, b.codes, max);
        if (n < 0) return;
        if (n > 0) {
            b.count = n;
            b.end = run_end(b);
            return;
        }
    }
    uint16_t code = 0;
    if (!poll_key(kb, &code)) return;
    if (code == KEY_MENU) {
        b.end = KEYS_MENU;
        return;
    }
    b.codes[0] = static_cast<uint8_t>(code & 0xFF);
    b.count = 1;
    b.end = KEYS_ONE;
    b.typed = (code & KEY_TYPED) != 0;
}

void keys_put_back(keyboard_ctx& kb, const uint8_t* codes, int16_t n) {
    held_codes_state& h = kb.held;
    int16_t left = static_cast<int16_t>(h.len - h.pos);
    // A run handed back is the rest of one taken from here or from the
    // machine, so it and what is still held fit together.
    if (n <= 0 || n + left > KEY_BATCH_MAX) return;
    std::memmove(h.codes + n, h.codes + h.pos, static_cast<size_t>(left));
    std::memcpy(h.codes, codes, static_cast<size_t>(n));
    h.pos = 0;
    h.len = static_cast<int16_t>(n + left);
}
