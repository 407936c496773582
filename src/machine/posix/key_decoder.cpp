#include "machine/posix/key_decoder.h"

#include <cstring>

#include "machine/posix/text_stream.h"

namespace {

// PC-98 scan codes of the ASCII characters (SCAN_NONE: no key), and which
// of them are typed with SHIFT. Control bytes carry the scan code of the
// key typed with CTRL.
struct char_key {
    uint8_t scan;
    bool shifted;
};

constexpr uint8_t LETTER_SCAN[26] = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // A-M
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // N-Z
};

struct char_map {
    char_key keys[128];
    constexpr char_map() : keys() {
        for (auto& k : keys) k = {SCAN_NONE, false};
        const char* plain = "1234567890-^\\@[;:],./_ ";
        const uint8_t plain_scan[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                      0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1A, 0x1B, 0x26,
                                      0x27, 0x28, 0x30, 0x31, 0x32, 0x33, 0x34};
        for (int i = 0; plain[i]; ++i) keys[static_cast<uint8_t>(plain[i])] = {plain_scan[i], false};
        // The same keys with SHIFT, on the JIS layout of the PC-98.
        const char* shifted = "!\"#$%&'()=~|`{+*}<>?";
        const uint8_t shifted_scan[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x1A, 0x1B,
                                        0x26, 0x27, 0x28, 0x30, 0x31, 0x32};
        for (int i = 0; shifted[i]; ++i) keys[static_cast<uint8_t>(shifted[i])] = {shifted_scan[i], true};
        for (int i = 0; i < 26; ++i) {
            keys['A' + i] = {LETTER_SCAN[i], true};
            keys['a' + i] = {LETTER_SCAN[i], false};
            keys[1 + i] = {LETTER_SCAN[i], false};       // CTRL+A .. CTRL+Z
        }
        keys[0x00] = {0x1A, false};   // CTRL+@
        keys[0x1C] = {0x0D, false};   // CTRL+backslash
        keys[0x1D] = {0x28, false};   // CTRL+]
        keys[0x1E] = {0x0C, false};   // CTRL+^
        keys[0x1F] = {0x33, false};   // CTRL+_
        keys[0x09] = {0x0F, false};   // TAB
        keys[0x0D] = {0x1C, false};   // RETURN
        keys[0x1B] = {0x00, false};   // ESC
    }
};
constexpr char_map CHARS;

constexpr uint8_t TERM_BACKSPACE = 0x7F;  // what terminals send for Backspace
constexpr uint8_t BS_BYTE = 0x08;         // the PC-98 BS key's byte
constexpr uint8_t SCAN_BS = 0x0E;
constexpr uint8_t ESC_BYTE = 0x1B;

// The terminal keys that play PC-98 named keys.
enum term_key : int {
    TK_UP, TK_DOWN, TK_RIGHT, TK_LEFT, TK_HOME, TK_END, TK_INS, TK_DEL, TK_PGUP, TK_PGDN,
    TK_F1, TK_F12 = TK_F1 + 11,
    TK_NONE = -1,
};

// Where a named key's string lies in the function-key table (-1: it has
// none) and its scan code.
struct named_info {
    int entry;
    uint8_t scan;
};

constexpr int EDIT_ENTRY(int i) { return FKEY_EDIT_BASE + i * FKEY_EDIT_ENTRY; }
enum : int { E_ROLLUP, E_ROLLDOWN, E_INS, E_DEL, E_UP, E_LEFT, E_RIGHT, E_DOWN, E_HOME, E_HELP, E_CLEAR };

