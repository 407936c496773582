// Receive code detection: tells JIS, EUC-JP and Shift_JIS apart from the
// host's first non-ASCII bytes, for a host whose code the user did not name.
//
// The detector is fed the host's data bytes (after telnet handling), slice by
// slice, and reports through a sink:
//
//   - while nothing but ASCII has come, the bytes go to show() as they are;
//   - from the first byte that could belong to a kanji code on (a byte with
//     bit 7 set, or an ESC that may begin a JIS designation), bytes are held:
//     nothing after a held byte is shown before it;
//   - once the code is settled, settled() is called once, and every held
//     byte followed by the rest of the slice goes to convert(), in order and
//     in pieces of at most DETECT_PIECE_MAX bytes, for the converter of the
//     settled code; later slices go straight to convert().
//
// So every byte fed reaches show() or convert() exactly once and in order.
// An ESC that turns out not to begin a designation is released to show()
// as soon as the byte after it (or after ESC $) says so.
//
// Deciding (first rule that applies):
//   - ESC $ B or ESC $ @: JIS; but when 8-bit bytes that are valid EUC-JP
//     are already held, EUC-JP, whose converter follows JIS escapes too;
//   - a byte that only one of the two 8-bit codes allows at its place: that
//     code (81h-9Fh other than 8Eh/8Fh where EUC-JP wants a lead byte, a
//     trail byte 40h-A0h after a lead byte, or an ASCII byte cutting an EUC
//     pair, is Shift_JIS; 80h, A0h or FDh-FEh where Shift_JIS wants a lead
//     or single byte is EUC-JP);
//   - otherwise the bytes are valid both ways (A1h-FCh pairs, 8Eh with a
//     katakana byte): each complete EUC-JP character is weighed by its JIS
//     X 0208 row (kana and punctuation rows count most, unassigned codes
//     count against EUC-JP; half-width sound marks count for Shift_JIS), and
//     the code settles once one side leads by DETECT_MARGIN;
//   - after DETECT_WINDOW weighed bytes, when DETECT_HOLD_SIZE bytes are
//     held, or when detect_flush is called, the side ahead wins; a tie, or
//     bytes that neither code allows, give Shift_JIS, the program's standard
//     receive code.
//
// In the receive path (with the detection chosen): the session feeds each
// run of plain data here instead of to rx_convert; show() is screen_write,
// settled() selects the receive converter (and the transmit one unless the
// user chose it), and announces the code; convert() is rx_convert. While
// detect_holding() is true the session waits for the host with a short
// timeout and calls detect_flush when it passes quietly, and also when the
// connection ends, so a prompt with one kanji in it is not held for ever;
// otherwise it waits without a timeout as always.
//
// Protocol core: no I/O; the state is one record, passed by reference.
#pragma once

#include <cstdint>

// The most bytes one convert() call carries: what a receive converter
// takes in one call.
constexpr int16_t DETECT_PIECE_MAX = 320;
// Held bytes at most: the longest delay, in bytes, before text is shown.
constexpr uint16_t DETECT_HOLD_SIZE = 4096;
// Weighed (ambiguous) non-ASCII bytes after which the side ahead wins.
constexpr uint16_t DETECT_WINDOW = 256;
// Lead in weight that settles at once.
constexpr int16_t DETECT_MARGIN = 12;

// How the code was settled, for the trace that announces it.
enum detect_reason : uint8_t {
    DETECT_BY_NONE,      // not settled
    DETECT_BY_ESCAPE,    // a JIS designation
    DETECT_BY_BYTE,      // a byte only one code allows
    DETECT_BY_WEIGHT,    // one side led by DETECT_MARGIN
    DETECT_BY_WINDOW,    // DETECT_WINDOW weighed or DETECT_HOLD_SIZE held
    DETECT_BY_FLUSH,     // detect_flush with bytes held
};

// Where the escape recognizer is.
enum detect_esc_state : uint8_t {
    DETECT_ESC_NONE,     // no escape sequence begun
    DETECT_ESC_SEEN,     // ESC
    DETECT_ESC_DOLLAR,   // ESC $
};

// The held bytes read as EUC-JP: what the next byte must be.
enum detect_euc_state : uint8_t {
    DETECT_EUC_LEAD,     // ASCII, a lead byte A1h-FEh, 8Eh or 8Fh
    DETECT_EUC_TRAIL,    // A1h-FEh after a lead byte
    DETECT_EUC_KANA,     // A1h-DFh after 8Eh
    DETECT_EUC_SS3_1,    // A1h-FEh after 8Fh
    DETECT_EUC_SS3_2,    // A1h-FEh, the last byte after 8Fh
    DETECT_EUC_INVALID,  // the bytes are not EUC-JP
};

// The held bytes read as Shift_JIS.
enum detect_sjis_state : uint8_t {
    DETECT_SJIS_LEAD,    // ASCII, a lead byte or a half-width katakana byte
    DETECT_SJIS_TRAIL,   // a trail byte after a lead byte
    DETECT_SJIS_INVALID, // the bytes are not Shift_JIS
};

struct detect_record {
    int16_t code = 0;                 // CODE_NONE until settled, then CODE_JIS/SJIS/EUC
    detect_reason reason = DETECT_BY_NONE;
    detect_esc_state esc = DETECT_ESC_NONE;
    detect_euc_state euc = DETECT_EUC_LEAD;
    detect_sjis_state sjis = DETECT_SJIS_LEAD;
    bool holding = false;             // a non-ASCII byte is held: everything after it is too
    uint8_t euc_lead = 0;             // first byte of the EUC-JP character being read
    uint8_t sjis_lead = 0;            // the Shift_JIS lead byte waiting for its trail byte
    int16_t euc_weight = 0;           // evidence for EUC-JP
    int16_t sjis_weight = 0;          // evidence for Shift_JIS
    uint16_t weighed = 0;             // ambiguous non-ASCII bytes weighed so far
    uint32_t fed = 0;                 // bytes fed so far, up to the settling byte
    uint16_t held_len = 0;
    uint8_t held[DETECT_HOLD_SIZE] = {};
};

// What the detector hands on. The session plugs in the screen and the
// converters; tests plug in a recorder.
struct detect_sink {
    virtual void show(const uint8_t* bytes, int16_t len) = 0;     // shown as it is
    virtual void settled(int16_t code, detect_reason reason) = 0; // once
    virtual void convert(const uint8_t* bytes, int16_t len) = 0;  // for the settled code's converter
};

// Takes one slice of host data; len below 0 counts as 0.
void detect_feed(detect_record& d, const uint8_t* bytes, int16_t len, detect_sink& sink);

// For a host that has gone quiet, or a connection that ends: bytes held
// only for an unfinished escape sequence are shown, and held non-ASCII bytes
// settle the code on the evidence so far and are converted. Bytes that are
// all ASCII never settle anything.
void detect_flush(detect_record& d, detect_sink& sink);

// Whether bytes are held, so that detect_flush would hand something on.
inline bool detect_holding(const detect_record& d) { return d.held_len > 0; }
