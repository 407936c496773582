// The key readers on the simulated machine: shift columns, the key tables
// at start-up, queued definitions, double-byte characters, the 7Fh pair and
// the GRPH scan table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyboard/keyboard.h"
#include "session/session.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

// Every (result, code) pair read_key gives until it gives 0.
std::vector<std::pair<int, int>> drain() {
    std::vector<std::pair<int, int>> got;
    // The limit keeps a reader that never gives 0 from hanging the test.
    for (int i = 0; i < 32; ++i) {
        // A value no reader is expected to give, so a code left unwritten stands out in the
        // comparison.
        uint16_t code = 0xBEEF;
        int16_t r = ctx().keys.read_key(ctx().keys, &code);
        // A key without a definition also gives 0, so draining stops there even if more keys wait.
        // Tests with such keys in the middle use a loop of their own.
        if (r == 0) break;
        got.emplace_back(r, code);
    }
    return got;
}

// Gives a fresh machine whose kind byte is set before the setup reads it. Call this before
// defining slots, because start-up puts its own contents in the tables.
sim_machine& setup_kind(uint8_t kind) {
    sim_machine& m = fresh_program();
    m.kind_byte = kind;
    session_machine_setup(ctx());
    return m;
}

// Clears the whole slot first, so a shorter definition leaves no tail of the old one. Give at most
// ten bytes, so that a closing zero remains.
void define(key_slot& slot, const std::string& bytes) {
    std::memset(slot, 0, KEY_SLOT_SIZE);
    std::memcpy(slot, bytes.data(), bytes.size());
}

}  // namespace

TEST(MachineSetup, KindsReadersAndLanguage) {
    // Only the low four bits of the query count: F1h gives kind 1 and 3Fh gives 15. Kinds 0 and 1
    // get the reader that uses the key tables, kind 0 also switches VA mode on, and kind 8 sets
    // the language to 1.
    struct row {
        uint8_t query;
        uint8_t kind;
        bool bound;
        bool va;
        int lang;
    } rows[] = {
        {0x00, 0, true, true, 0}, {0x01, 1, true, false, 0}, {0xF1, 1, true, false, 0},
        {0x08, 8, false, false, 1}, {0x05, 5, false, false, 0}, {0x3F, 15, false, false, 0},
    };
    for (const row& r : rows) {
        sim_machine& m = fresh_program();
        m.kind_byte = r.query;
        // Set to 0 for each row so that a 1 afterwards can only come from the setup.
        settings.lang = 0;
        session_machine_setup(ctx());
        EXPECT_EQ(ctx().keys.machine_kind, r.kind) << int(r.query);
        EXPECT_EQ(ctx().keys.read_key == read_key_bound, r.bound) << int(r.query);
        EXPECT_EQ(settings.va_mode != 0, r.va) << int(r.query);
        EXPECT_EQ(settings.lang, r.lang) << int(r.query);
        EXPECT_EQ(m.out, r.va ? "[PC-88VA mode]\n" : "") << int(r.query);
    }
}

TEST(MachineSetup, KindEightOverridesLanguageAndVaModeFromSettingsIsAnnounced) {
    sim_machine& m = fresh_program();
    m.kind_byte = 8;
    settings.lang = 2;
    // Kind 8 does not turn this mode on by itself, so the message comes from the value that was
    // already set.
    settings.va_mode = 1;
    session_machine_setup(ctx());
    EXPECT_EQ(settings.lang, 1);
    EXPECT_EQ(m.out, "[PC-88VA mode]\n");
}

