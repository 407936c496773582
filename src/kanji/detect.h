// Receive code detection: tells JIS, EUC-JP, Shift_JIS and UTF-8 apart from
// the host's non-ASCII bytes, for a host whose code the user did not name.
//
// The detector is fed the host's data bytes (after telnet handling), slice by
// slice, and reports through a sink:
//
//   - while nothing but ASCII has come, the bytes go to show() as they are;
//   - from the first byte that could belong to a kanji code on (a byte with
//     bit 7 set, or an ESC that may begin a JIS designation), bytes are held:
//     nothing after a held byte is shown before it;
//   - once the code is settled, settled() is called, and every held byte
//     followed by the rest of the slice goes to convert(), in order and in
//     pieces of at most RX_BLOCK bytes, for the converter of the
//     settled code; later slices go to convert() too;
//   - a verdict taken on weight alone stays open: while it does, the bytes
//     are still read, and when the evidence turns (a byte the chosen code
//     never has, or another code ahead by DETECT_MARGIN) settled() is called
//     again with the new code, and the bytes from the character where the
//     evidence turned on go to convert() for the new code's converter.
//
// So every byte fed reaches show() or convert() exactly once and in order.
// An ESC that turns out not to begin a designation is released to show()
// as soon as the byte after it (or after ESC $) says so.
//
// Four readers look at the bytes: the escape recognizer, and one reader each
// for EUC-JP, Shift_JIS and UTF-8. A reader that meets a byte its code does
// not allow there drops out for good. Deciding (first rule that applies):
//   - ESC $ B or ESC $ @: JIS; but when 8-bit bytes that are valid EUC-JP
//     are already held, EUC-JP, whose converter follows JIS escapes too;
//   - only one reader left in: its code;
//   - each complete character weighs for the reading that found it
//     (detect_weights.cpp), and the code settles once one reading leads
//     every other still in by DETECT_MARGIN;
//   - after DETECT_WINDOW weighed bytes, when DETECT_HOLD_SIZE bytes are
//     held, or when detect_flush is called, the reading ahead wins; a tie
//     gives Shift_JIS, the program's standard receive code, before EUC-JP
//     before UTF-8; no reader left gives the one ahead.
// At detect_flush (the host has gone quiet) a reading that is in the middle
// of a character is no candidate: a host does not pause inside one.
//
// Bytes the program itself sent (detect_sent) that come back as they went
// are the host's echo, not its code: they are no evidence for any reading.
//
// The verdict is final (no more reading) once it came from a designation or
// from the only reader left, and when every other reader has dropped out.
//
// Protocol core: no I/O; the state is one record, passed by reference.
#pragma once

#include <cstdint>

#include "kanji/kanji_state.h"   // RX_BLOCK: the most one convert() call carries

// Held bytes at most: the longest delay, in bytes, before text is shown.
constexpr uint16_t DETECT_HOLD_SIZE = 4096;
// Weighed (ambiguous) non-ASCII bytes after which the side ahead wins.
constexpr uint16_t DETECT_WINDOW = 256;
// Lead in weight that settles at once.
constexpr int16_t DETECT_MARGIN = 12;
// Sent non-ASCII bytes kept for recognising their echo.
constexpr uint8_t DETECT_ECHO_SIZE = 64;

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

// The bytes read as EUC-JP: what the next byte must be.
enum detect_euc_state : uint8_t {
    DETECT_EUC_LEAD,     // ASCII, a lead byte A1h-FEh, 8Eh or 8Fh
    DETECT_EUC_TRAIL,    // A1h-FEh after a lead byte
    DETECT_EUC_KANA,     // A1h-DFh after 8Eh
    DETECT_EUC_SS3_1,    // A1h-FEh after 8Fh
    DETECT_EUC_SS3_2,    // A1h-FEh, the last byte after 8Fh
    DETECT_EUC_INVALID,  // the bytes are not EUC-JP
};

// The bytes read as Shift_JIS.
enum detect_sjis_state : uint8_t {
    DETECT_SJIS_LEAD,    // ASCII, a lead byte or a half-width katakana byte
    DETECT_SJIS_TRAIL,   // a trail byte after a lead byte
    DETECT_SJIS_INVALID, // the bytes are not Shift_JIS
};

