// The terminal as a PC-98 keyboard: what each terminal input becomes, as
// shift-state byte, scan code and console bytes, one line per case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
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
key_decoder typed(const std::string& input, uint8_t kind = 1, bool utf8 = false,
                  const uint8_t* table = nullptr) {
    key_decoder d;
    d.configure(kind, utf8);
    if (table) d.fkey_write(table);
    d.feed(reinterpret_cast<const uint8_t*>(input.data()), input.size(), 1000);
    d.tick(1000 + key_decoder::ESC_PAUSE_MS);
    EXPECT_EQ(d.ms_until_tick(2000), -1) << input;
    return d;
}

std::string decode(const std::string& input, uint8_t kind = 1, bool utf8 = false,
                   const uint8_t* table = nullptr) {
    key_decoder d = typed(input, kind, utf8, table);
    return keys_of(d);
}

struct row {
    const char* input;
    const char* keys;
};

}  // namespace

TEST(KeyDecoder, CharactersAndControlBytes) {
    const row rows[] = {
        {"a", "00/1D/61"},
        {"A", "01/1D/41"},
        {"1", "00/01/31"},
        {"!", "01/01/21"},
        {"_", "00/33/5F"},
        {"~", "01/0C/7E"},
        {"`", "01/1A/60"},
        {"@", "00/1A/40"},
        {" ", "00/34/20"},
        {"\x01", "10/1D/01"},
        {"\x1a", "10/29/1A"},
        {"\x08", "10/22/08"},               // CTRL+H, not the BS key
        {"\x7f", "00/0E/08"},
        {"\t", "00/0F/09"},
        {"\r", "00/1C/0D"},
        {"\n", "10/23/0A"},
        {"\x1c", "10/0D/1C"},
        {"\x1f", "10/33/1F"},
        {"\x1b", "00/00/1B"},
    };
    for (const row& r : rows)
        EXPECT_EQ(decode(r.input), r.keys) << hex(reinterpret_cast<const uint8_t*>(r.input), 1);
    EXPECT_EQ(decode(std::string("\0", 1)), "10/1A/00");   // CTRL+@
}

TEST(KeyDecoder, AltIsGrph) {
    const row rows[] = {
        {"\x1b" "a", "08/1D/61"},
        {"\x1b" "A", "09/1D/41"},
        {"\x1b" "1", "08/01/31"},
        {"\x1b" "\x01", "18/1D/01"},
        {"\x1b" "\x7f", "08/0E/08"},
        {"\x1b" "[", "08/1B/5B"},          // nothing follows: Alt+[
        {"\x1b" "O", "09/18/4F"},          // Alt+Shift+O
        {"\x1b\x1b", "00/00/1B | 00/00/1B"},
    };
    for (const row& r : rows) EXPECT_EQ(decode(r.input), r.keys) << r.input + 1;
    // The PC-88VA's shift bits.
    EXPECT_EQ(decode("\x1b" "A", 0), "11/1D/41");
    EXPECT_EQ(decode("\x01", 0), "20/1D/01");
}

