// The receive and transmit converters with only the settings record below
// them: an EUC-JP host's text to Shift_JIS (and a JIS X 0212 character to
// UTF-8) and typed Shift_JIS back, through
// sinks of the test's own. Exit status 0 when both are as expected.
#include <cstdio>
#include <string>

#include "kanji/kanji.h"
#include "kanji/tx_convert.h"

namespace {

void append(void* user, const uint8_t* bytes, int16_t len) {
    static_cast<std::string*>(user)->append(bytes, bytes + len);
}

struct string_sink final : tx_sink {
    std::string out;
    void to_host(const uint8_t* bytes, int16_t len) override { out.append(bytes, bytes + len); }
};

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

int main() {
    kanji_ctx k;
    select_converters(k, CODE_EUC, CODE_EUC);
    std::string shown;
    string_sink sent;
    // A JIS X 0212 character (EUC's three bytes) is handed on as UTF-8.
    rx_convert(k, bytes("a\xa4\xa2z\x8f\xab\xb1"), 7, kanji_sink{append, &shown, append});
    tx_convert(k, bytes("\x82\xa0!"), 3, sent);
    const bool ok = shown == "a\x82\xa0z\xc3\xa9" && sent.out == "\xa4\xa2!";
    if (!ok) std::fprintf(stderr, "shown %zu bytes, sent %zu bytes\n", shown.size(), sent.out.size());
    return ok ? 0 : 1;
}
