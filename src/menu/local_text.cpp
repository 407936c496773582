/*
 * Converts text in two stages, with a sink that drops whatever exceeds the room. Both carry and
 * the converter's state in k outlast a call, so blocks must come in file order, with
 * local_text_end last.
 */
#include "menu/local_text.h"

namespace {

// Gathers the converter's pieces, never past the room it was given.
struct gather_sink final : tx_sink {
    uint8_t* out;
    size_t room;
    size_t len = 0;
    gather_sink(uint8_t* to, size_t capacity) : out(to), room(capacity) {}
    void to_host(const uint8_t* bytes, int16_t n) override {
        for (int16_t i = 0; i < n && len < room; ++i) out[len++] = bytes[i];
    }
};

}  // namespace

size_t local_text_block(kanji_ctx& k, text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out,
                        bool as_typed) {
    // The extra bytes take a character carried in from the step before.
    static uint8_t sjis[LOCAL_TEXT_STEP + TEXT_CARRY_SIZE];
    static_assert(sizeof sjis <= INT16_MAX, "one converter call takes a whole step");
    gather_sink sink(out, LOCAL_TEXT_MAX(count));
    if (as_typed) {
        // A pair a key definition began before is a character cut short.
        tx_end_text(k, sink);
        for (size_t i = 0; i < count && sink.len < sink.room; ++i) out[sink.len++] = bytes[i];
        return sink.len;
    }
    // A count of 10000 runs as steps of 4096, 4096 and 1808 bytes.
    for (size_t done = 0; done < count; done += LOCAL_TEXT_STEP) {
        size_t n = count - done < LOCAL_TEXT_STEP ? count - done : LOCAL_TEXT_STEP;
        size_t m = mach->local_to_sjis_stream(carry, bytes + done, n, sjis);
        tx_convert(k, sjis, static_cast<int16_t>(m), sink);
    }
    return sink.len;
}

size_t local_text_end(kanji_ctx& k, text_carry& carry, uint8_t* out) {
    gather_sink sink(out, LOCAL_TEXT_END_MAX);
    // The '?' has to go through before tx_end_text ends the converter's output; clearing carry
    // readies it for another text.
    if (carry.len > 0) {
        static const uint8_t cut_char[] = {'?'};
        tx_convert(k, cut_char, sizeof cut_char, sink);
        carry = text_carry{};
    }
    tx_end_text(k, sink);
    return sink.len;
}
