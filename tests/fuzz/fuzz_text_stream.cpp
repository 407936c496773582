// The POSIX output stream: the same bytes written in random pieces with
// random flushes between them reach the descriptor exactly as when written
// at once, in either locale; in a UTF-8 locale what reaches it is valid
// UTF-8 whatever the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "machine/posix/text_stream.h"

namespace {

std::string contents(int fd) {
    std::string s;
    off_t end = lseek(fd, 0, SEEK_END);
    s.resize(static_cast<size_t>(end));
    if (end > 0 && pread(fd, s.data(), s.size(), 0) != end) std::abort();
    return s;
}

// Rejects overlong forms, surrogates and values past U+10FFFF too.
bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
        uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            auto c = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    bool utf8 = in.byte() & 1;
    std::string cuts = in.take(in.byte());
    std::string text = in.rest();

    int whole_fd = memfd_create("whole", MFD_CLOEXEC);
    int piece_fd = memfd_create("pieces", MFD_CLOEXEC);
    if (whole_fd < 0 || piece_fd < 0) std::abort();
    {
        auto whole = std::make_unique<text_stream>(whole_fd);
        auto pieces = std::make_unique<text_stream>(piece_fd);
        whole->set_utf8(utf8);
        pieces->set_utf8(utf8);
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        whole->write(p, text.size());
        whole->flush();
        // Each cut byte: a piece length (0 included) and, in its top bit,
        // a flush after it; the rest of the text goes last.
        size_t off = 0;
        for (char c : cuts) {
            size_t n = static_cast<uint8_t>(c) & 0x7F;
            if (n > text.size() - off) n = text.size() - off;
            pieces->write(p + off, n);
            off += n;
            if (static_cast<uint8_t>(c) & 0x80) pieces->flush();
        }
        pieces->write(p + off, text.size() - off);
        pieces->flush();
    }
    std::string a = contents(whole_fd), b = contents(piece_fd);
    close(whole_fd);
    close(piece_fd);
    if (a != b) std::abort();
    if (utf8 && !valid_utf8(a)) std::abort();
    if (!utf8 && a != text) std::abort();
    return 0;
}
