// The capture in the locale's code (CAPTURE_LOCAL) in a UTF-8 locale: the
// shown Shift_JIS gives the same UTF-8 however it is cut into slices (one
// byte at a time included, the form without the fast runs), no call passes
// SJIS_TO_LOCAL_MAX, and the capture file written through screen_write
// holds exactly that.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "fuzz_support.h"
#include "machine/posix/text_stream.h"

namespace {

// The text converted in the given slices, each call's room exactly its
// bound; the lead byte left waiting at the end in *left.
std::string convert(const std::string& text, const std::vector<size_t>& slices, uint8_t* left) {
    text_carry carry;
    std::string out;
    size_t off = 0;
    auto slice = [&](size_t n) {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[SJIS_TO_LOCAL_MAX(n)]);
        size_t m = sjis_stream_to_utf8(carry, reinterpret_cast<const uint8_t*>(text.data()) + off, n, buf.get());
        if (m > SJIS_TO_LOCAL_MAX(n)) std::abort();
        out.append(reinterpret_cast<const char*>(buf.get()), m);
        off += n;
    };
    for (size_t n : slices) slice(n < text.size() - off ? n : text.size() - off);
    slice(text.size() - off);
    *left = carry.len ? carry.bytes[0] : 0;
    return out;
}

std::string file_contents(FILE* f) {
    std::string s;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    std::vector<size_t> slices;
    for (char c : in.take(in.byte() & 0x3F)) slices.push_back(static_cast<uint8_t>(c));
    const std::string text = in.rest();
    if (text.size() > INT16_MAX) return 0;   // screen_write takes a 16-bit count

    uint8_t left_whole = 0, left = 0;
    const std::string whole = convert(text, {}, &left_whole);
    if (convert(text, slices, &left) != whole || left != left_whole) std::abort();
    if (convert(text, std::vector<size_t>(text.size(), 1), &left) != whole || left != left_whole) std::abort();

    // Through the screen into a capture file, in the same slices.
    sim_machine& m = fresh_program();
    m.utf8_files = true;
    console_ctx& con = ctx().console;
    con.capture_file = std::tmpfile();
    if (!con.capture_file) return 0;
    con.capture_in_local = true;
    size_t off = 0;
    for (size_t n : slices) {
        if (n > text.size() - off) n = text.size() - off;
        screen_write(con, reinterpret_cast<const uint8_t*>(text.data()) + off, static_cast<int16_t>(n));
        off += n;
    }
    screen_write(con, reinterpret_cast<const uint8_t*>(text.data()) + off, static_cast<int16_t>(text.size() - off));
    if (file_contents(con.capture_file) != whole) std::abort();
    std::fclose(con.capture_file);
    con.capture_file = nullptr;
    return 0;
}