named_info info_of(int key, bool shift) {
    switch (key) {
    case TK_UP: return {EDIT_ENTRY(E_UP), 0x3A};
    case TK_DOWN: return {EDIT_ENTRY(E_DOWN), 0x3D};
    case TK_RIGHT: return {EDIT_ENTRY(E_RIGHT), 0x3C};
    case TK_LEFT: return {EDIT_ENTRY(E_LEFT), 0x3B};
    // HOME/CLR: CLR is the same key with SHIFT.
    case TK_HOME: return shift ? named_info{EDIT_ENTRY(E_CLEAR), 0x3E} : named_info{EDIT_ENTRY(E_HOME), 0x5E};
    case TK_END: return {EDIT_ENTRY(E_HELP), 0x3F};
    case TK_INS: return {EDIT_ENTRY(E_INS), 0x38};
    case TK_DEL: return {EDIT_ENTRY(E_DEL), 0x39};
    case TK_PGUP: return {EDIT_ENTRY(E_ROLLDOWN), 0x37};
    case TK_PGDN: return {EDIT_ENTRY(E_ROLLUP), 0x36};
    default: break;
    }
    int f = key - TK_F1;
    if (f >= 0 && f < 10) return {(shift ? FKEY_SHIFT_BASE : 0) + f * FKEY_ENTRY, static_cast<uint8_t>(0x62 + f)};
    if (f == 10 || f == 11) return {-1, static_cast<uint8_t>(0x52 + f - 10)};  // VF1, VF2
    return {-1, SCAN_NONE};
}

// The key of a final byte after CSI or SS3 without a number.
int letter_key(uint8_t final) {
    switch (final) {
    case 'A': return TK_UP;
    case 'B': return TK_DOWN;
    case 'C': return TK_RIGHT;
    case 'D': return TK_LEFT;
    case 'H': return TK_HOME;
    case 'F': return TK_END;
    case 'P': return TK_F1;
    case 'Q': return TK_F1 + 1;
    case 'R': return TK_F1 + 2;
    case 'S': return TK_F1 + 3;
    default: return TK_NONE;
    }
}

// The key of CSI n ~ (VT220 and rxvt numbering).
int tilde_key(int n) {
    switch (n) {
    case 1: case 7: return TK_HOME;
    case 2: return TK_INS;
    case 3: return TK_DEL;
    case 4: case 8: return TK_END;
    case 5: return TK_PGUP;
    case 6: return TK_PGDN;
    case 11: case 12: case 13: case 14: case 15: return TK_F1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return TK_F1 + 5 + n - 17;
    case 23: case 24: return TK_F1 + 10 + n - 23;
    default: return TK_NONE;
    }
}

// The Linux console and rxvt send SHIFT with F3-F10 as F13-F20 (CSI 25~ to
// CSI 34~); their SHIFT with F1 and F2 are F11 and F12, which cannot be told
// apart. The F key of such a code, or TK_NONE.
int shifted_tilde_key(int n) {
    switch (n) {
    case 25: case 26: return TK_F1 + 2 + n - 25;
    case 28: case 29: return TK_F1 + 4 + n - 28;
    case 31: case 32: case 33: case 34: return TK_F1 + 6 + n - 31;
    default: return TK_NONE;
    }
}

// The parameter bytes of a sequence: up to two numbers separated by ';'
// (a missing first number is 1). False for anything else (private markers,
// more parameters, numbers past 999), which is no key of ours.
bool key_params(const uint8_t* s, size_t n, int params[2], int* count) {
    params[0] = params[1] = -1;
    *count = 0;
    bool plain = true;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (c >= '0' && c <= '9') {
            if (*count == 0) *count = 1;
            int& v = params[*count - 1];
            // Stop growing past 999 so it cannot overflow.
            if (v <= 999) v = (v < 0 ? 0 : v) * 10 + (c - '0');
            if (v > 999) plain = false;
        } else if (c == ';' && *count < 2) {
            if (*count == 0) params[0] = 1;
            *count = 2;
        } else {
            plain = false;
        }
    }
    return plain;
}

constexpr size_t SEQ_MAX = 16;    // longer input is no key sequence

}  // namespace

key_decoder::key_decoder() { std::memset(fkey_table_, 0, sizeof fkey_table_); }

void key_decoder::configure(uint8_t kind, bool utf8) {
    nec_ = machine_is_nec(kind);
    utf8_ = utf8;
    shift_state_bits bits = shift_bits_of(kind);
    shift_bit_ = static_cast<uint8_t>(bits.shift & -bits.shift);
    grph_bit_ = bits.grph;
    ctrl_bit_ = bits.ctrl;
}

