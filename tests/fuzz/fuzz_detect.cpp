// The receive code detection (/RA) on random host text, cut into slices in
// three ways: a byte at a time, random slices, and the session's blocks of
// 320. Whatever the cut, every byte comes out once and in order (shown
// before the code settles, converted after), each byte under the same code
// (a verdict may be revised), the verdicts, their reasons and the settling
// bytes are the same, and so is what the screen is given through the
// converters. Flushes (a quiet host) come at the same offsets in every cut,
// and so does the echo of bytes sent. Properties only: which code wins is
// the unit tests' business.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kanji/detect.h"
#include "kanji/kanji.h"
#include "settings/settings.h"

namespace {

// Longer than the hold buffer and the weighing window, so both bounds are met.
constexpr size_t STREAM_MAX = 3 * DETECT_HOLD_SIZE;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_detect: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A run of bytes handed on alike: shown (verdict -1), or converted under
// the verdict of that number.
struct segment {
    int verdict;
    std::string bytes;
    bool operator==(const segment&) const = default;
};

struct verdict_seen {
    int16_t code;
    detect_reason reason;
    bool operator==(const verdict_seen&) const = default;
};

// What the detector handed on, checked against its promises as it comes.
struct recorder final : detect_sink {
    std::vector<segment> segments;
    std::vector<verdict_seen> verdicts;

    void add(int verdict, const uint8_t* bytes, int16_t len) {
        if (len == 0) return;
        if (segments.empty() || segments.back().verdict != verdict) segments.push_back({verdict, {}});
        segments.back().bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
    }
    void show(const uint8_t* bytes, int16_t len) override {
        check(verdicts.empty(), "shown after settling");
        check(len > 0, "empty show");
        add(-1, bytes, len);
    }
    void settled(int16_t c, detect_reason r) override {
        check(c != CODE_NONE && c != CODE_AUTO, "settled on no code");
        check(r != DETECT_BY_NONE, "settled for no reason");
        verdicts.push_back({c, r});
    }
    void convert(const uint8_t* bytes, int16_t len) override {
        check(!verdicts.empty(), "converted before settling");
        check(len > 0 && len <= RX_BLOCK, "convert piece out of bounds");
        add(static_cast<int>(verdicts.size()) - 1, bytes, len);
    }
};

struct path_verdict {
    int16_t code;
    uint32_t fed;
    bool operator==(const path_verdict&) const = default;
};

struct outcome {
    // The detector alone.
    std::vector<segment> segments;
    std::vector<verdict_seen> verdicts;
    std::string held;
    uint32_t fed = 0;
    // The receive path: detection and converters, as the session runs it.
    std::vector<segment> screen;
    std::vector<path_verdict> path_verdicts;
    int16_t rx_code = CODE_NONE, tx_code = CODE_NONE;
    bool detecting = false;

    bool operator==(const outcome&) const = default;
};

// The screen as given: runs of Shift_JIS (verdict -1) and of whole UTF-8
// characters (verdict 0).
struct path_record final : receive_sink {
    recorder screen;
    std::vector<path_verdict> verdicts;

    void show_sjis(const uint8_t* bytes, int16_t len) override {
        check(len >= 0, "negative screen write");
        screen.add(-1, bytes, len);
    }
    void show_chars(const uint8_t* utf8, int16_t len) override {
        check(len > 0, "empty characters");
        screen.add(0, utf8, len);
    }
    void code_settled(int16_t code, detect_reason, uint32_t fed) override { verdicts.push_back({code, fed}); }
};

// A cut: the slice lengths in order, and after which slices a flush comes.
struct cut {
    std::vector<int16_t> lengths;
    std::vector<bool> flush_after;
};

// Slices of at most max bytes from next_len, ended at every flush offset.
template <typename F>
cut make_cut(size_t total, const std::vector<size_t>& flushes, F next_len) {
    cut c;
    size_t at = 0, f = 0;
    while (at < total || f < flushes.size()) {
        while (f < flushes.size() && flushes[f] <= at) {
            if (!c.flush_after.empty()) c.flush_after.back() = true;
            else c.lengths.push_back(0), c.flush_after.push_back(true);
            ++f;
        }
        if (at >= total) break;
        size_t len = next_len();
        if (f < flushes.size() && at + len > flushes[f]) len = flushes[f] - at;
        if (len > total - at) len = total - at;
        c.lengths.push_back(static_cast<int16_t>(len));
        c.flush_after.push_back(false);
        at += len;
    }
    return c;
}

outcome run(const std::string& stream, const std::string& sent, const cut& c, bool flush_at_end) {
    outcome o;
    auto d = std::make_unique<detect_record>();
    recorder r;
    auto k = std::make_unique<kanji_ctx>();
    select_converters(*k, CODE_AUTO, CODE_NONE);
    path_record p;
    const auto* echo = reinterpret_cast<const uint8_t*>(sent.data());
    detect_sent(*d, echo, static_cast<int16_t>(sent.size()));
    rx_sent(*k, echo, static_cast<int16_t>(sent.size()));

    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t at = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        detect_feed(*d, bytes + at, c.lengths[i], r);
        rx_receive(*k, bytes + at, c.lengths[i], p);
        at += static_cast<size_t>(c.lengths[i]);
        if (c.flush_after[i]) {
            detect_flush(*d, r);
            rx_flush(*k, p);
            check(!detect_holding(*d) && !rx_holding(*k), "holding after a flush");
        }
    }
    check(at == stream.size(), "cut does not cover the stream");
    if (flush_at_end) {
        detect_flush(*d, r);
        rx_flush(*k, p);
        check(!detect_holding(*d), "holding after the last flush");
    }
    o.segments = r.segments;
    o.verdicts = r.verdicts;
    o.held.assign(reinterpret_cast<const char*>(d->held), d->held_len);
    o.fed = r.verdicts.empty() ? 0 : d->fed;
    check(r.verdicts.empty() ? d->code == CODE_NONE : r.verdicts.back().code == d->code,
          "the last verdict is not the record's");
    o.screen = p.screen.segments;
    o.path_verdicts = p.verdicts;
    o.rx_code = k->rx_code;
    o.tx_code = k->tx_code;
    o.detecting = k->detecting;

