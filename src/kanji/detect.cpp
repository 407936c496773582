// Receive code detection: an escape recognizer and three readers of the
// bytes, as EUC-JP, as Shift_JIS and as UTF-8, run side by side. A reader
// that meets a byte its code does not allow there drops out; while more than
// one is in, each complete character is weighed (detect_weights.cpp).
#include "kanji/detect.h"

#include <cstring>

#include "kanji/detect_weights.h"
#include "kanji/kanji.h"
#include "settings/settings.h"

namespace {

constexpr uint8_t ESC = 0x1B;

constexpr int16_t SIDE_CODE[SIDE_COUNT] = {CODE_EUC, CODE_SJIS, CODE_UTF8};
// Who wins a tie: the program's standard receive code first.
constexpr detect_side PREFERENCE[SIDE_COUNT] = {SIDE_SJIS, SIDE_EUC, SIDE_UTF8};

bool euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
bool euc_kana_byte(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// One byte at pos for the EUC-JP reader.
void read_euc(detect_record& d, uint8_t b, uint32_t pos) {
    switch (d.euc) {
    case DETECT_EUC_LEAD:
        d.start[SIDE_EUC] = pos;
        if (b < 0x80) break;
        d.euc_lead = b;
        if (b == EUC_SS2) d.euc = DETECT_EUC_KANA;
        else if (b == EUC_SS3) d.euc = DETECT_EUC_SS3_1;
        else if (euc_byte(b)) d.euc = DETECT_EUC_TRAIL;
        else d.euc = DETECT_EUC_INVALID;
        break;
    case DETECT_EUC_TRAIL:
        if (!euc_byte(b)) { d.euc = DETECT_EUC_INVALID; break; }
        add_weight(d, SIDE_EUC, euc_pair_weight(d.euc_lead, b));
        d.euc = DETECT_EUC_LEAD;
        break;
    case DETECT_EUC_KANA:
        if (!euc_kana_byte(b)) { d.euc = DETECT_EUC_INVALID; break; }
        add_weight(d, SIDE_EUC, WEIGHT_EUC_KANA);
        d.euc = DETECT_EUC_LEAD;
        break;
    case DETECT_EUC_SS3_1:
        d.euc = euc_byte(b) ? DETECT_EUC_SS3_2 : DETECT_EUC_INVALID;
        break;
    case DETECT_EUC_SS3_2:
        // JIS X 0212 is not weighed: it is rare in either reading.
        d.euc = euc_byte(b) ? DETECT_EUC_LEAD : DETECT_EUC_INVALID;
        break;
    case DETECT_EUC_INVALID:
        break;
    }
}

// One byte at pos for the Shift_JIS reader. sjis_lead also keeps the last
// half-width katakana letter, for the sound marks after it.
void read_sjis(detect_record& d, uint8_t b, uint32_t pos) {
    uint8_t cls = kanji_class[b];
    switch (d.sjis) {
    case DETECT_SJIS_LEAD:
        d.start[SIDE_SJIS] = pos;
        if (b < 0x80) {
            d.sjis_lead = 0;
        } else if (cls & KC_LEAD) {
            d.sjis_lead = b;
            d.sjis = DETECT_SJIS_TRAIL;
        } else if (cls & KC_KANA) {
            add_weight(d, SIDE_SJIS, sjis_kana_weight(d.sjis_lead, b));
            d.sjis_lead = b;
        } else {
            d.sjis = DETECT_SJIS_INVALID;
        }
        break;
    case DETECT_SJIS_TRAIL:
        if (!(cls & KC_TRAIL)) { d.sjis = DETECT_SJIS_INVALID; break; }
        add_weight(d, SIDE_SJIS, sjis_pair_weight(d.sjis_lead, b));
        d.sjis_lead = 0;
        d.sjis = DETECT_SJIS_LEAD;
        break;
    case DETECT_SJIS_INVALID:
        break;
    }
}

// A UTF-8 lead byte: how many continuation bytes follow and what the first
// of them may be, which rules out overlong forms, surrogates and code points
// above 10FFFFh.
struct utf8_lead_row {
    uint8_t first, last, left, low, high, mask;
};
constexpr utf8_lead_row UTF8_LEADS[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF, 0x1F},
    {0xE0, 0xE0, 2, 0xA0, 0xBF, 0x0F},
    {0xE1, 0xEC, 2, 0x80, 0xBF, 0x0F},
    {0xED, 0xED, 2, 0x80, 0x9F, 0x0F},
    {0xEE, 0xEF, 2, 0x80, 0xBF, 0x0F},
    {0xF0, 0xF0, 3, 0x90, 0xBF, 0x07},
    {0xF1, 0xF3, 3, 0x80, 0xBF, 0x07},
    {0xF4, 0xF4, 3, 0x80, 0x8F, 0x07},
};

// One byte at pos for the UTF-8 reader.
void read_utf8(detect_record& d, uint8_t b, uint32_t pos) {
    switch (d.utf8) {
    case DETECT_UTF8_LEAD:
        d.start[SIDE_UTF8] = pos;
        if (b < 0x80) break;
        d.utf8 = DETECT_UTF8_INVALID;
        for (const utf8_lead_row& r : UTF8_LEADS) {
            if (b < r.first || b > r.last) continue;
            d.utf8 = DETECT_UTF8_CONT;
            d.utf8_left = r.left;
            d.utf8_low = r.low;
            d.utf8_high = r.high;
            d.utf8_point = b & r.mask;
        }
        break;
    case DETECT_UTF8_CONT:
        if (b < d.utf8_low || b > d.utf8_high) { d.utf8 = DETECT_UTF8_INVALID; break; }
        d.utf8_point = d.utf8_point << 6 | (b & 0x3Fu);
        d.utf8_low = 0x80;
        d.utf8_high = 0xBF;
        if (--d.utf8_left == 0) {
            add_weight(d, SIDE_UTF8, utf8_char_weight(d.utf8_point));
            d.utf8 = DETECT_UTF8_LEAD;
        }
        break;
    case DETECT_UTF8_INVALID:
        break;
    }
}

bool side_in(const detect_record& d, detect_side side) {
    switch (side) {
    case SIDE_EUC: return d.euc != DETECT_EUC_INVALID;
    case SIDE_SJIS: return d.sjis != DETECT_SJIS_INVALID;
    case SIDE_UTF8: return d.utf8 != DETECT_UTF8_INVALID;
    case SIDE_COUNT: break;
    }
    return false;
}

// In and between two characters.
bool side_whole(const detect_record& d, detect_side side) {
    switch (side) {
    case SIDE_EUC: return d.euc == DETECT_EUC_LEAD;
    case SIDE_SJIS: return d.sjis == DETECT_SJIS_LEAD;
    case SIDE_UTF8: return d.utf8 == DETECT_UTF8_LEAD;
    case SIDE_COUNT: break;
    }
    return false;
}

detect_side side_of(int16_t code) {
    for (uint8_t s = 0; s < SIDE_COUNT; ++s)
        if (SIDE_CODE[s] == code) return static_cast<detect_side>(s);
    return SIDE_COUNT;
}

int sides_in(const detect_record& d) {
    int n = 0;
    for (uint8_t s = 0; s < SIDE_COUNT; ++s) n += side_in(d, static_cast<detect_side>(s));
    return n;
}

// Which readings may win.
enum candidates : uint8_t {
    CANDIDATES_ALL,     // every reading, also those that dropped out
    CANDIDATES_IN,      // the readings still in
    CANDIDATES_WHOLE,   // those still in and between two characters
};

bool candidate(const detect_record& d, detect_side side, candidates which) {
    switch (which) {
    case CANDIDATES_ALL: return true;
    case CANDIDATES_IN: return side_in(d, side);
    case CANDIDATES_WHOLE: return side_whole(d, side);
    }
    return false;
}

// The candidate ahead, ties going by PREFERENCE; SIDE_COUNT when there is none.
detect_side leader(const detect_record& d, candidates which) {
    detect_side best = SIDE_COUNT;
    for (detect_side s : PREFERENCE)
        if (candidate(d, s, which) && (best == SIDE_COUNT || d.score[s] > d.score[best])) best = s;
    return best;
}

// Whether side leads every other reading still in by DETECT_MARGIN.
bool leads_all(const detect_record& d, detect_side side) {
    for (uint8_t s = 0; s < SIDE_COUNT; ++s)
        if (s != side && side_in(d, static_cast<detect_side>(s)) && d.score[side] - d.score[s] < DETECT_MARGIN)
            return false;
    return true;
}

// A byte of the program's own sent text coming back: taken off the list,
// and no evidence. Any other 8-bit byte means the host is not echoing.
bool take_echo(detect_record& d, uint8_t b) {
    if (b < 0x80 || d.echo_len == 0) return false;
    if (b != d.echo[0]) {
        d.echo_len = 0;
        return false;
    }
    --d.echo_len;
    std::memmove(d.echo, d.echo + 1, d.echo_len);
    return true;
}

void read_all(detect_record& d, uint8_t b, uint32_t pos) {
    read_euc(d, b, pos);
    read_sjis(d, b, pos);
    read_utf8(d, b, pos);
    if (b >= 0x80 && d.weighed < DETECT_WINDOW) ++d.weighed;
}

// One byte for the escape recognizer; true when it completes ESC $ B or
// ESC $ @.
bool read_escape(detect_record& d, uint8_t b) {
    switch (d.esc) {
    case DETECT_ESC_NONE:
        if (b == ESC) d.esc = DETECT_ESC_SEEN;
        return false;
    case DETECT_ESC_SEEN:
        d.esc = b == '$' ? DETECT_ESC_DOLLAR : b == ESC ? DETECT_ESC_SEEN : DETECT_ESC_NONE;
        return false;
    case DETECT_ESC_DOLLAR:
        d.esc = b == ESC ? DETECT_ESC_SEEN : DETECT_ESC_NONE;
        return b == 'B' || b == '@';
    }
    return false;
}

// The verdict on the held bytes after one more, or CODE_NONE. pending is
// how many bytes are held, this one included.
int16_t verdict(detect_record& d, bool designation, uint32_t pending) {
    if (designation) {
        d.reason = DETECT_BY_ESCAPE;
        d.final = true;
        return d.holding && side_in(d, SIDE_EUC) ? CODE_EUC : CODE_JIS;
    }
    if (!d.holding) return CODE_NONE;
    int in = sides_in(d);
    if (in <= 1) {
        d.reason = DETECT_BY_BYTE;
        d.final = true;
        return SIDE_CODE[leader(d, in ? CANDIDATES_IN : CANDIDATES_ALL)];
    }
    detect_side ahead = leader(d, CANDIDATES_IN);
    d.reason = DETECT_BY_WEIGHT;
    if (leads_all(d, ahead)) return SIDE_CODE[ahead];
    d.reason = DETECT_BY_WINDOW;
    if (d.weighed >= DETECT_WINDOW || pending >= DETECT_HOLD_SIZE) return SIDE_CODE[ahead];
    d.reason = DETECT_BY_NONE;
    return CODE_NONE;
}

// After one more byte of an open verdict: the code it turns to, or
// CODE_NONE. Closes the verdict once the code in use is the only reading in.
int16_t revision(detect_record& d) {
    detect_side chosen = side_of(d.code);
    int in = sides_in(d);
    if (!side_in(d, chosen)) {
        d.final = in <= 1;
        if (in == 0) return CODE_NONE;   // nothing better to turn to
        d.reason = in == 1 ? DETECT_BY_BYTE : DETECT_BY_WEIGHT;
        return SIDE_CODE[leader(d, CANDIDATES_IN)];
    }
    if (in == 1) {
        d.final = true;
        return CODE_NONE;
    }
    detect_side ahead = leader(d, CANDIDATES_IN);
    if (ahead == chosen || d.score[ahead] - d.score[chosen] < DETECT_MARGIN) return CODE_NONE;
    if (!side_whole(d, ahead) || !side_whole(d, chosen)) return CODE_NONE;
    d.reason = DETECT_BY_WEIGHT;
    return SIDE_CODE[ahead];
}

// Hands bytes to convert() in pieces a converter takes in one call.
void convert_all(detect_sink& sink, const uint8_t* bytes, int32_t len) {
    while (len > 0) {
        int16_t piece = len > RX_BLOCK ? RX_BLOCK : static_cast<int16_t>(len);
        sink.convert(bytes, piece);
        bytes += piece;
        len -= piece;
    }
}

void show_held(detect_record& d, detect_sink& sink) {
    if (d.held_len) sink.show(d.held, static_cast<int16_t>(d.held_len));
    d.held_len = 0;
}

void settle(detect_record& d, int16_t code, detect_sink& sink) {
    d.code = code;
    d.holding = false;
    d.esc = DETECT_ESC_NONE;
    sink.settled(code, d.reason);
    convert_all(sink, d.held, d.held_len);
    d.held_len = 0;
}

// The slice being fed: bytes[run, from) are plain and not yet shown,
// bytes[from, i) are held (behind d.held) when an escape sequence is open
// or d.holding is set.
struct slice_walk {
    const uint8_t* bytes;
    int32_t len;
    int32_t run = 0;
    int32_t from = 0;

