// The JIS and EUC receive converters take runs of bytes at once; their
// byte-by-byte forms (rx_from_*_bytewise) take every byte through the
// switch. The same host text, cut into calls at the places the input
// chooses, goes through both: every call must hand the screen the same
// slices and leave the same state and held byte. The EUC machine runs with
// its sixteen-byte steps or, as on a processor without SSE2, without them.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kanji/byte_runs.h"
#include "kanji/kanji.h"

namespace {

struct recorder final : rx_sink {
    std::string slices;   // each slice (s) or character (u) behind its length, so that the cuts count too

    void add(char kind, const uint8_t* bytes, int16_t len) {
        slices += kind;
        slices += std::to_string(len);
        slices += '|';
        slices.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
    }
    void show_sjis(const uint8_t* bytes, int16_t len) override { add('s', bytes, len); }
    void show_chars(const uint8_t* utf8, int16_t len) override { add('u', utf8, len); }
};

bool holds_euc_byte(jis_rx_state) { return false; }
bool holds_euc_byte(euc_rx_state s) { return s == euc_rx_state::RX_EUC2 || s == euc_rx_state::RX_SS3_2; }

// Both forms of one machine over the calls left in the input; aborts at the
// first call after which they differ. The held byte counts only where a
// state holds one.
template <typename Record, typename Convert>
void compare(fuzz_input& in, uint8_t scale, Convert fast_form, Convert plain_form) {
    using State = decltype(Record::state);
    Record fast, plain;
    recorder got_fast, got_plain;
    while (in.size > 0) {
        size_t len = static_cast<size_t>(in.byte()) * scale % 401;
        std::string call = in.take(len);
        const auto* bytes = reinterpret_cast<const uint8_t*>(call.data());
        const auto n = static_cast<int16_t>(call.size());
        fast_form(fast, bytes, n, got_fast);
        plain_form(plain, bytes, n, got_plain);
        const bool holding = plain.state == State::RX_KANJI2 || holds_euc_byte(plain.state);
        if (got_fast.slices != got_plain.slices || fast.state != plain.state || (holding && fast.held != plain.held))
            std::abort();
    }
}

}  // namespace

// Input: a choice byte (bit 0 EUC or JIS, bit 1 the sixteen-byte steps
// off), a scale for the lengths (1-4), then calls, each a length byte
// (times the scale, so that calls of up to 400 bytes come up, some beyond
// one receive) and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    euc_sixteen_turn(!(mode & 2));
    const uint8_t scale = 1 + (in.byte() & 3);
    if (mode & 1) compare<rx_euc_record>(in, scale, rx_from_euc, rx_from_euc_bytewise);
    else compare<rx_jis_record>(in, scale, rx_from_jis, rx_from_jis_bytewise);
    euc_sixteen_turn(true);
    return 0;
}