TEST(KeyDecoder, XtermKeysWithTheMachinesOwnStrings) {
    const row rows[] = {
        {"\x1b[A", "00/3A/1B 5B 41"},
        {"\x1bOA", "00/3A/1B 4F 41"},
        {"\x1b[B", "00/3D/1B 5B 42"},
        {"\x1b[C", "00/3C/1B 5B 43"},
        {"\x1b[D", "00/3B/1B 5B 44"},
        {"\x1b[H", "00/5E/1B 5B 48"},
        {"\x1b[1;2H", "01/3E/1B 5B 31 3B 32 48"},     // SHIFT+HOME is CLR
        {"\x1b[F", "00/3F/1B 5B 46"},
        {"\x1b[4~", "00/3F/1B 5B 34 7E"},
        {"\x1b[2~", "00/38/1B 5B 32 7E"},
        {"\x1b[3~", "00/39/1B 5B 33 7E"},
        {"\x1b[5~", "00/37/1B 5B 35 7E"},
        {"\x1b[6~", "00/36/1B 5B 36 7E"},
        {"\x1bOP", "00/62/1B 4F 50"},
        {"\x1b[11~", "00/62/1B 5B 31 31 7E"},
        {"\x1b[[A", "00/62/1B 5B 5B 41"},
        {"\x1b[15~", "00/66/1B 5B 31 35 7E"},
        {"\x1b[21~", "00/6B/1B 5B 32 31 7E"},
        {"\x1b[23~", "00/52/1B 5B 32 33 7E"},
        {"\x1b[24~", "00/53/1B 5B 32 34 7E"},
        {"\x1b[1;2A", "01/3A/1B 5B 31 3B 32 41"},
        {"\x1b[1;3A", "08/3A/1B 5B 31 3B 33 41"},
        {"\x1b[1;4A", "09/3A/1B 5B 31 3B 34 41"},
        {"\x1b[1;5A", "10/3A/1B 5B 31 3B 35 41"},
        {"\x1b[1;7A", "18/3A/1B 5B 31 3B 37 41"},
        {"\x1b[1;9A", "08/3A/1B 5B 31 3B 39 41"},      // Meta
        {"\x1b[3;5~", "10/39/1B 5B 33 3B 35 7E"},
        {"\x1bO2P", "01/62/1B 4F 32 50"},
        {"\x1b[Z", "01/0F/09"},                       // SHIFT+TAB
        {"\x1b[99~", "00/FF/1B 5B 39 39 7E"},         // unknown: as typed
        {"\x1b[?1;2c", "00/FF/1B 5B 3F 31 3B 32 63"},
        {"\x1bOM", "00/FF/1B 4F 4D"},
        {"\x1b[1;", "00/FF/1B 5B 31 3B"},             // broken off: as typed
        {"\x1b[\x01", "00/00/1B | 00/1B/5B | 10/1D/01"},
    };
    for (const row& r : rows) EXPECT_EQ(decode(r.input), r.keys) << r.input + 1;
}

// The forms real terminals send: xterm and VTE (CSI and SS3, the modifier
// parameter 2-8), tmux and screen (CSI 1~ and 4~), the Linux console
// (CSI [ A-E, SHIFT+F3-F10 as CSI 25~-34~), rxvt (CSI 7~ and 8~), and the
// SS3 modifier forms of old xterm, konsole and VTE.
TEST(KeyDecoder, TerminalVariantsOfTheNamedKeys) {
    const row rows[] = {
        {"\x1b[1~", "00/5E/1B 5B 31 7E"},
        {"\x1b[7~", "00/5E/1B 5B 37 7E"},
        {"\x1b[8~", "00/3F/1B 5B 38 7E"},
        {"\x1bOH", "00/5E/1B 4F 48"},
        {"\x1bOF", "00/3F/1B 4F 46"},
        {"\x1b[P", "00/62/1B 5B 50"},
        {"\x1bOQ", "00/63/1B 4F 51"},
        {"\x1bOR", "00/64/1B 4F 52"},
        {"\x1bOS", "00/65/1B 4F 53"},
        {"\x1b[12~", "00/63/1B 5B 31 32 7E"},
        {"\x1b[14~", "00/65/1B 5B 31 34 7E"},
        {"\x1b[17~", "00/67/1B 5B 31 37 7E"},
        {"\x1b[[E", "00/66/1B 5B 5B 45"},
        {"\x1b[1;6A", "11/3A/1B 5B 31 3B 36 41"},
        {"\x1b[1;8A", "19/3A/1B 5B 31 3B 38 41"},
        {"\x1b[1;1A", "00/3A/1B 5B 31 3B 31 41"},
        {"\x1b[1;5P", "10/62/1B 5B 31 3B 35 50"},
        {"\x1b[1;5H", "10/5E/1B 5B 31 3B 35 48"},
        {"\x1b[1;6H", "11/3E/1B 5B 31 3B 36 48"},
        {"\x1b[15;5~", "10/66/1B 5B 31 35 3B 35 7E"},
        {"\x1b[4;3~", "08/3F/1B 5B 34 3B 33 7E"},
        {"\x1bO5P", "10/62/1B 4F 35 50"},
        {"\x1bO1;2P", "01/62/1B 4F 31 3B 32 50"},
        {"\x1bO1;3S", "08/65/1B 4F 31 3B 33 53"},
        {"\x1bO2;2P", "00/FF/1B 4F 32 3B 32 50"},
        {"\x1b[25~", "01/64/1B 5B 32 35 7E"},
        {"\x1b[26~", "01/65/1B 5B 32 36 7E"},
        {"\x1b[28~", "01/66/1B 5B 32 38 7E"},
        {"\x1b[29~", "01/67/1B 5B 32 39 7E"},
        {"\x1b[31~", "01/68/1B 5B 33 31 7E"},
        {"\x1b[34~", "01/6B/1B 5B 33 34 7E"},
        {"\x1b[27~", "00/FF/1B 5B 32 37 7E"},
        {"\x1b[35~", "00/FF/1B 5B 33 35 7E"},
        {"\x1b[200~", "00/FF/1B 5B 32 30 30 7E"},   // bracketed paste: as typed
    };
    for (const row& r : rows) EXPECT_EQ(decode(r.input), r.keys) << r.input + 1;
    // Every modifier of xterm's encoding on one key, 1 + Shift 1, Alt 2, Ctrl 4.
    const char* pc98[] = {"00", "01", "08", "09", "10", "11", "18", "19"};
    const char* pc88va[] = {"00", "01", "10", "11", "20", "21", "30", "31"};
    for (int m = 1; m <= 8; ++m) {
        std::string in = "\x1b[1;" + std::to_string(m) + "B";
        EXPECT_EQ(decode(in).substr(0, 6), std::string(pc98[m - 1]) + "/3D/") << m;
        EXPECT_EQ(decode(in, 0).substr(0, 6), std::string(pc88va[m - 1]) + "/3D/") << m;
    }
}