void key_decoder::push(uint8_t shift, const uint8_t* bytes, size_t len, uint8_t scan,
                       const uint8_t* text, size_t text_len) {
    key_event& e = events_.emplace_back().key;
    e.shift = shift;
    e.scan = scan;
    e.len = static_cast<uint8_t>(len > sizeof e.bytes ? sizeof e.bytes : len);
    if (e.len == 1) e.bytes[0] = bytes[0];
    else std::memcpy(e.bytes, bytes, e.len);
    e.text_len = static_cast<uint8_t>(text_len > sizeof e.text ? sizeof e.text : text_len);
    if (text) std::memcpy(e.text, text, e.text_len);
}

void key_decoder::push_sequence(uint8_t shift, const uint8_t* seq, size_t len, uint8_t scan,
                                const uint8_t* text, size_t text_len) {
    push(shift, seq, len, scan, text, text_len);
    events_.back().key.sequence = true;
}

// A printable key as push_char makes it, typed as itself.
uint8_t key_decoder::plain_shift(uint8_t c) const { return CHARS.keys[c].shifted ? shift_bit_ : 0; }

key_event key_decoder::plain_key(uint8_t c) const {
    key_event e;
    e.shift = plain_shift(c);
    e.scan = CHARS.keys[c].scan;
    e.len = 1;
    e.bytes[0] = c;
    e.text_len = 1;
    e.text[0] = c;
    return e;
}

void key_decoder::push_run(const uint8_t* bytes, size_t count) {
    queued_key& q = events_.emplace_back();
    q.key = plain_key(bytes[0]);
    q.run_at = static_cast<uint32_t>(run_bytes_.size());
    q.run_left = static_cast<uint32_t>(count - 1);
    q.in_run = true;
    run_bytes_.insert(run_bytes_.end(), bytes, bytes + count);
}

// Keys kept arriving before the reader caught up: what was read goes, of
// the keys and of the runs' bytes.
void key_decoder::compact() {
    events_.erase(events_.begin(), events_.begin() + static_cast<long>(head_));
    head_ = 0;
    // Runs lie in run_bytes_ in their order: the first one still waiting
    // begins what is kept.
    size_t first = run_bytes_.size();
    for (const queued_key& q : events_) {
        if (q.in_run) {
            first = q.run_at;
            break;
        }
    }
    run_bytes_.erase(run_bytes_.begin(), run_bytes_.begin() + static_cast<long>(first));
    for (queued_key& q : events_)
        if (q.in_run) q.run_at -= static_cast<uint32_t>(first);
}

// A character key; with alt, Alt (Meta) held, whose own text is ESC and the
// character as xterm's meta-sends-escape has it.
void key_decoder::push_char(uint8_t c, bool alt) {
    uint8_t text[2] = {ESC_BYTE, c};
    const uint8_t* own = alt ? text : text + 1;
    size_t own_len = alt ? 2 : 1;
    uint8_t shift = alt ? grph_bit_ : 0;
    if (c == TERM_BACKSPACE) {
        // The terminal's Backspace is the BS key; a 08h byte from the
        // terminal is CTRL+H, so the two can be bound apart.
        uint8_t bs = BS_BYTE;
        push(shift, &bs, 1, SCAN_BS, own, own_len);
        return;
    }
    const char_key& k = CHARS.keys[c & 0x7F];
    if (c < 0x20 && c != 0x09 && c != 0x0D && c != ESC_BYTE) shift |= ctrl_bit_;
    else if (k.shifted) shift |= shift_bit_;
    push(shift, &c, 1, k.scan, own, own_len);
}

void key_decoder::named_key(int key, int modifier, const uint8_t* seq, size_t len) {
    // xterm's modifier parameter is 1 plus the bits Shift 1, Alt 2, Ctrl 4,
    // Meta 8.
    int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t shift = 0;
    if (bits & 1) shift |= shift_bit_;
    if (bits & (2 | 8)) shift |= grph_bit_;
    if (bits & 4) shift |= ctrl_bit_;
    named_info info = info_of(key, bits & 1);

    // The key sends its string from the current function-key table; an
    // empty entry is the machine's own string, the terminal's sequence.
    uint8_t bytes[KEY_EVENT_BYTES];
    size_t n = 0;
    if (info.entry >= 0) {
        bool fkey = info.entry < FKEY_EDIT_BASE;
        const uint8_t* e = fkey_table_ + info.entry;
        size_t size = fkey ? FKEY_ENTRY : FKEY_EDIT_ENTRY;
        size_t i = fkey && e[0] == FKEY_LABEL_MARK ? FKEY_LABEL_SIZE : 0;
        for (; i < size && e[i] != 0 && n < sizeof bytes; ++i) bytes[n++] = e[i];
    }
    if (n == 0) {
        push_sequence(shift, seq, len, info.scan, seq, len);
        return;
    }
    push(shift, bytes, n, info.scan, seq, len);
}

