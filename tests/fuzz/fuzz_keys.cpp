// Random terminal input through the keyboard decoder, in random pieces at
// random times, with keys taken in between the way the key readers take
// them (console bytes, then the scan code, a sequence whole, the rest of
// a key begun, or runs of keys looked at and dropped).
#include <cstdlib>

#include "fuzz_support.h"
#include "machine/posix/key_decoder.h"

constexpr int PEEK_MAX = 128;   // as many keys as the key reader looks at

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    static const uint8_t kinds[] = {0, 1, 8, 1};
    key_decoder dec;
    dec.configure(kinds[mode & 3], (mode & 4) != 0);
    long now = 0;
    size_t taken = 0;
    while (in.size > 0) {
        uint8_t op = in.byte();
        switch (op & 3) {
        case 0: {
            std::string piece = in.take(op >> 2);
            dec.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), now);
            break;
        }
        case 1: {
            now += op >> 2;
            int wait = dec.ms_until_tick(now);
            if (wait < -1 || wait > key_decoder::ESC_PAUSE_MS) std::abort();
            dec.tick(now);
            break;
        }
        case 2:
            for (int i = 0; i < (op >> 2) && !dec.empty(); ++i) {
                int b = dec.take_byte();
                if (b < -1 || b > 255) std::abort();
                if (b >= 0) ++taken;
            }
            break;
        case 3:
            if (op & 4) {
                // A run of keys looked at and some of them taken, as a
                // paste is.
                key_peek keys[PEEK_MAX];
                int n = dec.peek_keys(keys, 1 + (op >> 3) % PEEK_MAX);
                if (n < 0 || n > PEEK_MAX) std::abort();
                if (n > 0) {
                    int drop = 1 + (op >> 5) % n;
                    dec.drop_keys(drop);
                    uint8_t text[KEY_EVENT_BYTES];
                    if (dec.key_text(text, sizeof text) > KEY_EVENT_BYTES) std::abort();
                    taken += static_cast<size_t>(drop);
                }
            } else if (!dec.empty()) {
                if (dec.front().len > sizeof dec.front().bytes) std::abort();
                if (op & 16) {
                    // The rest of a key begun, as the plain reader's one-key
                    // readers take it.
                    uint8_t rest[KEY_TEXT_MAX];
                    bool begun = dec.front().pos > 0;
                    int n = dec.take_rest(rest, sizeof rest);
                    if (n < 0 || n > KEY_TEXT_MAX || (n > 0) != begun) std::abort();
                } else if (op & 8) {
                    // A sequence taken whole, as the NEC key reader takes it.
                    uint8_t seq[KEY_TEXT_MAX];
                    bool whole = dec.front().sequence && dec.front().pos == 0;
                    int n = dec.take_sequence(seq, sizeof seq);
                    if (n < 0 || n > KEY_TEXT_MAX || (n > 0) != whole) std::abort();
                } else {
                    dec.take_scan();
                }
            }
            break;
        }
    }
    // Every pending key can be taken, and a pause ends a lone ESC.
    dec.tick(now + key_decoder::ESC_PAUSE_MS);
    for (int guard = 0; !dec.empty() && guard < 1 << 20; ++guard) {
        if (dec.take_byte() >= 0) ++taken;
    }
    if (!dec.empty()) std::abort();
    return 0;
}