TEST(KeyTables, StartUpContents) {
    setup_kind(1);
    // Row 0 is left out because its own byte would be the closing zero, which makes the slot
    // empty.
    for (int i = 1; i < 256; ++i)
        for (int col : {COL_NORMAL, COL_CTRL, COL_SHIFT}) {
            // A fatal check stops at the first wrong slot instead of reporting hundreds.
            ASSERT_EQ(ctx().keys.char_key_table[i][col][0], i);
            ASSERT_EQ(ctx().keys.char_key_table[i][col][1], 0);
        }
    for (int i = 0; i < 256; ++i)
        for (int col : {COL_C_GRPH, COL_GRPH, COL_S_GRPH}) ASSERT_EQ(ctx().keys.char_key_table[i][col][0], 0);
    EXPECT_EQ(ctx().keys.char_key_table[0][COL_NORMAL][0], 0);
    // CTRL+@ arrives as byte 0 and holds FFh 02h, the same two bytes that 'mnu produces in a key
    // file.
    EXPECT_EQ(ctx().keys.char_key_table[0][COL_CTRL][0], 0xFF);
    EXPECT_EQ(ctx().keys.char_key_table[0][COL_CTRL][1], 0x02);
    for (int n = 0; n < NAMED_KEY_ROWS; ++n)
        for (int col = 0; col < KEY_COLUMNS; ++col)
            EXPECT_EQ(ctx().keys.named_key_table[n][col][0], n == NK_DEL && col == COL_NORMAL ? 0x7F : 0);
}

