// Turns the bytes a terminal sends into the keystrokes of the emulated
// machine: a shift-state byte, the console bytes DOS would deliver and the
// keyboard BIOS scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/machine.h"

struct key_event {
    uint8_t shift = 0;
    uint8_t scan = 0;
    uint8_t len = 0;              // console bytes
    uint8_t pos = 0;              // console bytes already taken
    uint8_t bytes[16] = {};
};

class key_decoder {
  public:
    key_decoder();
    // kind: the machine kind (shift-state bits differ); utf8: the terminal
    // sends UTF-8, which becomes Shift_JIS.
    void configure(uint8_t kind, bool utf8);
    void feed(const uint8_t* raw, size_t count, long now_ms);
    // A lone ESC becomes the ESC key once nothing has followed it for a
    // moment; tick turns it into a key when that moment is over.
    void tick(long now_ms);
    int ms_until_tick(long now_ms) const;   // -1 when nothing is pending

    bool empty() const { return events_.empty(); }
    const key_event& front() const { return events_.front(); }
    int take_byte();                        // next console byte, -1 none
    uint8_t take_scan();                    // takes the whole key

    void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) const;
    void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]);

    static constexpr int ESC_PAUSE_MS = 50;

  private:
    void decode();
    void push(uint8_t shift, const uint8_t* bytes, int len, uint8_t scan);
    void push_char(uint8_t c, bool alt);

    uint8_t kind_ = 1;
    bool utf8_ = false;
    uint8_t shift_bit_ = 0x01, grph_bit_ = 0x08, ctrl_bit_ = 0x10;
    std::deque<uint8_t> raw_;               // bytes not yet decoded
    long last_feed_ms_ = 0;
    std::deque<key_event> events_;
    uint8_t fkey_table_[FKEY_TABLE_SIZE];
};
