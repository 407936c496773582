// Kanji code conversion: host code (JIS, EUC-JP, Shift_JIS, UTF-8) to and
// from the local Shift_JIS; host characters Shift_JIS lacks are handed on
// as characters. The converters do no I/O: each works on its own state
// record and hands what it produces to the sink it is given.
#pragma once

#include <cstdint>

#include "kanji/detect.h"
#include "kanji/kanji_state.h"
#include "settings/settings.h"   // the CODE_* names only

// Shift_JIS byte classes.
enum : uint8_t {
    KC_KANA_LETTER = 0x01,   // half-width katakana A6h-DFh
    KC_KANA_PUNCT = 0x02,    // half-width katakana A1h-A5h
    KC_LEAD = 0x04,          // 81h-9Fh, E0h-FCh
    KC_TRAIL = 0x08,         // 40h-7Eh, 80h-FCh
    KC_KANA = 0x03,
};
extern const uint8_t kanji_class[256];

// EUC-JP's single shifts: 8Eh brings one half-width katakana byte, 8Fh the
// two bytes of a JIS X 0212 character.
inline constexpr uint8_t EUC_SS2 = 0x8E;
inline constexpr uint8_t EUC_SS3 = 0x8F;

uint16_t jis_to_sjis(uint16_t code);      // 0 when not valid
uint16_t sjis_to_jis(uint16_t code);      // 0 when not valid
int16_t sjis_byte_type(const uint8_t* text, int16_t n);  // 0, 1 lead, 2 trail, -1

// Where a receive converter's output goes: the receive path below hands
// it to the screen, tests record it. Every call is made from inside the
// converter; the bytes are the converter's or the caller's and valid only
// for the call. Both kinds come in the order of the host's text.
struct rx_sink {
    // Converted host text in Shift_JIS, controls and escape sequences that
    // are not the code's own as they came. JIS and EUC: each block of the
    // call (RX_BLOCK bytes at most) is one slice, even an empty one (len
    // 0), but an EUC block's JIS X 0212 character cuts it, the part before
    // it handed on first when there is one. Shift_JIS: the call's bytes as
    // they are, less a lead byte the call ends in, which comes with the
    // next call's first byte as a slice of its own.
    virtual void show_sjis(const uint8_t* sjis, int16_t len) = 0;
    // Host characters as UTF-8, whole and well formed, never empty: a
    // UTF-8 host's text in runs (what is not well formed as one U+FFFD per
    // maximal subpart), an EUC host's JIS X 0212 character one call each
    // (U+FFFD for a code without one). The screen writes them in the
    // terminal's code.
    virtual void show_chars(const uint8_t* utf8, int16_t len) = 0;

  protected:
    ~rx_sink() = default;
};

void rx_from_sjis(rx_sjis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);
void rx_from_jis(rx_jis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);
void rx_from_euc(rx_euc_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);
// UTF-8 hosts: every well-formed character passes, through show_chars,
// slices of the caller's bytes where they can be; each maximal subpart of a
// malformed sequence becomes one U+FFFD; a character the call ends in waits
// for the next.
void rx_from_utf8(rx_utf8_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);

// The UTF-8 form of the JIS X 0212 character of two bytes 21h-7Eh (EUC's
// three-byte form without 8Fh, bit 7 cleared): its length, 0 when the code
// has none.
int jisx0212_to_utf8(uint8_t first, uint8_t second, uint8_t out[4]);
// The UTF-8 form of a Shift_JIS (CP932) pair, of a half-width katakana
// byte: its length, 0 when there is none.
int kanji_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]);
int kana_to_utf8(uint8_t b, uint8_t out[4]);

// The same JIS and EUC machines without their runs of plain bytes and
// pairs: one byte at a time, every byte through the switch. The reference
// the fast forms are held equal to.
void rx_from_jis_bytewise(rx_jis_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);
void rx_from_euc_bytewise(rx_euc_record& s, const uint8_t* bytes, int16_t len, rx_sink& sink);

