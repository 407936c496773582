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