TEST(KeyDecoder, XtermKeysWithTheProgramsTable) {
    const row rows[] = {
        {"\x1b[A", "00/3A/7F 06"},
        {"\x1b[1;2B", "01/3D/7F 09"},
        {"\x1b[H", "00/5E/7F 0A"},
        {"\x1b[1;2H", "01/3E/7F 0C"},
        {"\x1b[F", "00/3F/7F 0B"},
        {"\x1b[2~", "00/38/7F 04"},
        {"\x1b[3~", "00/39/7F 05"},
        {"\x1b[5~", "00/37/7F 02"},
        {"\x1b[6~", "00/36/7F 01"},
        {"\x1bOP", "00/62/7F 10"},
        {"\x1b[1;2P", "01/62/7F 10"},
        {"\x1b[1;3P", "08/62/7F 10"},
        {"\x1b[21;2~", "01/6B/7F 19"},
        {"\x1b[23~", "00/52/1B 5B 32 33 7E"},   // F11 has no string there
        {"\x1b[25~", "01/64/7F 12"},
        {"\x1bO1;2Q", "01/63/7F 11"},
        {"\x1b[1;5F", "10/3F/7F 0B"},
    };
    for (const row& r : rows) EXPECT_EQ(decode(r.input, 1, false, softkey_table), r.keys) << r.input + 1;
    // A string of the machine's own without a label, and one with.
    uint8_t table[FKEY_TABLE_SIZE] = {};
    std::memcpy(table, "dir\r", 4);
    std::memcpy(table + 16, "\xfe" "LABEL" "ls\r", 9);
    std::memcpy(table + 320 + 4 * 6, "\x0b", 1);
    EXPECT_EQ(decode("\x1bOP\x1bOQ\x1b[A", 1, false, table), "00/62/64 69 72 0D | 00/63/6C 73 0D | 00/3A/0B");
}

