// Text files sent in the locale's code (SEND_LOCAL) to each host code, with
// the locale's code Shift_JIS or UTF-8: the host's form is the same however
// the file is cut into blocks, no block's form passes LOCAL_TEXT_MAX,
// nothing is dropped (an encoder written from the rules alone gives the
// same bytes from the text's Shift_JIS), and the file's end leaves no lead
// byte pending and a JIS host in ASCII.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/posix/text_stream.h"
#include "menu/local_text.h"

namespace {

bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// Shift_JIS to JIS X 0208 by the published formula; the geta mark 222Eh
// for the lead bytes F0h-FCh, which have no JIS code.
uint16_t jis_of(uint8_t l, uint8_t t) {
    if (l >= 0xF0) return 0x222E;
    int j1 = (l - (l < 0xA0 ? 0x71 : 0xB1)) * 2 + 1;
    int tt = t > 0x7F ? t - 1 : t;
    int j2 = tt - 0x1F;
    if (tt >= 0x9E) {
        j1 += 1;
        j2 = tt - 0x7D;
    }
    return static_cast<uint16_t>(j1 << 8 | j2);
}

// What a JIS or EUC host must receive for a whole text of Shift_JIS.
std::string host_form(int16_t code, const std::string& s) {
    if (code != CODE_JIS && code != CODE_EUC) return s;
    std::string out;
    int set = 0;   // 0 ASCII, 1 kanji, 2 JIS Roman
    auto shift = [&](int to) {
        if (code != CODE_JIS || set == to) return;
        out += to == 0 ? "\x1b(B" : to == 1 ? "\x1b$B" : "\x1b(J";
        set = to;
    };
    auto pair = [&](uint16_t jis) {
        shift(1);
        uint8_t high = code == CODE_EUC ? 0x80 : 0;
        out += static_cast<char>((jis >> 8) | high);
        out += static_cast<char>((jis & 0xFF) | high);
    };
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<uint8_t>(s[i]);
        if (lead(b)) {
            bool whole = i + 1 < s.size() && trail(static_cast<uint8_t>(s[i + 1]));
            pair(whole ? jis_of(b, static_cast<uint8_t>(s[i + 1])) : 0x222E);
            i += whole ? 2 : 1;
            continue;
        }
        if (kana(b)) {
            shift(2);
            if (code == CODE_EUC) out += '\x8e';
        } else {
            shift(0);
        }
        out += static_cast<char>(b);
        ++i;
    }
    shift(0);
    return out;
}

// Characters of UTF-8 text as the conversion counts them: a whole
// character, a byte that starts none, or a character cut short by a byte
// that does not continue it or by the end.
size_t utf8_units(const std::string& t) {
    size_t units = 0;
    for (size_t i = 0; i < t.size(); ++units) {
        auto b = static_cast<uint8_t>(t[i]);
        size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
        size_t j = i + 1;
        while (j < t.size() && j - i < need && (static_cast<uint8_t>(t[j]) & 0xC0) == 0x80) ++j;
        i = j;
    }
    return units;
}

// Characters of Shift_JIS that the UTF-8 conversion wrote: pairs and
// single bytes.
size_t sjis_chars(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) i += lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
    return n;
}

std::string bytes_to_string(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The text through local_text_block in the given pieces, then its end; each
// call's room exactly its bound, so that a write past it is caught.
std::string send_in_pieces(int16_t code, const std::string& text, const std::vector<size_t>& pieces) {
    kanji_ctx k;
    select_converters(k, CODE_SJIS, code);
    text_carry carry;
    std::string host;
    size_t off = 0;
    auto block = [&](size_t n) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[LOCAL_TEXT_MAX(n)]);
        size_t m = local_text_block(k, carry, reinterpret_cast<const uint8_t*>(text.data()) + off, n, out.get());
        if (m > LOCAL_TEXT_MAX(n)) std::abort();
        host += bytes_to_string(out.get(), m);
        off += n;
    };
    for (size_t n : pieces) block(n < text.size() - off ? n : text.size() - off);
    block(text.size() - off);
    std::unique_ptr<uint8_t[]> end(new uint8_t[LOCAL_TEXT_END_MAX]);
    size_t m = local_text_end(k, carry, end.get());
    if (m > LOCAL_TEXT_END_MAX) std::abort();
    host += bytes_to_string(end.get(), m);
    if (carry.len != 0 || k.tx_jis.pending_lead != 0 || k.tx_euc.pending_lead != 0) std::abort();
    if (k.tx_jis.out_set != JIS_OUT_ASCII) std::abort();
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    static const int16_t codes[] = {CODE_SJIS, CODE_JIS, CODE_EUC, CODE_JIS};
    const int16_t code = codes[mode & 3];
    sim_machine& m = fresh_program();
    m.utf8_files = (mode >> 2) & 1;
    // Each cut byte a block length; 0 and repeated cuts included.
    std::vector<size_t> pieces;
    for (char c : in.take(in.byte() & 0x3F)) pieces.push_back(static_cast<uint8_t>(c) * 3u);
    const std::string text = in.rest();

    const std::string whole = send_in_pieces(code, text, {});
    if (send_in_pieces(code, text, pieces) != whole) std::abort();

    // The text's Shift_JIS, a character the end cuts short as one '?'.
    std::string sjis = text;
    if (m.utf8_files) {
        text_carry carry;
        std::unique_ptr<uint8_t[]> out(new uint8_t[text.size() + TEXT_CARRY_SIZE]);
        sjis = bytes_to_string(out.get(), utf8_stream_to_sjis(carry, reinterpret_cast<const uint8_t*>(text.data()),
                                                              text.size(), out.get()));
        if (carry.len) sjis += '?';
        if (sjis_chars(sjis) != utf8_units(text)) std::abort();
    }
    if (whole != host_form(code, sjis)) std::abort();
    return 0;
}
