// The terminal as a PC-98 keyboard: what each terminal input becomes, as
// shift-state byte, scan code and console bytes. The cases are one line
// per key in tests/data/keys/decoder.test; the tests here are those of
// timing, of taking keys in pieces and of long pastes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keyboard/keyboard.h"
#include "machine/posix/key_decoder.h"

namespace {

std::string hex(const uint8_t* b, int n) {
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", b[i]);
        s += buf;
    }
    return s;
}

// Every key the decoder made, as "shift/scan/bytes", separated by " | ".
std::string keys_of(key_decoder& d) {
    std::string out;
    while (!d.empty()) {
        const key_event& e = d.front();
        char head[16];
        std::snprintf(head, sizeof head, "%02X/%02X/", e.shift, e.scan);
        if (!out.empty()) out += " | ";
        out += head + hex(e.bytes, e.len);
        d.take_scan();
    }
    return out;
}

// A decoder that was given input and then a pause, so nothing is pending.
key_decoder typed(const std::string& input, uint8_t kind = MK_PC98, bool utf8 = false,
                  const uint8_t* table = nullptr) {
    key_decoder d;
    d.configure(kind, utf8);
    if (table) d.fkey_write(table);
    d.feed(reinterpret_cast<const uint8_t*>(input.data()), input.size(), 1000);
    d.tick(1000 + key_decoder::ESC_PAUSE_MS);
    EXPECT_EQ(d.ms_until_tick(2000), -1) << hex(reinterpret_cast<const uint8_t*>(input.data()),
                                                static_cast<int>(input.size()));
    return d;
}

std::string decode(const std::string& input, uint8_t kind = MK_PC98, bool utf8 = false,
                   const uint8_t* table = nullptr) {
    key_decoder d = typed(input, kind, utf8, table);
    return keys_of(d);
}

// --- the cases file -------------------------------------------------------

// How the decoders of the lines that follow a ":" line are set up.
struct case_setup {
    uint8_t kind = MK_PC98;
    bool utf8 = false;
    const uint8_t* table = nullptr;   // the machine's own strings
};

bool read_setup(const std::string& line, case_setup& setup) {
    std::istringstream words(line.substr(1));
    setup = case_setup{};
    std::string w;
    while (words >> w) {
        if (w == "pc98") setup.kind = MK_PC98;
        else if (w == "pc88va") setup.kind = MK_PC88VA;
        else if (w == "ibmpc") setup.kind = MK_IBMPC;
        else if (w == "utf8") setup.utf8 = true;
        else if (w == "program") setup.table = softkey_table;
        else return false;
    }
    return true;
}

