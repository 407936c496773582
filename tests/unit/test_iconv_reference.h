// glibc's iconv as the kanji tests' independent reference: what it makes of
// one character, and EUC-JP's JIS X 0212 characters as a table built from
// it when a test first asks.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

// One conversion, open for as long as the object lives.
class iconv_reference {
  public:
    iconv_reference(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~iconv_reference() {
        if (open()) iconv_close(cd_);
    }
    iconv_reference(const iconv_reference&) = delete;
    iconv_reference& operator=(const iconv_reference&) = delete;

    bool open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The bytes iconv gives for the whole of `in`, from a fresh state; ""
    // when it maps none or not all of it.
    std::string convert(const std::string& in) {
        std::string src_copy = in;
        char out[16];
        char* src = src_copy.data();
        size_t src_left = src_copy.size();
        char* dst = out;
        size_t dst_left = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left) return "";
        return std::string(out, sizeof out - dst_left);
    }

  private:
    iconv_t cd_;
};

// The UTF-8 of each JIS X 0212 code as iconv reads EUC-JP's 8Fh j1 j2 (bit
// 7 set), at (j1 - 21h) * 94 + (j2 - 21h) for the 7-bit bytes 21h-7Eh; ""
// where iconv has no character. Empty when iconv cannot convert EUC-JP.
inline const std::vector<std::string>& jisx0212_by_iconv() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t;
        iconv_reference to_utf8("UTF-8", "EUC-JP");
        if (!to_utf8.open()) return t;
        for (int j1 = 0x21; j1 <= 0x7E; ++j1)
            for (int j2 = 0x21; j2 <= 0x7E; ++j2)
                t.push_back(to_utf8.convert({'\x8f', static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)}));
        return t;
    }();
    return table;
}
