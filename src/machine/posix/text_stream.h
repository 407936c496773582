// A buffered output stream for a terminal descriptor. In a UTF-8 locale the
// program's Shift_JIS becomes UTF-8 on the way out, a pair split across
// writes included; otherwise bytes pass as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class text_stream {
  public:
    explicit text_stream(int fd) : fd_(fd) {}
    void set_utf8(bool on) { utf8_ = on; }
    bool utf8() const { return utf8_; }
    void write(const uint8_t* bytes, size_t count);
    void flush();
    size_t buffered() const { return buf_.size(); }

  private:
    void put_pair(uint8_t lead, uint8_t trail);
    void put_invalid();
    void write_out(const uint8_t* bytes, size_t count);

    int fd_;
    bool utf8_ = false;
    uint8_t lead_ = 0;            // a lead byte waiting for its trail byte
    std::vector<uint8_t> buf_;
};

// Shift_JIS to UTF-8 for one double-byte pair: writes up to 3 bytes and
// returns their count, 0 when the pair has no character.
int sjis_pair_to_utf8(uint8_t lead, uint8_t trail, uint8_t out[4]);
// UTF-8 (one whole character) to Shift_JIS: 1 or 2 bytes, 0 when none.
int utf8_to_sjis(const uint8_t* utf8, int len, uint8_t out[2]);