    std::string out, shown;
    for (const segment& g : o.segments) {
        out += g.bytes;
        if (g.verdict < 0) shown += g.bytes;
    }
    check(out + o.held == stream, "a byte lost, doubled or moved");
    check(r.verdicts.empty() || shown.size() <= o.fed, "shown past the settling byte");
    check(o.fed <= stream.size(), "settled past the end");
    check(p.verdicts.size() == r.verdicts.size() && (p.verdicts.empty() || p.verdicts.back().fed == o.fed),
          "path and detector disagree on the verdicts");
    if (!p.verdicts.empty()) {
        check(p.verdicts.back().code == k->rx_code && k->tx_code == k->rx_code, "typing does not follow the code");
    }
    return o;
}

void dump(const char* name, const outcome& o) {
    auto hex = [](const std::string& t) {
        std::string h;
        char b[4];
        for (unsigned char ch : t) std::snprintf(b, sizeof b, "%02x ", ch), h += b;
        return h;
    };
    std::fprintf(stderr, "%s: fed %u rx %d tx %d detecting %d\n", name, o.fed, o.rx_code, o.tx_code,
                 o.detecting);
    for (const verdict_seen& v : o.verdicts) std::fprintf(stderr, "  verdict %d by %d\n", v.code, v.reason);
    for (const segment& g : o.segments)
        std::fprintf(stderr, "  %s %d [%s]\n", g.verdict < 0 ? "shown" : "converted", g.verdict,
                     hex(g.bytes).c_str());
    std::fprintf(stderr, "  held [%s]\n", hex(o.held).c_str());
    for (const segment& g : o.screen)
        std::fprintf(stderr, "  screen %s [%s]\n", g.verdict < 0 ? "bytes" : "chars", hex(g.bytes).c_str());
}

bool has_designation(const std::string& s) {
    return s.find("\x1b$B") != std::string::npos || s.find("\x1b$@") != std::string::npos;
}

bool has_high_byte(const std::string& s) {
    for (char ch : s)
        if (static_cast<uint8_t>(ch) >= 0x80) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    bool flush_at_end = mode & 1;
    uint32_t seed = in.u16() | 1u;
    // Bytes the program sent before, whose echo may come back.
    std::string sent = (mode & 0x10) ? in.take(in.byte() % (DETECT_ECHO_SIZE + 1)) : std::string();
    // Up to seven flushes at offsets of the stream, taken modulo its length.
    std::vector<uint16_t> flush_raw;
    for (int i = 0, n = (mode >> 1) & 7; i < n; ++i) flush_raw.push_back(in.u16());
    // The session drops NUL bytes before the receive path, and the
    // Shift_JIS converter's lead-byte rule stops at one: the stream has none.
    std::string stream = in.take(STREAM_MAX);
    std::erase(stream, '\0');
    std::vector<size_t> flushes;
    for (uint16_t f : flush_raw) flushes.push_back(stream.empty() ? 0 : f % (stream.size() + 1));
    std::sort(flushes.begin(), flushes.end());

    // Random slices: mostly short, now and then a whole block.
    auto random_len = [&seed]() -> size_t {
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 16;
        return (r & 3) == 0 ? RX_BLOCK : 1 + (r >> 2) % ((r & 4) ? 8 : RX_BLOCK);
    };
    const size_t total = stream.size();
    outcome bytewise = run(stream, sent, make_cut(total, flushes, [] { return size_t{1}; }), flush_at_end);
    outcome random = run(stream, sent, make_cut(total, flushes, random_len), flush_at_end);
    outcome blocks = run(stream, sent, make_cut(total, flushes, [] { return size_t(RX_BLOCK); }), flush_at_end);
    if (std::getenv("FUZZ_DEBUG")) {
        dump("a byte at a time", bytewise);
        dump("random slices", random);
        dump("blocks of 320", blocks);
    }
    check(random == bytewise, "random slices differ from a byte at a time");
    check(blocks == bytewise, "blocks of 320 differ from a byte at a time");

    // Text with no byte above 7Fh and no designation settles nothing and
    // is shown as it came.
    if (!has_high_byte(stream) && !has_designation(stream)) {
        check(bytewise.verdicts.empty(), "ASCII settled a code");
        if (flush_at_end)
            check(bytewise.segments.empty() || (bytewise.segments.size() == 1 && bytewise.segments[0].verdict < 0),
                  "ASCII not shown as it came");
    }
    return 0;
}