// The bytes of an input field: \e ESC, \s a space, \\ a backslash, \xHH a
// byte, anything else itself.
bool read_input(const std::string& field, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            bytes += field[i];
            continue;
        }
        char c = i + 1 < field.size() ? field[++i] : '\0';
        if (c == 'e') bytes += '\x1b';
        else if (c == 's') bytes += ' ';
        else if (c == '\\') bytes += '\\';
        else if (c == 'x' && i + 2 < field.size()) {
            bytes += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// One key as the cases file writes it; taking it as the key reader would
// (whole when it is a sequence, else with its scan code) checks that what
// is taken agrees.
std::string key_entry(key_decoder& d) {
    key_event e = d.front();
    char head[16];
    std::snprintf(head, sizeof head, "%02X/%02X/", e.shift, e.scan);
    std::string out = head + hex(e.bytes, e.len);
    if (e.text_len != e.len || std::memcmp(e.text, e.bytes, e.len) != 0)
        out += " text " + (e.text_len ? hex(e.text, e.text_len) : std::string("-"));
    if (e.sequence) out += " seq";
    uint8_t got[KEY_EVENT_BYTES];
    if (e.sequence) {
        int n = d.take_sequence(got, sizeof got);
        if (n != e.len || std::memcmp(got, e.bytes, e.len) != 0) out += " (not taken whole)";
    } else {
        if (d.take_sequence(got, sizeof got) != 0) out += " (taken whole)";
        if (d.take_scan() != e.scan) out += " (another scan code taken)";
    }
    if (hex(got, d.key_text(got, sizeof got)) != hex(e.text, e.text_len)) out += " (another text taken)";
    return out;
}

std::string normalized(const std::string& text) {
    std::istringstream words(text);
    std::string out, w;
    while (words >> w) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

TEST(KeyDecoder, CasesFile) {
    std::string here = __FILE__;
    const std::string path = here.substr(0, here.rfind('/')) + "/../data/keys/decoder.test";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    case_setup setup;
    bool set_up = false;
    int cases = 0, number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = "decoder.test:" + std::to_string(number);
        if (size_t hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == ':') {
            set_up = read_setup(line, setup);
            ASSERT_TRUE(set_up) << where;
            continue;
        }
        ASSERT_TRUE(set_up) << where << ": no set-up line before the first case";
        size_t gap = line.find_first_of(" \t");
        ASSERT_NE(gap, std::string::npos) << where;
        std::string input;
        ASSERT_TRUE(read_input(line.substr(0, gap), input)) << where;
        key_decoder d = typed(input, setup.kind, setup.utf8, setup.table);
        std::string got;
        while (!d.empty()) got += (got.empty() ? "" : " | ") + key_entry(d);
        EXPECT_EQ(got.empty() ? "none" : got, normalized(line.substr(gap))) << where;
        ++cases;
    }
    EXPECT_GT(cases, 100) << "the cases file was read through";
}

// A string of the machine's own without a label, and one with: these go
// byte by byte, as on the machine itself.
TEST(KeyDecoder, StringsOfTheMachinesOwnTable) {
    uint8_t table[FKEY_TABLE_SIZE] = {};
    std::memcpy(table, "dir\r", 4);
    std::memcpy(table + FKEY_ENTRY, "\xfe" "LABEL" "ls\r", 9);
    std::memcpy(table + FKEY_EDIT_BASE + 4 * FKEY_EDIT_ENTRY, "\x0b", 1);
    EXPECT_EQ(decode("\x1bOP\x1bOQ\x1b[A", MK_PC98, false, table), "00/62/64 69 72 0D | 00/63/6C 73 0D | 00/3A/0B");
}

// A character split across reads is kept however long the pause, with no
// timer running for it (an idle wait must not spin).
TEST(KeyDecoder, SplitCharacterWaitsWithoutATimer) {
    key_decoder d;
    d.configure(MK_PC98, true);
    d.feed(reinterpret_cast<const uint8_t*>("\xe6\xbc"), 2, 1000);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.ms_until_tick(1010), -1);
    d.tick(60000);
    EXPECT_TRUE(d.empty());
    d.feed(reinterpret_cast<const uint8_t*>("\xa2x"), 2, 61000);
    EXPECT_EQ(keys_of(d), "00/FF/8A BF | 00/2A/78");
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
    key_decoder d;
    d.configure(1, false);
    d.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 1000);
    d.tick(1000 + key_decoder::ESC_PAUSE_MS - 1);
    EXPECT_TRUE(d.empty());
    d.feed(reinterpret_cast<const uint8_t*>("[B"), 2, 1030);   // the rest of a sequence
    EXPECT_EQ(keys_of(d), "00/3D/1B 5B 42");
    d.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 2000);
    d.tick(2000 + key_decoder::ESC_PAUSE_MS);
    EXPECT_EQ(keys_of(d), "00/00/1B");
}

TEST(KeyDecoder, ConsoleBytesAndScanCodesAreTakenPerKey) {
    key_decoder d;
    d.configure(1, false);
    d.fkey_write(softkey_table);
    d.feed(reinterpret_cast<const uint8_t*>("\x1b[Aq\x1bq"), 6, 1000);
    EXPECT_EQ(d.take_byte(), 0x7F);
    EXPECT_EQ(d.take_byte(), 0x06);
    EXPECT_EQ(d.take_byte(), 'q');
    EXPECT_EQ(d.front().shift, 0x08);
    EXPECT_EQ(d.take_scan(), 0x10);       // Alt+Q: the Q key, its bytes gone with it
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.take_byte(), -1);
    EXPECT_EQ(d.take_scan(), SCAN_NONE);
}

// A key begun through its console bytes is not taken whole afterwards.
TEST(KeyDecoder, AKeyBegunIsNoSequence) {
    key_decoder d = typed("\x1b[A\x1b[23~", MK_PC98, false, softkey_table);
    uint8_t seq[KEY_EVENT_BYTES];
    EXPECT_EQ(d.take_sequence(seq, sizeof seq), 0);
    EXPECT_EQ(d.take_byte(), 0x7F);
    EXPECT_EQ(d.take_sequence(seq, sizeof seq), 0);
    EXPECT_EQ(d.take_byte(), 0x06);
    EXPECT_EQ(d.take_byte(), 0x1B);     // F11, read byte by byte: the rest stays its own
    EXPECT_EQ(d.take_sequence(seq, sizeof seq), 0);
    EXPECT_EQ(d.take_byte(), '[');
    // Nor is one that does not fit the caller's room.
    key_decoder f11 = typed("\x1b[23~");
    EXPECT_EQ(f11.take_sequence(seq, 4), 0);
    EXPECT_EQ(f11.take_sequence(seq, sizeof seq), 5);
}

// Pasted lines: the keys of one byte are shown from the front on, each
// line's run ending with its CR, then a key of more bytes; taking a run
// leaves the rest as it was, in order and with each key's shift state.
TEST(KeyDecoder, PeekShowsPastedKeysLineByLine) {
    key_decoder d;
    d.configure(1, false);
    const std::string typed = "aB c\rxy\r\x1b[Az";
    d.feed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), 1000);
    auto peek = [&](int max) {
        key_peek keys[16];
        int n = d.peek_keys(keys, max);
        std::string s;
        for (int i = 0; i < n; ++i) s += hex(&keys[i].shift, 1) + "/" + hex(&keys[i].byte, 1) + " ";
        return s;
    };
    EXPECT_EQ(peek(16), "00/61 01/42 00/20 00/63 00/0D ");
    EXPECT_EQ(peek(2), "00/61 01/42 ");
    d.drop_keys(5);
    EXPECT_EQ(peek(16), "00/78 00/79 00/0D ");
    d.drop_keys(3);
    EXPECT_EQ(peek(16), "");              // cursor up: the terminal's three bytes
    EXPECT_EQ(d.take_byte(), 0x1B);
    EXPECT_EQ(d.take_byte(), '[');
    EXPECT_EQ(d.take_byte(), 'A');
    EXPECT_EQ(peek(16), "00/7A ");
}

