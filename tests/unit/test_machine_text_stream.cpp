// The terminal output stream of the POSIX back end: Shift_JIS to UTF-8 with
// pairs split across writes, and nothing lost or bent at the buffer's edge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "machine/posix/text_stream.h"
#include "test_support.h"

namespace {

// A stream writing into an anonymous file, and what reached the file.
struct captured {
    FILE* file = std::tmpfile();
    std::unique_ptr<text_stream> out{new text_stream(fileno(file))};

    ~captured() { std::fclose(file); }

    void put(const std::string& bytes) {
        out->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    std::string written() {
        out->flush();
        std::string s;
        std::rewind(file);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
        return s;
    }
};

struct utf8_case {
    const char* what;
    std::vector<std::string> writes;   // Shift_JIS, one string per write
    std::string expect;                // UTF-8
};

// Joins pieces (std::string + in GCC 12 at -O2 warns falsely of overlap).
std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) s.append(p);
    return s;
}

}  // namespace

TEST(machine_text_stream, utf8_conversion) {
    const std::string fffd = "\xEF\xBF\xBD";
    const utf8_case cases[] = {
        {"ASCII and control bytes", {"AB\r\n\x1B[1m"}, "AB\r\n\x1B[1m"},
        {"a pair", {sj("あ")}, "あ"},
        {"half-width katakana", {sj("ｱｲ")}, "ｱｲ"},
        {"a pair split across writes", {"x\x82", "\xA0y"}, "xあy"},
        {"lead byte before a non-trail byte", {"\x82\n"}, cat({fffd, "\n"})},
        {"lead byte, then a non-trail byte in the next write", {"\x82", "\n"}, cat({fffd, "\n"})},
        {"a byte that starts nothing", {"\x80" "A"}, cat({fffd, "A"})},
        {"a pair without a character", {"\x85\x40"}, fffd},
        {"mixed text", {sj("漢字とｶﾅ and ASCII")}, "漢字とｶﾅ and ASCII"},
        {"ASCII writes around a pair cut between writes", {"ab\x82", "\xA0", "cd", "\x82", "\xA2z"}, "abあcdいz"},
        {"a pair behind 70 ASCII bytes", {std::string(70, 'a') + sj("あ")}, std::string(70, 'a') + "あ"},
        {"a lead byte ends a long ASCII write", {std::string(130, 'b') + "\x82", "\xA0"}, std::string(130, 'b') + "あ"},
    };
    for (const auto& c : cases) {
        captured cap;
        cap.out->set_utf8(true);
        for (const auto& w : c.writes) cap.put(w);
        EXPECT_EQ(cap.written(), c.expect) << c.what;
    }
}

TEST(machine_text_stream, plain_bytes_pass_unchanged) {
    captured cap;
    std::string s = cat({sj("漢字"), "\x80\xFF\x82"});
    s.push_back('\0');
    cap.put(s);
    EXPECT_EQ(cap.written(), s);
}

// Several buffers' worth in uneven writes, so that buffer edges fall inside
// pairs, inside runs and between a lead byte and its trail byte.
TEST(machine_text_stream, long_output_across_buffer_edges) {
    const std::string unit_sj = cat({"A", sj("あ"), sj("ｱ"), "bc", sj("漢")});
    const std::string unit_u8 = "Aあｱbc漢";
    const size_t units = 3 * text_stream::CAPACITY / unit_sj.size() + 17;
    std::string in, expect_utf8;
    for (size_t i = 0; i < units; ++i) {
        in += unit_sj;
        expect_utf8 += unit_u8;
    }
    const size_t sizes[] = {1, 7, 320, 65535, 3, 65536, 2, 131072};
    for (bool utf8 : {true, false}) {
        captured cap;
        cap.out->set_utf8(utf8);
        size_t pos = 0;
        for (size_t k = 0; pos < in.size(); ++k) {
            size_t n = std::min(sizes[k % 8], in.size() - pos);
            cap.put(in.substr(pos, n));
            pos += n;
        }
        std::string got = cap.written();
        EXPECT_EQ(got.size(), (utf8 ? expect_utf8 : in).size()) << "utf8=" << utf8;
        EXPECT_TRUE(got == (utf8 ? expect_utf8 : in)) << "utf8=" << utf8;
    }
}