void key_decoder::csi_key(const uint8_t* seq, size_t len) {
    uint8_t final = seq[len - 1];
    int params[2];
    int count;
    bool plain = key_params(seq + 2, len - 3, params, &count);
    int key = TK_NONE;
    int modifier = count == 2 ? params[1] : 1;
    if (plain && final == '~') {
        key = tilde_key(params[0]);
        if (key == TK_NONE && count == 1 && shifted_tilde_key(params[0]) != TK_NONE) {
            key = shifted_tilde_key(params[0]);
            modifier = 2;
        }
    } else if (plain && (params[0] == -1 || params[0] == 1)) {
        key = letter_key(final);
    }
    if (plain && final == 'Z' && count == 0) {      // Shift+Tab
        uint8_t tab = 0x09;
        push(shift_bit_, &tab, 1, 0x0F, seq, len);
        return;
    }
    if (key == TK_NONE) push_sequence(0, seq, len, SCAN_NONE);
    else named_key(key, modifier, seq, len);
}

// ESC O, then nothing, the modifier alone (old xterm, konsole) or 1;modifier
// (old VTE), then the final byte.
void key_decoder::ss3_key(const uint8_t* seq, size_t len) {
    int params[2];
    int count;
    bool plain = key_params(seq + 2, len - 3, params, &count);
    int modifier = count == 2 ? params[1] : count == 1 ? params[0] : 1;
    int key = plain && (count < 2 || params[0] == 1) ? letter_key(seq[len - 1]) : TK_NONE;
    if (key == TK_NONE) push_sequence(0, seq, len, SCAN_NONE);
    else named_key(key, modifier, seq, len);
}