    void show_plain(detect_sink& sink, int32_t upto) {
        if (upto > run) sink.show(bytes + run, static_cast<int16_t>(upto - run));
        run = upto;
    }
};

// An open escape sequence that is no designation after all: its bytes are
// plain text, and the plain run goes on from them.
void release_escape(detect_record& d, slice_walk& w, detect_sink& sink) {
    show_held(d, sink);
    w.run = w.from;
}

// No reading still in is inside a character.
bool all_whole(const detect_record& d) {
    for (uint8_t s = 0; s < SIDE_COUNT; ++s)
        if (side_in(d, static_cast<detect_side>(s)) && !side_whole(d, static_cast<detect_side>(s))) return false;
    return true;
}

// The bytes of an open verdict not yet converted: the tail of the slices
// before, already read, kept in held, then this slice from run on.
struct open_walk {
    detect_record& d;
    const uint8_t* bytes;
    uint32_t base;      // the position of bytes[0]
    int32_t run = 0;

    uint32_t converted_upto() const { return d.held_len ? base - d.held_len : base + static_cast<uint32_t>(run); }

    // Converts every byte before position upto.
    void convert_to(detect_sink& sink, uint32_t upto) {
        if (d.held_len && upto > base - d.held_len) {
            uint16_t n = static_cast<uint16_t>((upto < base ? upto : base) - (base - d.held_len));
            convert_all(sink, d.held, n);
            d.held_len = static_cast<uint16_t>(d.held_len - n);
            std::memmove(d.held, d.held + n, d.held_len);
        }
        if (upto > base + static_cast<uint32_t>(run)) {
            convert_all(sink, bytes + run, static_cast<int32_t>(upto - base) - run);
            run = static_cast<int32_t>(upto - base);
        }
    }
};

// Where the character the chosen reading is inside of began; end when it
// is between characters.
uint32_t pending_from(const detect_record& d, uint32_t end) {
    detect_side chosen = side_of(d.code);
    return chosen < SIDE_COUNT && side_in(d, chosen) && !side_whole(d, chosen) ? d.start[chosen] : end;
}

// A slice after an open verdict: converted, and read until the verdict
// turns or closes. A character the chosen code's reading is inside of at
// the end of a slice is kept back (its converter would not show it before
// its last byte either), so that a turn does not hang on where the host's
// blocks end. On a turn by a byte the old code never has, the new code's
// converter starts with that character, or at the turning byte when the old
// code had nothing unfinished: what the old converter showed stays shown.
void feed_open(detect_record& d, const uint8_t* bytes, int32_t len, detect_sink& sink) {
    open_walk w{d, bytes, d.pos};
    d.pos += static_cast<uint32_t>(len);
    for (int32_t i = 0; i < len && !d.final; ++i) {
        uint8_t b = bytes[i];
        if (b < 0x80 && all_whole(d)) continue;   // ASCII between characters says nothing
        if (take_echo(d, b)) continue;
        uint32_t here = w.base + static_cast<uint32_t>(i);
        detect_side before = side_of(d.code);
        uint32_t unfinished = pending_from(d, here);
        read_all(d, b, here);
        int16_t code = revision(d);
        if (code == CODE_NONE) continue;
        uint32_t at = side_in(d, before) ? here + 1 : unfinished;
        if (at < w.converted_upto()) at = w.converted_upto();
        w.convert_to(sink, at);
        d.fed = here + 1;
        d.code = code;
        ++d.revisions;
        sink.settled(code, d.reason);
    }
    uint32_t keep = d.final ? d.pos : pending_from(d, d.pos);
    if (keep < w.converted_upto()) keep = w.converted_upto();
    // A character is a few bytes: what does not fit is converted.
    if (d.pos - keep > sizeof d.held) keep = d.pos - static_cast<uint32_t>(sizeof d.held);
    w.convert_to(sink, keep);
    std::memcpy(d.held + d.held_len, bytes + w.run, static_cast<size_t>(len - w.run));
    d.held_len = static_cast<uint16_t>(d.held_len + (len - w.run));
}

}  // namespace