// Entry by entry, as ranges of scan codes with their rows.
TEST(GrphScanTable, EveryEntry) {
    // FFh marks a scan code without a row. Values from 80h up are named keys at 80h plus their
    // code: scan 62h gives 90h, which is F1 with code 10h.
    struct range {
        int first;
        std::vector<int> rows;   // one row: the same for the whole range
        int last;
    } ranges[] = {
        {0x00, {0x1B}, 0x00}, {0x01, {0xFF}, 0x04},
        {0x05, {'5', '6', '7', '8', '9', '0', '-', '^', '\\'}, 0x0D},
        {0x0E, {0x08}, 0x0E}, {0x0F, {0x09}, 0x0F},
        {0x10, {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '@', '['}, 0x1B},
        {0x1C, {0x0D}, 0x1C},
        {0x1D, {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', ':', ']'}, 0x28},
        {0x29, {'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/', '_'}, 0x33},
        {0x34, {0x20}, 0x34}, {0x35, {0x8D}, 0x35},
        {0x36, {0x81, 0x82, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8C, 0x8B}, 0x3F},
        {0x40, {0xB1, 0xB0, 0xA7, 0xA8, 0xA9, 0xAF, 0xA4, 0xA5, 0xA6, 0xAE, 0xA1, 0xA2, 0xA3, 0xAD,
                0xA0, 0xAA, 0xAB}, 0x50},
        {0x51, {0x8E}, 0x51}, {0x52, {0x9A, 0x9B, 0x9C, 0x9D, 0x9E}, 0x56},
        {0x57, {0xFF}, 0x5D}, {0x5E, {0x8A}, 0x5E}, {0x5F, {0xFF}, 0x61},
        {0x62, {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99}, 0x6B},
        {0x6C, {0xFF}, 0x78}, {0x79, {0xAC}, 0x79}, {0x7A, {0xB2}, 0x7A}, {0x7B, {0x8D}, 0x7B},
    };
    int next = 0;
    for (const range& r : ranges) {
        // Each range has to begin where the last one ended, so no scan code can be left out or
        // listed twice.
        ASSERT_EQ(r.first, next);
        // Guards the index below: a list must have one value or exactly one for each scan code,
        // such as nine for 05h to 0Dh.
        ASSERT_TRUE(r.rows.size() == 1 || int(r.rows.size()) == r.last - r.first + 1) << r.first;
        for (int scan = r.first; scan <= r.last; ++scan) {
            int want = r.rows.size() == 1 ? r.rows[0] : r.rows[scan - r.first];
            EXPECT_EQ(grph_scan_table[scan], want) << std::hex << scan;
        }
        next = r.last + 1;
    }
    // The last range ends at 7Bh, so the table has 7Ch entries.
    EXPECT_EQ(next, GRPH_SCAN_CODES);
}

TEST(GrphScanTable, Contents) {
    // Single entries with their values written out, as a check that does not depend on the range
    // arithmetic of the test above.
    EXPECT_EQ(grph_scan_table[0x00], 0x1B);
    EXPECT_EQ(grph_scan_table[0x0D], 0x5C);
    EXPECT_EQ(grph_scan_table[0x1D], 0x41);
    EXPECT_EQ(grph_scan_table[0x33], 0x5F);
    EXPECT_EQ(grph_scan_table[0x3F], 0x8B);
    EXPECT_EQ(grph_scan_table[0x42], 0xA7);
    EXPECT_EQ(grph_scan_table[0x50], 0xAB);
    EXPECT_EQ(grph_scan_table[0x56], 0x9E);
    EXPECT_EQ(grph_scan_table[0x5E], 0x8A);
    EXPECT_EQ(grph_scan_table[0x62], 0x90);
    EXPECT_EQ(grph_scan_table[0x6B], 0x99);
    EXPECT_EQ(grph_scan_table[0x78], 0xFF);
    EXPECT_EQ(grph_scan_table[0x79], 0xAC);
    EXPECT_EQ(grph_scan_table[0x7A], 0xB2);
    EXPECT_EQ(grph_scan_table[0x7B], 0x8D);
}

// Shift-state bytes of both NEC kinds and the column each selects.
TEST(ReadKeyBound, ShiftColumnsByKind) {
    // Kind 1 uses 01h for SHIFT, 10h for CTRL and 08h for GRPH; kind 0 uses 02h, 20h and 10h. The
    // same byte 10h therefore means CTRL on one and GRPH on the other. CTRL wins over SHIFT, with
    // GRPH held or not, and other bits are ignored.
    struct row {
        uint8_t kind, state, column;
    } rows[] = {
        {1, 0x00, COL_NORMAL}, {1, 0x01, COL_SHIFT}, {1, 0x10, COL_CTRL}, {1, 0x11, COL_CTRL},
        {1, 0x08, COL_GRPH},   {1, 0x09, COL_S_GRPH}, {1, 0x18, COL_C_GRPH}, {1, 0x19, COL_C_GRPH},
        {1, 0x02, COL_NORMAL}, {1, 0x20, COL_NORMAL},
        {0, 0x00, COL_NORMAL}, {0, 0x02, COL_SHIFT}, {0, 0x03, COL_SHIFT}, {0, 0x20, COL_CTRL},
        {0, 0x10, COL_GRPH},   {0, 0x12, COL_S_GRPH}, {0, 0x30, COL_C_GRPH}, {0, 0x08, COL_NORMAL},
    };
    for (const row& r : rows) {
        setup_kind(r.kind);
        EXPECT_EQ(shift_column(ctx().keys, r.state), r.column) << int(r.kind) << " " << int(r.state);
    }
}

TEST(ReadKeyBound, EachColumnReadsItsSlot) {
    sim_machine& m = setup_kind(1);
    define(ctx().keys.char_key_table['x'][COL_NORMAL], "n");
    define(ctx().keys.char_key_table['x'][COL_CTRL], "c");
    define(ctx().keys.char_key_table['x'][COL_SHIFT], "s");
    define(ctx().keys.char_key_table['x'][COL_C_GRPH], "cg");
    // GRPH and S+GRPH find their row through the scan code, here the one for capital X, while
    // C+GRPH uses the character byte like the other columns.
    define(ctx().keys.char_key_table[0x58][COL_GRPH], "g");     // X key, scan 2Ah
    define(ctx().keys.char_key_table[0x58][COL_S_GRPH], "sg");
    m.press(0x00, {'x'});
    m.press(0x10, {'x'});
    m.press(0x01, {'x'});
    m.press(0x11, {'x'});                               // CTRL wins over SHIFT
    m.press(0x18, {'x'});
    m.press(0x19, {'x'});                               // all three: C+GRPH
    m.press(0x08, {}, 0x2A);
    m.press(0x09, {}, 0x2A);
    // The first result of a definition is its length and each further byte gives 1, so "cg" reads
    // as (2, c) and (1, g).
    std::vector<std::pair<int, int>> want = {{1, 'n'}, {1, 'c'}, {1, 's'}, {1, 'c'}, {2, 'c'}, {1, 'g'},
                                             {2, 'c'}, {1, 'g'}, {1, 'g'}, {2, 's'}, {1, 'g'}};
    EXPECT_EQ(drain(), want);
    EXPECT_FALSE(m.key_starved);
}

TEST(ReadKeyBound, StartUpTables) {
    sim_machine& m = setup_kind(1);
    m.press(0x10, {0x00});           // CTRL+@
    m.press(0x00, {0x7F, NK_DEL});   // DEL through the program's strings
    m.press(0x00, {0x7F, NK_F1});    // F1: nothing
    m.press(0x08, {}, 0x1D);         // GRPH+A: nothing
    m.press(0x00, {'q'});
    std::vector<std::pair<int, int>> got;
    // F1 and GRPH+A each take up a call that gives 0, where drain would stop. The five keys need
    // six calls, so eight are enough.
    for (int i = 0; i < 8; ++i) {
        uint16_t code = 0;
        int16_t r = ctx().keys.read_key(ctx().keys, &code);
        if (r) got.emplace_back(r, code);
    }
    std::vector<std::pair<int, int>> want = {{2, 0xFF}, {1, 0x02}, {1, 0x7F}, {1, 'q'}};
    EXPECT_EQ(got, want);
    // Keys that yield nothing must still be taken from the keyboard, or they would block the ones
    // behind them.
    EXPECT_TRUE(m.keys.empty());
}

TEST(ReadKeyBound, CtrlAtOpensMenuThroughPollKey) {
    sim_machine& m = setup_kind(1);
    m.press(0x10, {0x00});
    uint16_t code = 0;
    // read_key gives FFh and 02h for this key one after the other; poll_key joins them into a
    // single menu code.
    ASSERT_EQ(poll_key(ctx().keys, &code), 1);
    EXPECT_EQ(code, KEY_MENU);
}

TEST(ReadKeyBound, DoubleByteCharactersAreNeverLookedUp) {
    // GRPH alone is not in the list, since that column goes by scan code and not by the typed
    // bytes.
    for (uint8_t state : {0x00, 0x10, 0x01, 0x18}) {
        sim_machine& m = setup_kind(1);
        // If the lead byte were looked up, these definitions would appear in place of the
        // character.
        define(ctx().keys.char_key_table[0x82][COL_NORMAL], "zz");
        define(ctx().keys.char_key_table[0x82][COL_C_GRPH], "zz");
        m.press(state, {0x82, 0xA0});
        m.press(state, {0xE0, 0x40});
        // The lead byte comes with 2 and the second byte with 1, the same pattern as a definition
        // of two bytes.
        std::vector<std::pair<int, int>> want = {{2, 0x82}, {1, 0xA0}, {2, 0xE0}, {1, 0x40}};
        EXPECT_EQ(drain(), want) << int(state);
    }
}

TEST(ReadKeyBound, HalfWidthKatakanaIsLookedUpAsOneByte) {
    sim_machine& m = setup_kind(1);
    // B1h is a complete character in Shift_JIS and not a lead byte, so it is looked up, and at
    // start-up its row holds the byte itself.
    m.press(0x00, {0xB1});
    std::vector<std::pair<int, int>> want = {{1, 0xB1}};
    EXPECT_EQ(drain(), want);
}

TEST(ReadKeyBound, TenByteDefinitionThenNineSingleBytes) {
    sim_machine& m = setup_kind(1);
    // The code is 10h plus 2, which is the 12h sent after 7Fh below.
    define(ctx().keys.named_key_table[NK_F1 + 2][COL_SHIFT], "0123456789");
    m.press(0x01, {0x7F, 0x12});
    m.press(0x00, {'k'});
    auto got = drain();
    // Fatal, because the checks below index all eleven entries.
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[0], std::make_pair(10, int('0')));
    for (int i = 1; i < 10; ++i) EXPECT_EQ(got[i], std::make_pair(1, '0' + i));
    // No new key was looked at while the queue held bytes.
    EXPECT_EQ(got[10], std::make_pair(1, int('k')));
}