namespace {

// A text through a stream converter in two calls cut at every place, and
// in one call: the same output each time.
template <typename Convert>
std::string converted_cut_at(Convert convert, const std::string& in, size_t cut) {
    text_carry carry;
    std::vector<uint8_t> out(3 * (in.size() + 2) + 8);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    size_t n = convert(carry, p, cut, out.data());
    n += convert(carry, p + cut, in.size() - cut, out.data() + n);
    return std::string(out.begin(), out.begin() + static_cast<long>(n)) + (carry.len ? "<carry>" : "");
}

TEST(TextStreamFiles, Utf8ToShiftJisKeepsACharacterCutBetweenBlocks) {
    const std::string utf8 = "a日本ｶﾅ\xF0\x9F\x98\x80z";   // an emoji Shift_JIS lacks
    const std::string want = "a" + sj("日本ｶﾅ") + "?z";
    for (size_t cut = 0; cut <= utf8.size(); ++cut)
        EXPECT_EQ(converted_cut_at(utf8_stream_to_sjis, utf8, cut), want) << cut;
    // A character cut short by a plain byte, a stray continuation byte, and
    // a lead byte at the very end (kept for the next block).
    EXPECT_EQ(converted_cut_at(utf8_stream_to_sjis, "\xE6\x97x\x80", 4), "?x?");
    EXPECT_EQ(converted_cut_at(utf8_stream_to_sjis, "x\xE6", 2), "x<carry>");
}

TEST(TextStreamFiles, ShiftJisToUtf8KeepsAPairCutBetweenSlices) {
    const std::string sjis = sj("ok 日本語ｶﾅ\n");
    const std::string want = "ok 日本語ｶﾅ\n";
    for (size_t cut = 0; cut <= sjis.size(); ++cut)
        EXPECT_EQ(converted_cut_at(sjis_stream_to_utf8, sjis, cut), want) << cut;
    // A lead byte whose next byte is no trail byte: U+FFFD, the byte kept.
    EXPECT_EQ(converted_cut_at(sjis_stream_to_utf8, "\x82\x0a", 1), "\xEF\xBF\xBD\n");
}

// The conversion taken one byte or pair at a time, as the format defines
// it; the stream converter's runs must give the same bytes.
std::string sjis_to_utf8_bytewise(const std::string& in) {
    auto trail = [](uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; };
    auto lead = [](uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    const std::string fffd = "\xEF\xBF\xBD";
    std::string out;
    for (size_t i = 0; i < in.size();) {
        auto b = static_cast<uint8_t>(in[i]);
        if (b < 0x80) {
            out += in[i++];
        } else if (lead(b)) {
            if (i + 1 == in.size()) return out + "<carry>";
            auto t = static_cast<uint8_t>(in[i + 1]);
            uint8_t u[4];
            int n = sjis_pair_to_utf8(b, t, u);
            out += n ? std::string(reinterpret_cast<char*>(u), static_cast<size_t>(n)) : fffd;
            i += trail(t) ? 2 : 1;
        } else if (b >= 0xA1 && b <= 0xDF) {
            unsigned cp = 0xFF61u + (b - 0xA1u);
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            out += fffd;
            ++i;
        }
    }
    return out;
}

// Text as a host sends it, with the bytes that end a run of the fast path
// mixed in: pairs with trail bytes on both sides of 80h, ASCII runs of every
// length, half-width katakana, lead bytes before a byte that is no trail,
// pairs without a character, and bytes that start nothing.
std::string shift_jis_text(std::mt19937& rng, size_t size) {
    static const uint8_t leads[] = {0x81, 0x82, 0x83, 0x88, 0x89, 0x9F, 0xE0, 0xEA, 0xED, 0xFA, 0xFC};
    std::string s;
    while (s.size() < size) {
        unsigned count = 1 + rng() % 20;
        switch (rng() % 8) {
        case 0: case 1: case 2:
            for (unsigned k = 0; k < count; ++k) {
                s += static_cast<char>(leads[rng() % sizeof leads]);
                s += static_cast<char>(rng() % 30 ? 0x40 + rng() % 0xBD : rng() % 256);
            }
            break;
        case 3: case 4:
            for (unsigned k = 0; k < count; ++k) s += static_cast<char>(rng() % 16 ? 0x20 + rng() % 95 : rng() % 0x20);
            break;
        case 5: s += static_cast<char>(0xA1 + rng() % 63); break;
        case 6: s += static_cast<char>(rng() % 256); break;
        default: s += "\r\n"; break;
        }
    }
    return s;
}

TEST(TextStreamFiles, ShiftJisToUtf8RunsEqualTheBytewiseSteps) {
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        std::string in = shift_jis_text(rng, 1 + rng() % 700);
        // Cut into calls of random sizes, each into a buffer of exactly the
        // room promised (under ASan a store past it is caught).
        text_carry carry;
        std::string got;
        const auto* p = reinterpret_cast<const uint8_t*>(in.data());
        for (size_t pos = 0; pos < in.size();) {
            size_t n = std::min<size_t>(in.size() - pos, round % 4 == 0 ? in.size() : 1 + rng() % 340);
            std::vector<uint8_t> out(SJIS_TO_LOCAL_MAX(n));
            size_t m = sjis_stream_to_utf8(carry, p + pos, n, out.data());
            ASSERT_LE(m, out.size());
            got.append(out.begin(), out.begin() + static_cast<long>(m));
            pos += n;
        }
        if (carry.len) got += "<carry>";
        ASSERT_EQ(got, sjis_to_utf8_bytewise(in)) << "round " << round;
    }
}

}  // namespace
