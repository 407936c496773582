// Turns the bytes a terminal sends into the keystrokes of the emulated
// machine: a shift-state byte, the console bytes DOS would deliver and the
// keyboard BIOS scan code.
//
// On the NEC kinds (0 and 1) the terminal plays a PC-98 keyboard: xterm
// function and editing keys become the named keys, Alt is GRPH, control
// bytes are typed with CTRL, capitals and shifted symbols with SHIFT. Each
// key keeps what the terminal sent for it, which the key reader sends when
// no binding takes the key. On every other kind the bytes are delivered as
// typed. UTF-8 from the terminal
// becomes Shift_JIS in both cases when the locale asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

constexpr int KEY_EVENT_BYTES = KEY_TEXT_MAX;
constexpr uint8_t SCAN_NONE = 0xFF;   // a character no PC-98 key types

struct key_event {
    uint8_t shift = 0;
    uint8_t scan = SCAN_NONE;
    uint8_t len = 0;              // console bytes
    uint8_t pos = 0;              // console bytes already taken
    uint8_t bytes[KEY_EVENT_BYTES] = {};
    // What the terminal sent for this one key (ASCII only), for a key that
    // no binding takes; empty where the key is no single key of ours.
    uint8_t text_len = 0;
    uint8_t text[KEY_EVENT_BYTES] = {};
    // The console bytes are the terminal's sequence as it came, for a key
    // the PC-98 lacks or whose string is the machine's own: the key reader
    // takes them whole, past the key tables.
    bool sequence = false;
};

class key_decoder {
  public:
    key_decoder();
    // kind: the machine kind (shift-state bits differ, and only the NEC
    // kinds get the keyboard emulation); utf8: the terminal sends UTF-8.
    void configure(uint8_t kind, bool utf8);
    // UTF-8 typed characters kept as they came, a key each (for a UTF-8
    // host), instead of Shift_JIS; only a UTF-8 terminal's. Whether on.
    bool keep_typed_text(bool on) { return keep_utf8_ = on && utf8_; }
    void feed(const uint8_t* raw, size_t count, long now_ms);
    // Input that may still continue (a lone ESC, the start of a sequence or
    // of a character) waits for a short pause; tick decides it once the
    // pause is over, so nothing stays pending after it.
    void tick(long now_ms);
    int ms_until_tick(long now_ms) const;   // -1 when nothing is pending
    bool only_partial_char() const;         // the start of a UTF-8 character, no more

    bool empty() const { return head_ == events_.size(); }
    const key_event& front() const { return events_[head_].key; }
    // Next console byte, -1 none; a key of one byte, as most are, is taken
    // here without a call.
    int take_byte() {
        if (head_ < events_.size()) {
            key_event& e = events_[head_].key;
            if (e.len == 1 && e.pos == 0) {
                int b = e.bytes[0];
                taken(e.text, e.text_len);
                pop_front();
                return b;
            }
        }
        return take_byte_slow();
    }
    uint8_t take_scan();                    // takes the whole key
    // A sequence key at the front (see key_event::sequence), taken whole:
    // its console bytes, at most size; 0 for any other key, left waiting.
    int take_sequence(uint8_t* buf, int size);
    // The rest of the key at the front once take_byte has taken some of its
    // bytes, taken: at most size bytes of it; 0 when no key is begun.
    int take_rest(uint8_t* buf, int size);
    // The waiting keys of one console byte from the front on, at most max
    // and up to a CR key (the end of a pasted line, where the caller's run
    // ends anyway), left waiting; drop_keys takes the first n of them as
    // take_byte would.
    int peek_keys(key_peek* out, int max) const;
    void drop_keys(int n);
    // The terminal's own text of the key taken last: by take_scan, or by
    // take_byte when it took the key's last console byte (0: none).
    int key_text(uint8_t* buf, int size) const;

    // The emulated machine's function-key table. Zero bytes in a key's entry
    // stand for the machine's own string, which here is the sequence the
    // terminal sent for the key.
    void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) const;
    void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]);

    static constexpr int ESC_PAUSE_MS = 50;

  private:
    size_t decode_one(const uint8_t* p, size_t n, bool flush);
    size_t decode_esc(const uint8_t* p, size_t n, bool flush);
    size_t decode_high(const uint8_t* p, size_t n, bool flush);
    void decode(bool flush);
    void csi_key(const uint8_t* seq, size_t len);
    void ss3_key(const uint8_t* seq, size_t len);
    void named_key(int key, int modifier, const uint8_t* seq, size_t len);
    void push(uint8_t shift, const uint8_t* bytes, size_t len, uint8_t scan,
              const uint8_t* text = nullptr, size_t text_len = 0);
    void push_sequence(uint8_t shift, const uint8_t* seq, size_t len, uint8_t scan,
                       const uint8_t* text = nullptr, size_t text_len = 0);
    void push_char(uint8_t c, bool alt);
    void taken(const uint8_t* text, size_t len);

    bool nec_ = true;
    bool utf8_ = false;
    bool keep_utf8_ = false;
    // The bits this decoder sets: one of each (the lowest SHIFT bit).
    uint8_t shift_bit_ = PC98_SHIFT_BITS.shift, grph_bit_ = PC98_SHIFT_BITS.grph,
            ctrl_bit_ = PC98_SHIFT_BITS.ctrl;
    std::vector<uint8_t> pending_;          // bytes that may still continue
    long last_feed_ms_ = 0;
    uint8_t last_text_len_ = 0;
    uint8_t last_text_[KEY_EVENT_BYTES] = {};
    // A waiting key, or a run of printable keys (most of a paste) kept as
    // their bytes: key is then the run's first key still waiting, its byte
    // at run_bytes_[run_at], and run_left keys follow it there.
    struct queued_key {
        key_event key;
        uint32_t run_at = 0;
        uint32_t run_left = 0;
        bool in_run = false;
    };
    // Keys waiting, from head_ on: a vector read from the front and emptied
    // once read through, so a paste of thousands of keys costs no allocation
    // per key.
    std::vector<queued_key> events_;
    std::vector<uint8_t> run_bytes_;
    size_t head_ = 0;
    int take_byte_slow();
    uint8_t plain_shift(uint8_t c) const;
    key_event plain_key(uint8_t c) const;
    void push_run(const uint8_t* bytes, size_t count);
    void pop_front() {
        queued_key& q = events_[head_];
        if (q.run_left > 0) {
            --q.run_left;
            q.key = plain_key(run_bytes_[++q.run_at]);
            if (q.run_at >= COMPACT_RUN_AT && q.run_at * 2 >= run_bytes_.size()) compact();
        } else if (++head_ == events_.size()) {
            events_.clear();
            run_bytes_.clear();
            head_ = 0;
        } else if (head_ >= COMPACT_AT && head_ * 2 >= events_.size()) {
            compact();
        }
    }
    void compact();
    static constexpr size_t COMPACT_AT = 4096;
    static constexpr size_t COMPACT_RUN_AT = 65536;   // run bytes already read
    uint8_t fkey_table_[FKEY_TABLE_SIZE];
};