TEST(ReadKeyBound, SevenFPairWaitsForItsCode) {
    // The machine's own strings: a key whose string is 7Fh takes the next
    // key's byte as the named-key code.
    sim_machine& m = setup_kind(1);
    define(ctx().keys.named_key_table[NK_UP][COL_NORMAL], "\x1b[A");
    m.press(0x00, {0x7F});
    m.press(0x00, {0x06});
    std::vector<std::pair<int, int>> want = {{3, 0x1B}, {1, '['}, {1, 'A'}};
    EXPECT_EQ(drain(), want);
}

TEST(ReadKeyBound, NamedCodesPastTheTableReadCharRows) {
    sim_machine& m = setup_kind(1);
    // A code beyond the named rows has 1Fh taken off and is used as a character row: 80h less 1Fh
    // is 61h, the letter a, and FFh less 1Fh is E0h. Reached this way, E0h is one looked-up byte
    // and not the start of a double-byte character.
    m.press(0x00, {0x7F, 0x1F + 'a'});   // row 'a' of ctx().keys.char_key_table
    m.press(0x00, {0x7F, 0xFF});         // row E0h
    std::vector<std::pair<int, int>> want = {{1, 'a'}, {1, 0xE0}};
    EXPECT_EQ(drain(), want);
}

TEST(ReadKeyBound, GrphScanCases) {
    // The last two scan codes lie past the end of the table and must yield nothing, just like 01h,
    // whose entry is FFh.
    struct row {
        uint8_t scan;
        int row;   // -1: yields nothing
    } rows[] = {{0x62, 0x90}, {0x42, 0xA7}, {0x1D, 0x41}, {0x01, -1}, {0x00, 0x1B},
                {0x5E, 0x8A}, {0x7B, 0x8D}, {0x7C, -1},   {0xFF, -1}};
    for (const row& r : rows) {
        sim_machine& m = setup_kind(1);
        // Every row holds its own number, so the byte read back tells which row was used. Row 0
        // gets 01h, since a zero would make the slot empty.
        for (int i = 0; i < 256; ++i) define(ctx().keys.char_key_table[i][COL_GRPH], std::string(1, char(i ? i : 1)));
        define(ctx().keys.char_key_table[0xFF][COL_GRPH], "!");   // never reached
        // The typed x must have no influence here; only the scan code picks the row.
        m.press(0x08, {'x'}, r.scan);
        auto got = drain();
        if (r.row < 0) EXPECT_TRUE(got.empty()) << int(r.scan);
        else EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, r.row}})) << int(r.scan);
        EXPECT_TRUE(m.keys.empty());
    }
}