// Where a transmit converter's output goes: the session's session_link
// sends it, the menu gathers a file's text, tests record it. Every call is
// made from inside the converter (kanji/tx_convert.h); the bytes are valid
// only for the call.
//
// The transmit converters take the sink's own type as a template parameter
// (any type derived from tx_sink): they call it once per piece of one to
// three bytes, and with a final type the call is direct and inlined.
struct tx_sink {
    // A piece for the host, in the host's code: an escape sequence that
    // switches its set, a character (a kanji pair, a single byte), or for
    // a Shift_JIS host the data as it was given, in one piece. Pieces come
    // in the order the host is to read them, as many in one call as the
    // text needs. Nothing comes back: the converter's state has moved on
    // whether or not the piece could be sent.
    virtual void to_host(const uint8_t* bytes, int16_t len) = 0;

  protected:
    ~tx_sink() = default;
};

// The converters of one connection: the chosen pair and every converter's
// state. A fresh one is Shift_JIS both ways with nothing pending.
struct kanji_ctx {
    int16_t rx_code = CODE_SJIS;
    int16_t tx_code = CODE_SJIS;
    rx_sjis_record rx_sjis;
    rx_jis_record rx_jis;
    rx_euc_record rx_euc;
    rx_utf8_record rx_utf8;
    tx_jis_record tx_jis;
    tx_euc_record tx_euc;
    tx_utf8_record tx_utf8;
    // CODE_AUTO: the receive code is detected; until it settles, rx_code
    // and tx_code are Shift_JIS. It stays set while the verdict may still
    // be revised.
    bool detecting = false;
    bool tx_follows = false;          // the transmit code becomes the detected one
    detect_record detect;
};

// Chooses the pair for the host's receive and transmit codes; a code not
// chosen (CODE_NONE) is Shift_JIS. A receive code CODE_AUTO starts the
// detection; a transmit code not chosen then follows the detected one.
void select_converters(kanji_ctx& k, int16_t rx_code, int16_t tx_code);

// What the receive path (rx_receive, rx_flush) hands on: the text, as the
// receive converters hand it (before the detection has settled, ASCII and
// escape sequences as they came, through show_sjis), and the code the
// detection settles on. The
// session's session_link is the real one.
struct receive_sink : rx_sink {
    // The detection has settled the receive code (CODE_JIS, CODE_EUC,
    // CODE_SJIS or CODE_UTF8), or revised it: once when it settles, again at
    // each revision, before any text converted in the new code; reason
    // says what settled it, fed how many bytes had come up to the one that
    // did. The converters (and a transmit code that follows the detected
    // one) have switched already; nothing comes back.
    virtual void code_settled(int16_t code, detect_reason reason, uint32_t fed) = 0;

  protected:
    ~receive_sink() = default;
};

// Host data to the screen: through the detection while it runs, through
// rx_convert otherwise.
void rx_receive(kanji_ctx& k, const uint8_t* bytes, int16_t len, receive_sink& path);
// For a quiet host or a connection that ends: held bytes are decided on
// and shown.
void rx_flush(kanji_ctx& k, receive_sink& path);
// Whether the detection holds bytes that rx_flush would show.
inline bool rx_holding(const kanji_ctx& k) { return k.detecting && detect_holding(k.detect); }
// Bytes sent to the host: their echo is no evidence for the detection.
void rx_sent(kanji_ctx& k, const uint8_t* bytes, int16_t len);
// The receive converters let go of an unfinished character.
void rx_forget(kanji_ctx& k);
// The user's choice of the receive code while connected: a code, or
// CODE_AUTO to detect it afresh. A transmit code that follows the detected
// one follows this choice too.
void rx_choose(kanji_ctx& k, int16_t code);

// Host data through the chosen receive converter. Typed text goes through
// tx_convert (kanji/tx_convert.h).
void rx_convert(kanji_ctx& k, const uint8_t* bytes, int16_t len, rx_sink& sink);