TEST(KeyDecoder, TerminalTextToShiftJis) {
    EXPECT_EQ(decode("\xe3\x81\x82", 1, true), "00/FF/82 A0");
    EXPECT_EQ(decode("\xef\xbd\xb1", 1, true), "00/FF/B1");       // half-width katakana
    EXPECT_EQ(decode("\xe3\x81", 1, true), "");                   // not finished yet
    EXPECT_EQ(decode("\xe3\x81x", 1, true), "00/2A/78");          // broken off: dropped
    EXPECT_EQ(decode("\x80\xe3\x81\x82", 1, true), "00/FF/82 A0");
    EXPECT_EQ(decode("\x82\xa0", 1, false), "00/FF/82 A0");       // Shift_JIS terminal
    EXPECT_EQ(decode("\xb1", 1, false), "00/FF/B1");

    // A character split across reads is kept however long the pause, with
    // no timer running for it (an idle wait must not spin).
    key_decoder d;
    d.configure(1, true);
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

TEST(KeyDecoder, OtherKindsGetTheBytesAsTyped) {
    EXPECT_EQ(decode("\x1b[A", 8), "00/FF/1B | 00/FF/5B | 00/FF/41");
    EXPECT_EQ(decode(std::string("A\0\x7f", 3), 8), "00/FF/41 | 00/FF/00 | 00/FF/7F");
    EXPECT_EQ(decode("\xe3\x81\x82", 8, true), "00/FF/82 A0");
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

// Sequences that stand for no PC-98 key, or for one whose string is the
// machine's own, are taken whole by the key reader; every other key is not.
TEST(KeyDecoder, SequencesOfNoKeyAreTakenWhole) {
    const row rows[] = {
        {"\x1b[23~", "1B 5B 32 33 7E"},          // F11
        {"\x1b[24;2~", "1B 5B 32 34 3B 32 7E"},  // SHIFT+F12
        {"\x1b[200~", "1B 5B 32 30 30 7E"},      // bracketed paste
        {"\x1b[201~", "1B 5B 32 30 31 7E"},
        {"\x1b[99~", "1B 5B 39 39 7E"},
        {"\x1bOM", "1B 4F 4D"},
        {"\x1b[[Z", "1B 5B 5B 5A"},
        {"\x1b[1;", "1B 5B 31 3B"},              // broken off
        {"\x1b[A", "1B 5B 41"},                  // the machine's own string
        {"\x1bOP", "1B 4F 50"},
        {"\x1b[1;3A", "1B 5B 31 3B 33 41"},      // GRPH too, though read by scan code
        {"a", ""},
        {"\x1b" "a", ""},
        {"\x1b", ""},
        {"\x1b[Z", ""},                          // SHIFT+TAB, one byte
        {"\x82\xa0", ""},                        // a Shift_JIS character
    };
    for (const row& r : rows) {
        key_decoder d = typed(r.input);
        uint8_t seq[KEY_EVENT_BYTES];
        int n = d.take_sequence(seq, sizeof seq);
        EXPECT_EQ(hex(seq, n), r.keys) << r.input + 1;
        EXPECT_EQ(d.empty(), n > 0) << r.input + 1;
    }
    // With the program's strings in place the named keys are 7Fh and a code.
    key_decoder d;
    d.configure(1, false);
    d.fkey_write(softkey_table);
    d.feed(reinterpret_cast<const uint8_t*>("\x1b[A"), 3, 1000);
    uint8_t seq[KEY_EVENT_BYTES];
    EXPECT_EQ(d.take_sequence(seq, sizeof seq), 0);
    EXPECT_EQ(d.take_byte(), 0x7F);
    EXPECT_EQ(d.take_sequence(seq, sizeof seq), 0);   // a key begun is not taken whole
    EXPECT_EQ(d.take_byte(), 0x06);
}

// What the terminal sent for each key, handed back for a key no binding
// takes; empty where the input was no one key.
TEST(KeyDecoder, EachKeysOwnText) {
    const row rows[] = {
        {"a", "61"},
        {"\x7f", "7F"},
        {"\x08", "08"},
        {"\x1b", "1B"},
        {"\x1b" "b", "1B 62"},
        {"\x1b:", "1B 3A"},
        {"\x1b\x7f", "1B 7F"},
        {"\x1b\x01", "1B 01"},
        {"\x1b[", "1B 5B"},                  // Alt+[ after the pause
        {"\x1b[Z", "1B 5B 5A"},
        {"\x1bOB", "1B 4F 42"},
        {"\x1b[1;3A", "1B 5B 31 3B 33 41"},
        {"\x1b[24~", "1B 5B 32 34 7E"},
        {"\x1b[200~", ""},                   // no key of ours
        {"\x82\xa0", ""},                    // a Shift_JIS character
    };
    for (const row& r : rows) {
        key_decoder d = typed(r.input);
        d.take_scan();
        uint8_t text[KEY_EVENT_BYTES];
        EXPECT_EQ(hex(text, d.key_text(text, sizeof text)), r.keys) << r.input + 1;
    }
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
            key_peek keys[KEY_PEEK_MAX];
            int n = d.peek_keys(keys, 1 + static_cast<int>(next(KEY_PEEK_MAX)));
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