TEST(ReadKeyBound, NoKeyWaiting) {
    sim_machine& m = setup_kind(1);
    uint16_t code = 7;
    // With nothing waiting the reader returns at once with 0.
    EXPECT_EQ(ctx().keys.read_key(ctx().keys, &code), 0);
    EXPECT_FALSE(m.key_starved);
}

TEST(ReadKeyDos, BytesAsDelivered) {
    sim_machine& m = setup_kind(8);
    m.press(0, {0x00, 0x48});   // an IBM PC cursor key
    m.press(0, {0xFF});
    m.press(0x10, {0x7F, 0x06});
    std::vector<std::pair<int, int>> got;
    // The byte 00h gives a result of 0 and would end drain before the 48h behind it, so a fixed
    // number of calls is made.
    for (int i = 0; i < 8; ++i) {
        uint16_t code = 0;
        int16_t r = ctx().keys.read_key(ctx().keys, &code);
        if (r) got.emplace_back(r, code);
    }
    // This reader looks nothing up: neither CTRL nor the 7Fh in front changes what is handed over.
    std::vector<std::pair<int, int>> want = {{1, 0x48}, {1, 0xFF}, {1, 0x7F}, {1, 0x06}};
    EXPECT_EQ(got, want);
    // FFh is an ordinary byte for poll_key here.
    m.press(0, {0xFF});
    uint16_t code = 0;
    ASSERT_EQ(poll_key(ctx().keys, &code), 1);
    EXPECT_EQ(code, 0xFF);
}