// The bytes read as UTF-8.
enum detect_utf8_state : uint8_t {
    DETECT_UTF8_LEAD,    // ASCII or a lead byte C2h-F4h
    DETECT_UTF8_CONT,    // a continuation byte, utf8_left more to come
    DETECT_UTF8_INVALID, // the bytes are not UTF-8
};

// The three 8-bit readings, as indices of the per-reading fields.
enum detect_side : uint8_t { SIDE_EUC, SIDE_SJIS, SIDE_UTF8, SIDE_COUNT };

struct detect_record {
    int16_t code = 0;                 // CODE_NONE until settled, then the code in use
    detect_reason reason = DETECT_BY_NONE;
    bool final = false;               // the verdict is not revised any more
    detect_esc_state esc = DETECT_ESC_NONE;
    detect_euc_state euc = DETECT_EUC_LEAD;
    detect_sjis_state sjis = DETECT_SJIS_LEAD;
    detect_utf8_state utf8 = DETECT_UTF8_LEAD;
    bool holding = false;             // a non-ASCII byte is held: everything after it is too
    uint8_t euc_lead = 0;             // first byte of the EUC-JP character being read
    uint8_t sjis_lead = 0;            // the Shift_JIS lead byte waiting for its trail byte
    uint8_t utf8_left = 0;            // continuation bytes still wanted
    uint8_t utf8_low = 0x80, utf8_high = 0xBF;   // what the next continuation byte may be
    uint32_t utf8_point = 0;          // the code point read so far
    int16_t score[SIDE_COUNT] = {};   // evidence for each reading
    uint32_t start[SIDE_COUNT] = {};  // where each reading's current character began
    uint16_t weighed = 0;             // ambiguous non-ASCII bytes weighed so far
    uint32_t pos = 0;                 // bytes fed so far
    uint32_t fed = 0;                 // bytes fed up to the byte that settled or revised the code
    uint16_t revisions = 0;           // how often a verdict was revised
    uint8_t echo_len = 0;
    uint8_t echo[DETECT_ECHO_SIZE] = {};   // sent bytes whose echo may come
    uint16_t held_len = 0;
    uint8_t held[DETECT_HOLD_SIZE] = {};
};

// Where the detector's output goes: the receive path (kanji/select.cpp)
// plugs in the screen and the converters, tests one that records. Every
// call is made from inside detect_feed or detect_flush; the bytes are valid
// only for the call. Each byte fed reaches show() or convert() once.
struct detect_sink {
    // Bytes fed, to be shown as they came: ASCII before anything is held,
    // and an ESC that begins no designation with the bytes that said so.
    // len is at least 1. Only before the first settled(); several may come
    // in one call.
    virtual void show(const uint8_t* bytes, int16_t len) = 0;
    // The code the bytes are read in from now on (CODE_JIS, CODE_EUC,
    // CODE_SJIS or CODE_UTF8) and what settled it: once when it settles,
    // again at each revision, each time before the bytes for it go to
    // convert(). The sink switches its converter here; nothing comes back.
    virtual void settled(int16_t code, detect_reason reason) = 0;
    // Bytes fed, for the converter of the code last settled: the held bytes
    // first, then the rest in order, in pieces of 1 to RX_BLOCK
    // bytes; several may come in one call.
    virtual void convert(const uint8_t* bytes, int16_t len) = 0;

  protected:
    ~detect_sink() = default;
};

// Takes one slice of host data; len below 0 counts as 0.
void detect_feed(detect_record& d, const uint8_t* bytes, int16_t len, detect_sink& sink);

// For a host that has gone quiet, or a connection that ends: bytes held
// only for an unfinished escape sequence are shown, and held non-ASCII bytes
// settle the code on the evidence so far and are converted. Bytes that are
// all ASCII never settle anything.
void detect_flush(detect_record& d, detect_sink& sink);

// Bytes the program sent to the host, whose echo is then no evidence.
void detect_sent(detect_record& d, const uint8_t* bytes, int16_t len);

// Whether bytes are held, so that detect_flush would hand something on.
inline bool detect_holding(const detect_record& d) { return d.held_len > 0; }
// Whether the bytes are still read after the verdict.
inline bool detect_open(const detect_record& d) { return d.code != 0 && !d.final; }
