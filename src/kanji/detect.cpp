// Receive code detection: an escape recognizer and two readers of the held
// bytes, one as EUC-JP and one as Shift_JIS, run side by side. A reader that
// meets a byte its code does not allow there drops out; while both are in,
// each complete character is weighed (detect_weights.cpp).
#include "kanji/detect.h"

#include "kanji/detect_weights.h"
#include "kanji/kanji.h"
#include "settings/settings.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t SS2 = 0x8E;
constexpr uint8_t SS3 = 0x8F;

bool euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
bool euc_kana_byte(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// One byte for the EUC-JP reader.
void read_euc(detect_record& d, uint8_t b) {
    switch (d.euc) {
    case DETECT_EUC_LEAD:
        if (b < 0x80) break;
        d.euc_lead = b;
        if (b == SS2) d.euc = DETECT_EUC_KANA;
        else if (b == SS3) d.euc = DETECT_EUC_SS3_1;
        else if (euc_byte(b)) d.euc = DETECT_EUC_TRAIL;
        else d.euc = DETECT_EUC_INVALID;
        break;
    case DETECT_EUC_TRAIL:
        if (!euc_byte(b)) { d.euc = DETECT_EUC_INVALID; break; }
        add_weight(d, euc_pair_weight(d.euc_lead, b));
        d.euc = DETECT_EUC_LEAD;
        break;
    case DETECT_EUC_KANA:
        if (!euc_kana_byte(b)) { d.euc = DETECT_EUC_INVALID; break; }
        add_weight(d, WEIGHT_EUC_KANA);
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

// One byte for the Shift_JIS reader. sjis_lead also keeps the last
// half-width katakana letter, for the sound marks after it.
void read_sjis(detect_record& d, uint8_t b) {
    uint8_t cls = kanji_class[b];
    switch (d.sjis) {
    case DETECT_SJIS_LEAD:
        if (b < 0x80) {
            d.sjis_lead = 0;
        } else if (cls & KC_LEAD) {
            d.sjis_lead = b;
            d.sjis = DETECT_SJIS_TRAIL;
        } else if (cls & KC_KANA) {
            add_weight(d, sjis_kana_weight(d.sjis_lead, b));
            d.sjis_lead = b;
        } else {
            d.sjis = DETECT_SJIS_INVALID;
        }
        break;
    case DETECT_SJIS_TRAIL:
        if (!(cls & KC_TRAIL)) { d.sjis = DETECT_SJIS_INVALID; break; }
        add_weight(d, sjis_pair_weight(d.sjis_lead, b));
        d.sjis_lead = 0;
        d.sjis = DETECT_SJIS_LEAD;
        break;
    case DETECT_SJIS_INVALID:
        break;
    }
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

// The side ahead, Shift_JIS on a tie.
int16_t leader(const detect_record& d) { return d.euc_weight > d.sjis_weight ? CODE_EUC : CODE_SJIS; }

// The verdict on the held bytes after one more, or CODE_NONE. pending is
// how many bytes are held, this one included.
int16_t verdict(detect_record& d, bool designation, uint32_t pending) {
    bool euc_in = d.euc != DETECT_EUC_INVALID;
    bool sjis_in = d.sjis != DETECT_SJIS_INVALID;
    if (designation) {
        d.reason = DETECT_BY_ESCAPE;
        return d.holding && euc_in ? CODE_EUC : CODE_JIS;
    }
    if (!d.holding) return CODE_NONE;
    d.reason = DETECT_BY_BYTE;
    if (!euc_in && !sjis_in) return leader(d);
    if (!euc_in) return CODE_SJIS;
    if (!sjis_in) return CODE_EUC;
    d.reason = DETECT_BY_WEIGHT;
    int diff = d.euc_weight - d.sjis_weight;
    if (diff >= DETECT_MARGIN) return CODE_EUC;
    if (-diff >= DETECT_MARGIN) return CODE_SJIS;
    d.reason = DETECT_BY_WINDOW;
    if (d.weighed >= DETECT_WINDOW || pending >= DETECT_HOLD_SIZE) return leader(d);
    d.reason = DETECT_BY_NONE;
    return CODE_NONE;
}

// Hands bytes to convert() in pieces a converter takes in one call.
void convert_all(detect_sink& sink, const uint8_t* bytes, int32_t len) {
    while (len > 0) {
        int16_t piece = len > DETECT_PIECE_MAX ? DETECT_PIECE_MAX : static_cast<int16_t>(len);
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

}  // namespace

void detect_feed(detect_record& d, const uint8_t* bytes, int16_t len, detect_sink& sink) {
    if (len <= 0) return;
    if (d.code != CODE_NONE) {
        convert_all(sink, bytes, len);
        return;
    }
    slice_walk w{bytes, len};
    for (int32_t i = 0; i < w.len; ++i) {
        uint8_t b = bytes[i];
        detect_esc_state before = d.esc;
        bool designation = read_escape(d, b);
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
            if (b >= 0x80) {
                w.show_plain(sink, i);
                w.from = i;
                d.holding = true;
            }
        }
        if (d.holding) {
            read_euc(d, b);
            read_sjis(d, b);
            if (b >= 0x80) ++d.weighed;
        }
        int16_t code = verdict(d, designation, d.held_len + static_cast<uint32_t>(i - w.from + 1));
        if (code != CODE_NONE) {
            d.fed += static_cast<uint32_t>(i + 1);
            settle(d, code, sink);
            convert_all(sink, bytes + w.from, w.len - w.from);
            return;
        }
    }
    d.fed += static_cast<uint32_t>(w.len);
    if (d.holding || d.esc != DETECT_ESC_NONE) {
        // Room is there: the verdict settles before DETECT_HOLD_SIZE bytes
        // are held, and an open escape sequence holds at most two.
        for (int32_t i = w.from; i < w.len && d.held_len < sizeof d.held; ++i) d.held[d.held_len++] = bytes[i];
    } else {
        w.show_plain(sink, w.len);
    }
}

void detect_flush(detect_record& d, detect_sink& sink) {
    if (d.code != CODE_NONE) return;
    if (d.holding) {
        d.reason = DETECT_BY_FLUSH;
        settle(d, leader(d), sink);
        return;
    }
    show_held(d, sink);
    d.esc = DETECT_ESC_NONE;
}