// The batches the session is handed: runs of plain keys up to an Enter or a
// key that takes another way, which then comes alone; the menu key and an
// empty keyboard as their own ends. One line per batch, "end:codes".
TEST(KeyBatch, RunsEndWhereAKeyTakesAnotherWay) {
    // Takes batches until the keyboard is empty and writes each one as its end and its codes. The
    // limit of 40 guards against a reader that never reports an empty keyboard.
    auto batches = [](bool runs, int16_t max) {
        std::string out;
        for (int i = 0; i < 40; ++i) {
            key_batch b;
            take_key_batch(ctx().keys, runs, max, b);
            // Indexed by b.end, so the order of these names has to follow the values of the end
            // codes.
            static const char* const ends[] = {"none", "menu", "one", "run", "enter"};
            out += std::string(ends[b.end]) + ":" + std::string(reinterpret_cast<char*>(b.codes), b.count) + " ";
            if (b.end == KEYS_NONE) break;
        }
        return out;
    };
    // A batch that is full at max ends as a run, like one that stops before a special key. The z
    // key is defined as xyz, so its bytes come singly between the runs around it. The DOS reader
    // has no tables, and ESC stays inside a run there; its literal is split because the b would
    // otherwise be read as a further hex digit.
    struct row {
        const char* name;
        uint8_t kind;
        bool runs;
        int16_t max;
        std::string typed;
        const char* want;
    } rows[] = {
        {"NEC, a line and more", 1, true, 64, "ab\rcd", "enter:ab\r run:cd none: "},
        {"NEC, the menu key", 1, true, 64, std::string("ab\0cd", 5), "run:ab menu: run:cd none: "},
        {"NEC, a string key", 1, true, 64, "azb", "run:a one:x one:y one:z run:b none: "},
        {"NEC, at most max", 1, true, 2, "abcde", "run:ab run:cd run:e none: "},
        {"NEC, one by one", 1, false, 64, "ab\r", "one:a one:b one:\r none: "},
        {"DOS reader", 8, true, 64, "a\x1b" "b\rc", "enter:a\x1b" "b\r run:c none: "},
        {"nothing typed", 1, true, 64, "", "none: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        sim_machine& m = setup_kind(r.kind);
        // Repeated for each row, because setup_kind starts over with fresh tables.
        define(ctx().keys.char_key_table['z'][COL_NORMAL], "xyz");
        // 00h stands for CTRL+@, the menu key.
        for (char c : r.typed) {
            if (c == 0) m.press(0x10, {0x00});
            else m.type(std::string(1, c));
        }
        EXPECT_EQ(batches(r.runs, r.max), r.want);
    }
}

// Codes handed back come before the keys still waiting, in their order,
// to a batch and to the one-key readers alike.
TEST(KeyBatch, HandedBackCodesComeFirst) {
    for (uint8_t kind : {1, 8}) {
        SCOPED_TRACE(int(kind));
        sim_machine& m = setup_kind(kind);
        m.type("abcdef");
        key_batch b;
        take_key_batch(ctx().keys, true, 64, b);
        // Fatal, because the calls below hand back codes by their position in this batch.
        ASSERT_EQ(b.count, 6);
        keys_put_back(ctx().keys, b.codes + 3, 3);   // d e f
        m.type("gh");
        // Goes in front of the d, e and f already handed back, so the order is now b, d, e, f and
        // then the typed g and h.
        keys_put_back(ctx().keys, b.codes + 1, 1);   // b
        uint16_t code = 0;
        ASSERT_EQ(poll_key(ctx().keys, &code), 1);
        EXPECT_EQ(code, 'b');
        // The limit of 2 leaves f among the handed-back codes, and the next call shows that
        // poll_one_key draws on them too.
        take_key_batch(ctx().keys, true, 2, b);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.codes), b.count), "de");
        EXPECT_EQ(b.end, KEYS_RUN);
        ASSERT_EQ(poll_one_key(ctx().keys, &code), 1);
        EXPECT_EQ(code, 'f');
        take_key_batch(ctx().keys, true, 64, b);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.codes), b.count), "gh");
    }
}