// Through the console bytes, the text belongs to the keystroke the reader
// takes: 7Fh and its code, one byte, or each byte of a longer string.
TEST(KeyDecoder, OwnTextFollowsTheConsoleBytesTaken) {
    uint8_t text[KEY_EVENT_BYTES];
    key_decoder d;
    d.configure(1, false);
    d.fkey_write(softkey_table);
    d.feed(reinterpret_cast<const uint8_t*>("\x1bOB"), 3, 1000);
    EXPECT_EQ(d.take_byte(), 0x7F);
    EXPECT_EQ(d.key_text(text, sizeof text), 0);    // the key is not taken yet
    EXPECT_EQ(d.take_byte(), 0x09);
    EXPECT_EQ(hex(text, d.key_text(text, sizeof text)), "1B 4F 42");
    EXPECT_EQ(d.key_text(text, 2), 2);              // bounded by the caller's size

    key_decoder own;                                // the machine's own strings
    own.configure(1, false);
    own.feed(reinterpret_cast<const uint8_t*>("\x1b[Ax"), 4, 1000);
    std::string got;
    for (int b; (b = own.take_byte()) >= 0;) {
        ASSERT_EQ(own.key_text(text, sizeof text), 1);
        got += hex(text, 1) + " ";
    }
    EXPECT_EQ(got, "1B 5B 41 78 ");
}

// A long paste read in pieces while keys are still waiting, taken by peek
// and drop, by byte and by key in turn: the same keys in the same order,
// with the same shift states and own texts, as when the whole paste was
// there at once and taken key by key. It is long enough for what was read
// to be given back while keys wait, of the keys and of the runs' bytes.
TEST(KeyDecoder, LongPastesTakenAnyWayGiveTheSameKeys) {
    std::string paste;
    for (int i = 0; paste.size() < 300000; ++i) {
        paste += "Some Text, line " + std::to_string(i) + "\r";
        if (i % 37 == 0) paste += "\x1b[A";   // a key of more bytes now and then
        if (i % 53 == 0) paste += "\x01";
    }
    struct key_seen {
        uint8_t shift, byte, len;
        bool operator==(const key_seen&) const = default;
    };
    std::vector<key_seen> want;
    {
        key_decoder d;
        d.configure(1, false);
        d.feed(reinterpret_cast<const uint8_t*>(paste.data()), paste.size(), 1000);
        while (!d.empty()) {
            want.push_back({d.front().shift, d.front().bytes[0], d.front().len});
            d.take_scan();
        }
    }
    std::vector<key_seen> got;
    key_decoder d;
    d.configure(1, false);
    size_t fed = 0;
    uint32_t rnd = 12345;
    auto next = [&](uint32_t n) { rnd = rnd * 1103515245u + 12345u; return (rnd >> 8) % n; };
    for (int guard = 0; guard < 1000000 && (fed < paste.size() || !d.empty()); ++guard) {
        if (fed < paste.size() && (d.empty() || next(4) == 0)) {
            size_t n = std::min<size_t>(paste.size() - fed, 1 + next(5000));
            d.feed(reinterpret_cast<const uint8_t*>(paste.data() + fed), n, 1000);
            fed += n;
            continue;
        }
        if (d.empty()) continue;
        uint8_t text[KEY_EVENT_BYTES];
        switch (next(3)) {
        case 0: {
            key_peek keys[KEY_BATCH_MAX];
            int n = d.peek_keys(keys, 1 + static_cast<int>(next(KEY_BATCH_MAX)));
            if (n == 0) break;
            int drop = 1 + static_cast<int>(next(static_cast<uint32_t>(n)));
            for (int i = 0; i < drop; ++i) got.push_back({keys[i].shift, keys[i].byte, 1});
            d.drop_keys(drop);
            ASSERT_EQ(d.key_text(text, sizeof text), 1);
            ASSERT_EQ(text[0], keys[drop - 1].byte);
            break;
        }
        case 1:
            if (d.front().len != 1) break;
            got.push_back({d.front().shift, d.front().bytes[0], 1});
            d.take_byte();
            ASSERT_EQ(d.key_text(text, sizeof text), 1);
            ASSERT_EQ(text[0], got.back().byte);
            break;
        default:
            got.push_back({d.front().shift, d.front().bytes[0], d.front().len});
            d.take_scan();
            break;
        }
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "key " << i;
}
