// The receive and transmit converters with only the settings record below
// them: an EUC-JP host's text to Shift_JIS (and a JIS X 0212 character to
// UTF-8) and typed Shift_JIS back, through
// sinks of the test's own. Exit status 0 when both are as expected.
#include <cstdio>
#include <string>

#include "kanji/kanji.h"
#include "kanji/tx_convert.h"

namespace {

struct string_sink final : rx_sink, tx_sink {
    std::string out;
    void show_sjis(const uint8_t* bytes, int16_t len) override { out.append(bytes, bytes + len); }
    void show_chars(const uint8_t* utf8, int16_t len) override { out.append(utf8, utf8 + len); }
    void to_host(const uint8_t* bytes, int16_t len) override { out.append(bytes, bytes + len); }
};

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

int main() {
    kanji_ctx k;
    select_converters(k, CODE_EUC, CODE_EUC);
    string_sink shown, sent;
    // A JIS X 0212 character (EUC's three bytes) is handed on as UTF-8.
    rx_convert(k, bytes("a\xa4\xa2z\x8f\xab\xb1"), 7, shown);
    tx_convert(k, bytes("\x82\xa0!"), 3, sent);
    const bool ok = shown.out == "a\x82\xa0z\xc3\xa9" && sent.out == "\xa4\xa2!";
    if (!ok) std::fprintf(stderr, "shown %zu bytes, sent %zu bytes\n", shown.out.size(), sent.out.size());
    return ok ? 0 : 1;
}
