// The UTF-8 receive path: what it hands on is well-formed UTF-8 whatever
// the input, the same however the input is cut into calls, and equal to a
// reference written from the definition: each well-formed character as it
// came (so valid input comes out byte for byte), each maximal subpart of
// anything else one U+FFFD, and a well-formed start at the very end held.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kanji/kanji.h"

namespace {

const std::string REPLACEMENT = "\xef\xbf\xbd";

struct chars_sink final : rx_sink {
    std::string& out;
    explicit chars_sink(std::string& to) : out(to) {}
    void show_sjis(const uint8_t*, int16_t) override { std::abort(); }   // UTF-8 text never goes as Shift_JIS
    void show_chars(const uint8_t* utf8, int16_t len) override {
        if (len <= 0) std::abort();   // a chars call is never empty
        out.append(reinterpret_cast<const char*>(utf8), static_cast<size_t>(len));
    }
};

// Whether the n bytes at p begin some well-formed character: completed
// with every second byte and 80h after it, one of the lengths is valid.
bool valid_start(const std::string& s, size_t i, size_t n) {
    for (size_t total = n > 1 ? n : 1; total <= 4; ++total) {
        for (int second = 0x80; second <= 0xBF; ++second) {
            std::string c = s.substr(i, n);
            while (c.size() < total) c += static_cast<char>(c.size() == 1 ? second : 0x80);
            if (valid_utf8(c)) return true;
            if (n >= 2) break;   // the second byte is the input's own
        }
    }
    return false;
}

std::string reference(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t whole = 0;
        for (size_t n = 1; n <= 4 && i + n <= s.size() && !whole; ++n)
            if (valid_utf8(s.substr(i, n))) whole = n;
        if (whole) {
            out += s.substr(i, whole);
            i += whole;
            continue;
        }
        size_t sub = 0;
        while (i + sub < s.size() && sub < 3 && valid_start(s, i, sub + 1)) ++sub;
        if (i + sub == s.size() && sub > 0) break;   // held for the next call
        out += REPLACEMENT;
        i += sub ? sub : 1;
    }
    return out;
}

std::string through(const std::string& text, const std::string& cuts) {
    rx_utf8_record r;
    std::string out;
    chars_sink sink(out);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t off = 0;
    for (char c : cuts) {
        size_t n = static_cast<uint8_t>(c) % 9;   // many short calls, the empty one too
        if (n > text.size() - off) n = text.size() - off;
        rx_from_utf8(r, p + off, static_cast<int16_t>(n), sink);
        off += n;
    }
    while (off < text.size()) {
        size_t n = text.size() - off < 320 ? text.size() - off : 320;
        rx_from_utf8(r, p + off, static_cast<int16_t>(n), sink);
        off += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    std::string cuts = in.take(in.byte());
    std::string text = in.rest();
    std::string whole = through(text, "");
    std::string pieces = through(text, cuts);
    if (whole != pieces) std::abort();
    if (!valid_utf8(whole)) std::abort();
    if (valid_utf8(text) && whole != text) std::abort();
    if (whole != reference(text)) std::abort();
    return 0;
}