void detect_feed(detect_record& d, const uint8_t* bytes, int16_t len, detect_sink& sink) {
    if (len <= 0) return;
    if (d.code != CODE_NONE) {
        if (d.final) convert_all(sink, bytes, len);
        else feed_open(d, bytes, len, sink);
        return;
    }
    uint32_t base = d.pos;
    slice_walk w{bytes, len};
    for (int32_t i = 0; i < w.len; ++i) {
        uint8_t b = bytes[i];
        detect_esc_state before = d.esc;
        bool designation = read_escape(d, b);
        bool echo = take_echo(d, b);
        if (!d.holding) {
            if (before != DETECT_ESC_NONE && !designation && d.esc != DETECT_ESC_DOLLAR) {
                release_escape(d, w, sink);
                // The byte that ended the sequence may open another.
                if (d.esc == DETECT_ESC_SEEN) {
                    w.show_plain(sink, i);
                    w.from = i;
                }
            } else if (before == DETECT_ESC_NONE && d.esc == DETECT_ESC_SEEN) {
                w.show_plain(sink, i);
                w.from = i;
            }
            if (b >= 0x80 && !echo) {
                w.show_plain(sink, i);
                w.from = i;
                d.holding = true;
            }
        }
        if (d.holding && !echo) read_all(d, b, base + static_cast<uint32_t>(i));
        int16_t code = verdict(d, designation, d.held_len + static_cast<uint32_t>(i - w.from + 1));
        if (code != CODE_NONE) {
            d.fed = base + static_cast<uint32_t>(i) + 1;
            d.pos = d.fed;
            settle(d, code, sink);
            convert_all(sink, bytes + w.from, i + 1 - w.from);
            detect_feed(d, bytes + i + 1, static_cast<int16_t>(w.len - i - 1), sink);
            return;
        }
    }
    d.pos = base + static_cast<uint32_t>(w.len);
    if (d.holding || d.esc != DETECT_ESC_NONE) {
        // Room is there: the verdict settles before DETECT_HOLD_SIZE bytes
        // are held, and an open escape sequence holds at most two.
        for (int32_t i = w.from; i < w.len && d.held_len < sizeof d.held; ++i) d.held[d.held_len++] = bytes[i];
    } else {
        w.show_plain(sink, w.len);
    }
}

