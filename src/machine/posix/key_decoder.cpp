#include "machine/posix/key_decoder.h"

#include <cstring>

#include "machine/posix/text_stream.h"

key_decoder::key_decoder() { std::memset(fkey_table_, 0, sizeof fkey_table_); }

void key_decoder::configure(uint8_t kind, bool utf8) {
    kind_ = kind;
    utf8_ = utf8;
    if (kind == 0) { shift_bit_ = 0x01; grph_bit_ = 0x10; ctrl_bit_ = 0x20; }
    else { shift_bit_ = 0x01; grph_bit_ = 0x08; ctrl_bit_ = 0x10; }
}

void key_decoder::push(uint8_t shift, const uint8_t* bytes, int len, uint8_t scan) {
    key_event e;
    e.shift = shift;
    e.scan = scan;
    e.len = static_cast<uint8_t>(len > 16 ? 16 : len);
    std::memcpy(e.bytes, bytes, e.len);
    events_.push_back(e);
}

void key_decoder::push_char(uint8_t c, bool alt) {
    uint8_t shift = alt ? grph_bit_ : 0;
    if (c == 0x7F) c = 0x08;  // the terminal's Backspace is the BS key
    if (c < 0x20 && c != 0x08 && c != 0x09 && c != 0x0D && c != 0x1B) shift |= ctrl_bit_;
    else if ((c >= 'A' && c <= 'Z') || std::strchr("!\"#$%&'()=~|`{+*}<>?_", c)) shift |= shift_bit_;
    push(shift, &c, 1, 0);
}

void key_decoder::feed(const uint8_t* raw, size_t count, long now_ms) {
    raw_.insert(raw_.end(), raw, raw + count);
    last_feed_ms_ = now_ms;
    decode();
}

void key_decoder::decode() {
    while (!raw_.empty()) {
        uint8_t b = raw_.front();
        if (b == 0x1B) {
            if (raw_.size() < 2) return;  // wait for what follows, or the pause
            uint8_t n = raw_[1];
            if (n == '[' || n == 'O') {
                size_t i = 2;
                while (i < raw_.size() && (raw_[i] < 0x40 || raw_[i] > 0x7E) && i < 15) ++i;
                if (i >= raw_.size()) return;
                uint8_t seq[16];
                size_t len = i + 1;
                for (size_t k = 0; k < len; ++k) seq[k] = raw_[k];
                raw_.erase(raw_.begin(), raw_.begin() + static_cast<long>(len));
                push(0, seq, static_cast<int>(len), 0);
                continue;
            }
            raw_.pop_front();
            raw_.pop_front();
            push_char(n, true);
            continue;
        }
        if (utf8_ && b >= 0x80) {
            int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (raw_.size() < static_cast<size_t>(need)) return;
            uint8_t u[4];
            for (int k = 0; k < need; ++k) u[k] = raw_[static_cast<size_t>(k)];
            raw_.erase(raw_.begin(), raw_.begin() + need);
            uint8_t sj[2];
            int n = utf8_to_sjis(u, need, sj);
            if (n > 0) push(0, sj, n, 0);
            continue;
        }
        raw_.pop_front();
        push_char(b, false);
    }
}

void key_decoder::tick(long now_ms) {
    if (raw_.size() == 1 && raw_.front() == 0x1B && now_ms - last_feed_ms_ >= ESC_PAUSE_MS) {
        raw_.pop_front();
        uint8_t esc = 0x1B;
        push(0, &esc, 1, 0);
    }
}

int key_decoder::ms_until_tick(long now_ms) const {
    if (raw_.empty()) return -1;
    long left = ESC_PAUSE_MS - (now_ms - last_feed_ms_);
    return left < 0 ? 0 : static_cast<int>(left);
}

int key_decoder::take_byte() {
    while (!events_.empty() && events_.front().pos >= events_.front().len) events_.pop_front();
    if (events_.empty()) return -1;
    key_event& e = events_.front();
    int b = e.bytes[e.pos++];
    if (e.pos >= e.len) events_.pop_front();
    return b;
}

uint8_t key_decoder::take_scan() {
    if (events_.empty()) return 0;
    uint8_t scan = events_.front().scan;
    events_.pop_front();
    return scan;
}

void key_decoder::fkey_read(uint8_t table[FKEY_TABLE_SIZE]) const {
    std::memcpy(table, fkey_table_, FKEY_TABLE_SIZE);
}

void key_decoder::fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) {
    std::memcpy(fkey_table_, table, FKEY_TABLE_SIZE);
}
