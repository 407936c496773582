// A buffered output stream for a terminal descriptor. In a UTF-8 locale the
// program's Shift_JIS becomes UTF-8 on the way out, a pair split across
// writes included; otherwise bytes pass as they are.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "machine/machine.h"
#include "machine/sjis_lead.h"

class text_stream {
  public:
    // Output gathers here and leaves in one write when the buffer is full or
    // the program is about to wait; 64 KiB is as much as a pseudo-terminal
    // or a pipe takes in one go.
    static constexpr size_t CAPACITY = 64 * 1024;

    explicit text_stream(int fd) : fd_(fd) {}
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;

    void set_utf8(bool on) { utf8_ = on; }
    // Once *flag is nonzero (a terminating signal), a write waits no more
    // for a terminal that does not read: what it does not take is dropped.
    void set_stop_flag(const volatile sig_atomic_t* flag) { stop_ = flag; }
    bool utf8() const { return utf8_; }
    void write(const uint8_t* bytes, size_t count);
    // Host characters, whole and well-formed UTF-8: as they are in a UTF-8
    // locale, else as Shift_JIS with stand-ins (utf8_chars_to_sjis).
    void write_chars(const uint8_t* utf8, size_t count);
    void flush();
    size_t buffered() const { return len_; }

  private:
    void write_plain(const uint8_t* bytes, size_t count);
    void write_utf8(const uint8_t* bytes, size_t count);
    void write_out(const uint8_t* bytes, size_t count);

    bool stopped() const { return stop_ && *stop_; }

    int fd_;
    const volatile sig_atomic_t* stop_ = nullptr;
    bool utf8_ = false;
    uint8_t lead_ = 0;            // a lead byte waiting for its trail byte
    size_t len_ = 0;
    uint8_t buf_[CAPACITY];
};

// How many bytes the UTF-8 character led by b has; 0 for a byte that leads
// none.
inline size_t utf8_need(uint8_t b) {
    return b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
}

// Shift_JIS to UTF-8 for one double-byte pair: writes up to 3 bytes and
// returns their count, 0 when the pair has no character.
int sjis_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]);
// UTF-8 (one whole character) to Shift_JIS: 1 or 2 bytes, 0 when none.
int utf8_to_sjis(const uint8_t* utf8, int len, uint8_t out[2]);
// Text in UTF-8 as Shift_JIS, cut to fit size bytes with its 00h; a
// character Shift_JIS lacks, or a byte that starts none, becomes '?'.
// Returns the length.
size_t utf8_text_to_sjis(const char* text, char* out, size_t size);
// Shift_JIS to UTF-8 for a stream: a lead byte at the end of bytes waits
// in carry. out takes at most SJIS_TO_LOCAL_MAX(count) bytes (and one spare
// byte is written past what is returned).
size_t sjis_stream_to_utf8(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out);
// Whole UTF-8 characters as Shift_JIS (CP932): each character CP932 lacks
// is one stand-in, 〓 (81h ACh) for a wide one, '?' otherwise, so the text
// keeps its columns. A byte that starts no whole character is one '?'.
// out takes at most count bytes.
size_t utf8_chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out);
// UTF-8 to Shift_JIS for a stream: a character cut at the end of bytes
// waits in carry; a byte that starts no character, a character cut short
// and one Shift_JIS lacks become '?'. out takes at most count + 1 bytes.
size_t utf8_stream_to_sjis(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out);