void detect_flush(detect_record& d, detect_sink& sink) {
    if (d.code != CODE_NONE) {
        // A host does not pause inside a character: what an open verdict
        // kept back goes to the converter.
        convert_all(sink, d.held, d.held_len);
        d.held_len = 0;
        return;
    }
    if (d.holding) {
        // A reading in the middle of a character is no candidate, unless
        // every reading still in is.
        detect_side ahead = leader(d, CANDIDATES_WHOLE);
        if (ahead == SIDE_COUNT) ahead = leader(d, CANDIDATES_IN);
        if (ahead == SIDE_COUNT) ahead = leader(d, CANDIDATES_ALL);
        d.reason = DETECT_BY_FLUSH;
        d.fed = d.pos;
        settle(d, SIDE_CODE[ahead], sink);
        return;
    }
    show_held(d, sink);
    d.esc = DETECT_ESC_NONE;
}

void detect_sent(detect_record& d, const uint8_t* bytes, int16_t len) {
    if (d.final) return;
    for (int16_t i = 0; i < len; ++i) {
        if (bytes[i] < 0x80) continue;
        if (d.echo_len == sizeof d.echo) {
            // The oldest goes: a host that echoes at all does so soon.
            --d.echo_len;
            std::memmove(d.echo, d.echo + 1, d.echo_len);
        }
        d.echo[d.echo_len++] = bytes[i];
    }
}