namespace {

// What input that begins with ESC is, and how many bytes it takes; a
// length of 0 while it may still go on.
enum class esc_form { esc_key, csi, ss3, linux_fkey, alt_key, unfinished };
struct esc_span {
    esc_form form;
    size_t len;
};

esc_span esc_extent(const uint8_t* p, size_t n, bool flush) {
    const esc_span wait{esc_form::unfinished, 0};
    if (n == 1) return flush ? esc_span{esc_form::esc_key, 1} : wait;
    if (p[1] == '[') {
        // Linux console F1-F5: ESC [ [ A .. E.
        if (n >= 3 && p[2] == '[') {
            if (n > 3) return {esc_form::linux_fkey, 4};
            return flush ? esc_span{esc_form::unfinished, 3} : wait;
        }
        size_t i = 2;
        while (i < n && i < SEQ_MAX && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
        if (i < n && p[i] >= 0x40 && p[i] <= 0x7E) return {esc_form::csi, i + 1};
        if (i == n && i < SEQ_MAX) {
            if (!flush) return wait;
            return {n == 2 ? esc_form::alt_key : esc_form::unfinished, n};   // Alt+[, or as typed
        }
        return {esc_form::esc_key, 1};      // not a sequence: the rest is read afresh
    }
    if (p[1] == 'O') {
        if (n == 2) return flush ? esc_span{esc_form::alt_key, 2} : wait;   // Alt+O
        size_t i = 2;
        while (i < n && i < SEQ_MAX && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) ++i;
        if (i == n && i < SEQ_MAX) return flush ? esc_span{esc_form::unfinished, n} : wait;
        if (i < n && p[i] >= 0x40 && p[i] <= 0x7E) return {esc_form::ss3, i + 1};
        return {esc_form::esc_key, 1};
    }
    if (p[1] < 0x80 && p[1] != ESC_BYTE) return {esc_form::alt_key, 2};   // Alt (Meta) with a key
    return {esc_form::esc_key, 1};
}

}  // namespace

size_t key_decoder::decode_esc(const uint8_t* p, size_t n, bool flush) {
    esc_span span = esc_extent(p, n, flush);
    if (span.len == 0) return 0;
    if (!nec_) {
        // Bytes as typed, but one key: the readers that want a single key
        // take a cursor key or Alt+x whole, not as an ESC.
        if (span.len == 1) push(0, p, 1, SCAN_NONE);
        else push_sequence(0, p, span.len, SCAN_NONE);
        return span.len;
    }
    switch (span.form) {
    case esc_form::esc_key: push(0, p, 1, 0x00, p, 1); break;
    case esc_form::csi: csi_key(p, span.len); break;
    case esc_form::ss3: ss3_key(p, span.len); break;
    case esc_form::linux_fkey:
        if (p[3] >= 'A' && p[3] <= 'E') named_key(TK_F1 + (p[3] - 'A'), 1, p, 4);
        else push_sequence(0, p, 4, SCAN_NONE);
        break;
    case esc_form::alt_key: push_char(p[1], true); break;
    case esc_form::unfinished: push_sequence(0, p, span.len, SCAN_NONE); break;
    }
    return span.len;
}

size_t key_decoder::decode_high(const uint8_t* p, size_t n, bool flush) {
    uint8_t b = p[0];
    if (!utf8_) {
        // A Shift_JIS pair is one keystroke.
        if (sjis_lead(b) && nec_) {
            if (n < 2) {
                if (!flush) return 0;
                push(0, p, 1, SCAN_NONE);
                return 1;
            }
            push(0, p, 2, SCAN_NONE);
            return 2;
        }
        push(0, p, 1, SCAN_NONE);
        return 1;
    }
    size_t need = utf8_need(b);
    if (need == 0) return 1;                       // no character starts here: dropped
    for (size_t k = 1; k < need && k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return k;        // broken off: dropped
    // The rest of a character is waited for however long the pause: a
    // terminal or a slow link may deliver its bytes apart.
    if (n < need) return 0;
    if (keep_utf8_) {
        // The character past the key tables, as it was typed.
        if (nec_) push_sequence(0, p, need, SCAN_NONE);
        else push(0, p, need, SCAN_NONE);
        return need;
    }
    uint8_t sj[2];
    int len = utf8_to_sjis(p, static_cast<int>(need), sj);
    if (len > 0) push(0, sj, static_cast<size_t>(len), SCAN_NONE);
    return need;
}

size_t key_decoder::decode_one(const uint8_t* p, size_t n, bool flush) {
    if (p[0] >= 0x80) return decode_high(p, n, flush);
    if (p[0] == ESC_BYTE) return decode_esc(p, n, flush);
    if (!nec_) {
        push(0, p, 1, SCAN_NONE);                   // as typed
        return 1;
    }
    push_char(p[0], false);
    return 1;
}

void key_decoder::decode(bool flush) {
    size_t done = 0;
    const size_t n = pending_.size();
    while (done < n) {
        // Printable ASCII, most of any paste, is one key a byte: a run of
        // it becomes its keys in one step.
        if (nec_) {
            size_t end = done;
            while (end < n && pending_[end] >= 0x20 && pending_[end] < 0x7F) ++end;
            if (end > done) {
                push_run(pending_.data() + done, end - done);
                done = end;
                continue;
            }
        }
        size_t used = decode_one(pending_.data() + done, pending_.size() - done, flush);
        if (used == 0) break;
        done += used;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

void key_decoder::feed(const uint8_t* raw, size_t count, long now_ms) {
    pending_.insert(pending_.end(), raw, raw + count);
    last_feed_ms_ = now_ms;
    decode(false);
}

void key_decoder::tick(long now_ms) {
    if (!pending_.empty() && now_ms - last_feed_ms_ >= ESC_PAUSE_MS) decode(true);
}

bool key_decoder::only_partial_char() const {
    if (!utf8_ || pending_.empty()) return false;
    uint8_t b = pending_[0];
    size_t need = utf8_need(b);
    if (need == 0 || pending_.size() >= need) return false;
    for (size_t k = 1; k < pending_.size(); ++k)
        if ((pending_[k] & 0xC0) != 0x80) return false;
    return true;
}

int key_decoder::ms_until_tick(long now_ms) const {
    // A character's first bytes need no timer: only its next byte completes it.
    if (pending_.empty() || only_partial_char()) return -1;
    long left = ESC_PAUSE_MS - (now_ms - last_feed_ms_);
    return left < 0 ? 0 : static_cast<int>(left);
}

// Console bytes that the key reader takes as one keystroke: one byte, or
// 7Fh and a named-key code. A longer string read byte by byte (a string of
// the machine's table; a sequence where no key reader takes it whole) is
// read as keys of its own, each byte being its own text.
static bool one_keystroke(const key_event& e) { return e.len == 1 || (e.len == 2 && e.bytes[0] == 0x7F); }

void key_decoder::taken(const uint8_t* text, size_t len) {
    last_text_len_ = static_cast<uint8_t>(len < sizeof last_text_ ? len : sizeof last_text_);
    std::memcpy(last_text_, text, last_text_len_);
}

int key_decoder::take_byte_slow() {
    while (!empty() && front().pos >= front().len) pop_front();
    if (empty()) return -1;
    key_event& e = events_[head_].key;
    uint8_t b = e.bytes[e.pos++];
    if (!one_keystroke(e)) taken(&b, 1);
    else taken(e.text, e.pos >= e.len ? e.text_len : 0);
    if (e.pos >= e.len) pop_front();
    return b;
}

int key_decoder::peek_keys(key_peek* out, int max) const {
    int n = 0;
    for (size_t i = head_; n < max && i < events_.size(); ++i) {
        const queued_key& q = events_[i];
        const key_event& e = q.key;
        if (e.len != 1 || e.pos != 0) break;
        out[n++] = key_peek{e.shift, e.bytes[0]};
        if (e.bytes[0] == 0x0D) return n;   // a pasted line ends the run
        if (q.run_left == 0) continue;
        // The rest of a run: printable, so no CR among them.
        const uint8_t* rest = run_bytes_.data() + q.run_at + 1;
        int count = q.run_left < static_cast<uint32_t>(max - n) ? static_cast<int>(q.run_left) : max - n;
        for (int k = 0; k < count; ++k) out[n++] = key_peek{plain_shift(rest[k]), rest[k]};
    }
    return n;
}

void key_decoder::drop_keys(int n) {
    while (n > 0 && !empty()) {
        queued_key& q = events_[head_];
        // Only the last key's text can still be asked for: the keys of a
        // run before it are passed over in one step.
        if (q.run_left > 0 && n > 1) {
            uint32_t skip = static_cast<uint32_t>(n - 1) < q.run_left ? static_cast<uint32_t>(n - 1) : q.run_left;
            q.run_at += skip;
            q.run_left -= skip;
            q.key = plain_key(run_bytes_[q.run_at]);
            n -= static_cast<int>(skip);
            continue;
        }
        taken(q.key.text, q.key.text_len);
        pop_front();
        --n;
    }
}

uint8_t key_decoder::take_scan() {
    if (empty()) return SCAN_NONE;
    const key_event& e = front();
    uint8_t scan = e.scan;
    taken(e.text, e.text_len);
    pop_front();
    return scan;
}

int key_decoder::take_sequence(uint8_t* buf, int size) {
    if (empty()) return 0;
    const key_event& e = front();
    if (!e.sequence || e.pos != 0 || e.len > size) return 0;
    int n = e.len;
    std::memcpy(buf, e.bytes, e.len);
    taken(e.text, e.text_len);
    pop_front();
    return n;
}

int key_decoder::take_rest(uint8_t* buf, int size) {
    if (empty() || front().pos == 0) return 0;
    const key_event& e = front();
    int n = e.len - e.pos;
    if (n > size) n = size;
    std::memcpy(buf, e.bytes + e.pos, static_cast<size_t>(n));
    taken(e.text, e.text_len);
    pop_front();
    return n;
}

int key_decoder::key_text(uint8_t* buf, int size) const {
    int n = last_text_len_ < size ? last_text_len_ : size;
    if (n > 0) std::memcpy(buf, last_text_, static_cast<size_t>(n));
    return n;
}

void key_decoder::fkey_read(uint8_t table[FKEY_TABLE_SIZE]) const {
    std::memcpy(table, fkey_table_, FKEY_TABLE_SIZE);
}

void key_decoder::fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) {
    std::memcpy(fkey_table_, table, FKEY_TABLE_SIZE);
}
