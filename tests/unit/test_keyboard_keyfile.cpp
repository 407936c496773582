// The key binding file: entry search, /shift and /sub, the definition
// escapes and function references, the column rules and their messages,
// the bounds on bad input, the listing and the T prompt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "keyboard/keyboard.h"
#include "config/config.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

// Runs the key file loader against small files written on the spot and compares the key tables and
// the captured output with exact expected bytes. The fixture boots a simulated machine of kind 1
// and points the key file setting at a temporary path; a test then writes an entry, loads it by
// name and looks at slots in ctx().keys. Output gathers in m->out and m->err for the whole test,
// so tests with several cases clear m->out between them. Slots are read here as C strings up to
// the first zero byte, so what lies behind a zero has to be checked byte by byte.
std::string slot_text(const key_slot& s) { return std::string(reinterpret_cast<const char*>(s)); }

struct KeyFile : ::testing::Test {
    // The fixed part of the name takes 24 characters and a 32-bit process id at most 11, so 64
    // leaves ample room for the terminator.
    char path[64];
    sim_machine* m = nullptr;

    void SetUp() override {
        m = &fresh_program();
        // Has to be set before session_machine_setup, which picks the key reader and the language
        // from this byte.
        m->kind_byte = 1;
        session_machine_setup(ctx());
        // The process id keeps test programs running at the same time from overwriting each
        // other's file.
        std::snprintf(path, sizeof path, "/tmp/zumoka_keyfile_%d.key", static_cast<int>(getpid()));
        set_text_field(settings.paths.keyfile, DATA_PATH_MAX, path);
    }
    void TearDown() override {
        // The result is ignored because a test may never have written the file.
        std::remove(path);
    }
    // The file's text is given in UTF-8 and written as Shift_JIS.
    void write(const std::string& text, bool convert = true) {
        // Opening with "wb" empties the file, so each write replaces the former text, and no line
        // end is translated on the way.
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        // Pass false for bytes that are not valid UTF-8; they then reach the file as they stand.
        std::string bytes = convert ? sj(text) : text;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Nothing is cleared here, neither the tables nor m->out, so a test that loads twice has to
    // allow for what the first load left behind.
    void load(const std::string& text, const char* name = "t") {
        write(text);
        load_key_entry(ctx().keys, name);
    }
};

}  // namespace

TEST_F(KeyFile, DefinitionEscapes) {
    // The token is the text after the key name. Worked values: \X takes two hex digits at most, so
    // \X41B is 41h and then a plain B; \1011 takes 101 in base 8, which is 65 or A, and leaves the
    // 1; \777 is 511 or 1FFh, kept as FFh. A function reference becomes FFh and a code byte, and
    // "()" after the name is swallowed only as a complete pair.
    struct row {
        const char* token;
        std::string stored;
    } rows[] = {
        {"abc", "abc"},
        {"abcdefghijkl", "abcdefghij"},          // only the first 10
        {"\\E[A", "\x1b[A"},
        {"\\X1b", "\x1b"},
        {"\\X41B", "AB"},
        {"\\Xg", ""},                             // no digit: a zero byte ends it
        {"\\101", "A"},
        {"\\1011", "A1"},                         // three digits at most
        {"\\9", "\x09"},                          // decimal digits taken in base 8
        {"\\777", "\xff"},                        // cut to 8 bits
        {"\\0", ""},
        {"\\q", ""},
        {"ab\\0cd", "ab"},
        {"\\\\\\.\\'", "\\.'"},
        {"'mnu", "\xff\x02"},
        {"'MNU", "\xff\x02"},
        {"x'bye", "x\xff\x11"},
        {"'in.hex()'v", "\xff\x0a\xff\x0c"},
        {"'in.hex'v", ""},                      // the name runs on to the end
        {"'mnu()x", "\xff\x02x"},                 // the form the message shows
        {"'mnu(x", "\xff\x02(x"},
        {"'key)", "\xff\x01)"},
        {"123456789'mnu", "123456789"},           // an escape that does not fit whole
        {"12345678'mnu()X", "12345678\xff\x02"},
        {"'", ""},
    };
    for (const row& r : rows) {
        // Without a /shift line the first definition goes to the NORMAL column.
        load(std::string("[t]\nQ ") + r.token + "\n");
        EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), r.stored) << r.token;
        // A slot holds ten bytes and a closing zero. A function reference needs two bytes: after
        // nine characters it would make 11 and is dropped whole, after eight it fills the slot
        // exactly and the X behind it is lost.
        EXPECT_EQ(ctx().keys.char_key_table['Q'][COL_NORMAL][10], 0) << r.token;
    }
    // Only m->out is looked at, since a row such as 'in.hex'v names no known function and that
    // report goes to m->err.
    EXPECT_EQ(m->out, "");
}

TEST_F(KeyFile, UnknownFunctionGoesToStandardError) {
    // The name in Q ends at the bracket, which stays as text because no closing one follows it. In
    // R the second quote belongs to the name, so even mnu is not recognised.
    load("[t]\nQ a'nosuch(b\nR 'mnu'\nS c'abcdefghijklmnopqrstuvw\n");
    EXPECT_EQ(m->out, "");
    EXPECT_EQ(m->err, sj("[ZUMOKA.KEY: 'nosuch() 不正な機能名]\n[ZUMOKA.KEY: 'mnu'() 不正な機能名]\n"
                         "[ZUMOKA.KEY: 'abcdefghijklmnopqrs() 不正な機能名]\n"));
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "a(b");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_NORMAL]), "");
    // The name is cut after 19 characters, a to s. The rest, tuvw, is then read as ordinary text
    // behind the c.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['S'][COL_NORMAL]), "ctuvw");
}

TEST_F(KeyFile, TokenIsBuiltOnPastAZeroByte) {
    // What follows a zero byte is not stored, but a bad function name in it
    // is still reported.
    load("[t]\nQ ab\\0'nosuch\nR \\Xz'bad\nS \\0'mnu\n");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "ab");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_NORMAL]), "");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['S'][COL_NORMAL]), "");
    // slot_text stops at the zero in byte 0 and could not show a stored FFh 02h, so the next byte
    // is checked directly.
    EXPECT_EQ(ctx().keys.char_key_table['S'][COL_NORMAL][1], 0);
    EXPECT_EQ(m->err, sj("[ZUMOKA.KEY: 'nosuch() 不正な機能名]\n[ZUMOKA.KEY: 'bad() 不正な機能名]\n"));
}

TEST_F(KeyFile, EveryKeyNameAndFunctionName) {
    // Names on one row are aliases of the same code. Codes below 20h have a row of their own in
    // named_key_table; those from 20h on can only be defined in the GRPH columns, which use
    // char_key_table at 80h plus the code, for example A7h for T7.
    struct name_row {
        const char* names;   // blank-separated
        int code;
    } names[] = {
        {"ROLLUP R-UP R_UP PGDN PAGEDN PAGEDOWN", 0x01}, {"ROLLDOWN ROLLDN PGUP PAGEUP R-DOWN R_DOWN", 0x02},
        {"INS", 0x04}, {"DEL", 0x05}, {"UP", 0x06}, {"LEFT", 0x07}, {"RIGHT", 0x08}, {"DOWN", 0x09},
        {"HOME", 0x0A}, {"HELP", 0x0B}, {"CLEAR CLR", 0x0C},
        {"F1", 0x10}, {"F2", 0x11}, {"F3", 0x12}, {"F4", 0x13}, {"F5", 0x14}, {"F6", 0x15},
        {"F7", 0x16}, {"F8", 0x17}, {"F9", 0x18}, {"F10", 0x19}, {"F11 VF1", 0x1A}, {"F12 VF2", 0x1B},
        {"F13 VF3", 0x1C}, {"F14 VF4", 0x1D}, {"F15 VF5", 0x1E},
        {"T0", 0x20}, {"T1", 0x21}, {"T2", 0x22}, {"T3", 0x23}, {"T4", 0x24}, {"T5", 0x25},
        {"T6", 0x26}, {"T7", 0x27}, {"T8", 0x28}, {"T9", 0x29}, {"T,", 0x2A}, {"T.", 0x2B},
        {"TRET", 0x2C}, {"T=", 0x2D}, {"T+", 0x2E}, {"T*", 0x2F}, {"T/", 0x30}, {"T-", 0x31},
        {"PC", 0x32},
    };
    // Counts the names tried, so that a name added to the program's table but not to this list
    // shows up in the comparison with key_name_count.
    int seen = 0;
    for (const name_row& r : names) {
        std::string list = r.names;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            std::string name = list.substr(at, end - at);
            at = end + 1;
            ++seen;
            // Any case; the GRPH column takes every named key, at 80h + its code.
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Emptied first so that the text found afterwards can only come from this load, not
            // from an alias with the same code.
            std::memset(ctx().keys.char_key_table[0x80 + r.code][COL_GRPH], 0, KEY_SLOT_SIZE);
            m->out.clear();
            // GRPH is named first, so the first definition goes there and the second to NORMAL.
            // One line thus checks both the row every named key has and the one that only codes
            // below 20h have.
            load("[t]\n/shift GRPH NORMAL\n" + lower + " g" + lower + " n\n");
            EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x80 + r.code][COL_GRPH]), "g" + lower) << name;
            if (r.code < 0x20) {
                EXPECT_EQ(slot_text(ctx().keys.named_key_table[r.code][COL_NORMAL]), "n") << name;
                EXPECT_EQ(m->out, "") << name;
            } else {
                // The name was written in lower case but the message shows it in capitals. The
                // GRPH definition on the same line is stored all the same.
                EXPECT_EQ(m->out, sj("[ZUMOKA:[NORMAL]+[" + name + "]=>n: 無効なキー設定. (無視)]\n")) << name;
            }
        }
    }
    EXPECT_EQ(seen, 61);
    EXPECT_EQ(key_name_count, 61);

    // close and bye share code 11h, so the 17 names stand for 16 codes.
    struct func_row {
        const char* name;
        int code;
    } funcs[] = {
        {"key", 0x01}, {"mnu", 0x02}, {"exe", 0x04}, {"fsend", 0x05}, {"flog", 0x06},
        {"flogclose", 0x07}, {"in.flush", 0x08}, {"in.line", 0x09}, {"in.hex", 0x0A},
        {"echo", 0x0B}, {"v", 0x0C}, {"v.byte", 0x0D}, {"v.hex", 0x0E}, {"t.log", 0x10},
        {"close", 0x11}, {"bye", 0x11}, {"telopt", 0x12},
    };
    EXPECT_EQ(key_function_count, 17);
    for (const func_row& f : funcs) {
        std::string upper = f.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The first reference needs its "()" because a bare name would run on through the next
        // quote. The second, in capitals and without brackets, shows that case does not matter and
        // that the end of the token closes a name.
        load(std::string("[t]\nQ '") + f.name + "()'" + upper + "\n");
        std::string want = {'\xff', static_cast<char>(f.code), '\xff', static_cast<char>(f.code)};
        EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), want) << f.name;
    }
    // m->err is not cleared anywhere in this test, so one unknown name in any of the loads would
    // show here.
    EXPECT_EQ(m->err, "");
}

TEST_F(KeyFile, ShiftOrderAndPositions) {
    // An entry starts with NORMAL at every position used here, which is why both definitions of A
    // land in the same slot. A /shift line changes only the positions it names: the second one
    // sets positions 1 and 2 and leaves GRPH at position 3.
    load("[t]\nF1 abc\nA one two\n/shift NORMAL SHIFT GRPH\nB b1 b2 b3\nC c1 . c3\n"
         "/shift c+grph s+grph\nD d1 d2 d3\n");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[NK_F1][COL_NORMAL]), "abc");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['A'][COL_NORMAL]), "two");   // the second wins
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['B'][COL_NORMAL]), "b1");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['B'][COL_SHIFT]), "b2");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['B'][COL_GRPH]), "b3");
    // What remains is the start-up content, where a character's row holds the character itself.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['C'][COL_SHIFT]), "C");       // "." leaves it
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['C'][COL_GRPH]), "c3");
    // In the CTRL columns a letter is stored at its control code: D is 44h, and its low five bits
    // give 04h. SHIFT and GRPH columns keep the row of the letter.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x04][COL_C_GRPH]), "d1");   // CTRL code of D
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['D'][COL_S_GRPH]), "d2");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['D'][COL_GRPH]), "d3");      // position 3 kept GRPH
    EXPECT_EQ(m->out, "");
}

TEST_F(KeyFile, ColumnRulesAndTheirMessages) {
    // An empty message means the definition was taken. In the GRPH columns A is accepted but a, 1
    // and ! are refused; of these only A is a row that grph_scan_table leads to. The refusal for
    // GRPH columns has a shorter form than the one for the other columns. An unknown key name is
    // reported once for each definition other than ".", so x, y and z give three lines.
    struct row {
        const char* line;
        std::string message;
    } rows[] = {
        {"/shift GRPH\nF1 g", ""},
        {"/shift GRPH\nT7 g", ""},
        {"/shift GRPH\nA g", ""},
        {"/shift S+GRPH\nVF5 g", ""},
        {"/shift GRPH\na g", "[ZUMOKA:[GRPH]g: 無効なキー設定. (無視)\n"},
        {"/shift S+GRPH\nCLR \\E1", ""},
        // Control bytes of the definition are shown as '?'.
        {"/shift S+GRPH\n1 \\E1", "[ZUMOKA:[S+GRPH]?1: 無効なキー設定. (無視)\n"},
        {"/shift GRPH\n! g", "[ZUMOKA:[GRPH]g: 無効なキー設定. (無視)\n"},
        {"T7 x", "[ZUMOKA:[NORMAL]+[T7]=>x: 無効なキー設定. (無視)]\n"},
        {"t7 x", "[ZUMOKA:[NORMAL]+[T7]=>x: 無効なキー設定. (無視)]\n"},
        {"/shift CTRL\nｱ x", "[ZUMOKA:[CTRL]+[ｱ]=>x: 無効なキー設定. (無視)]\n"},
        {"/shift C+GRPH\nｱ x", "[ZUMOKA:[C+GRPH]+[ｱ]=>x: 無効なキー設定. (無視)]\n"},
        {"ｱ x", ""},
        {"NOSUCH x y . z", "[キー設定] NOSUCH: 不明なキー名 (無視)\n[キー設定] NOSUCH: 不明なキー名 (無視)\n"
                           "[キー設定] NOSUCH: 不明なキー名 (無視)\n"},
        {"/shift NORMAL BOGUS SHIFT\nZ 1 2 3", "BOGUS: 謎の /SHIFT ORDER\n"},
    };
    for (const row& r : rows) {
        m->out.clear();
        load(std::string("[t]\n") + r.line + "\n");
        EXPECT_EQ(m->out, sj(r.message)) << r.line;
    }
    m->out.clear();
    load("[t]\n/shift CTRL\nPC 'mnu\n");
    // The definition is FFh 02h. Only the 02h is shown as '?'; FFh is printed as it is and is
    // joined on outside sj because it is not UTF-8 text.
    EXPECT_EQ(m->out, sj("[ZUMOKA:[CTRL]+[PC]=>") + "\xff?" + sj(": 無効なキー設定. (無視)]\n"));
    load("[t]\n/shift GRPH SHIFT CTRL\nF1 g\nT7 t\nA a\n/shift CTRL C+GRPH\na x y\n@ z\n");
    // F1 has code 10h and T7 has 27h, so their GRPH rows are 90h and A7h, while the letter a was
    // given as A and uses its own byte, 41h.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x90][COL_GRPH]), "g");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0xA7][COL_GRPH]), "t");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x41][COL_GRPH]), "a");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x01][COL_CTRL]), "x");     // CTRL+A
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x01][COL_C_GRPH]), "y");
    // The row stays 40h. Folding @ would give row 0, whose CTRL slot holds the menu function at
    // start-up.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['@'][COL_CTRL]), "z");      // only letters fold
}

TEST_F(KeyFile, KeyNames) {
    load("[t]\nPageDown a\nr_down b\nclr c\nF15 d\nvf2 e\nx@ f\n");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[0x01][COL_NORMAL]), "a");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[0x02][COL_NORMAL]), "b");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[0x0C][COL_NORMAL]), "c");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[0x1E][COL_NORMAL]), "d");
    EXPECT_EQ(slot_text(ctx().keys.named_key_table[0x1B][COL_NORMAL]), "e");
    // Two printable characters make neither a key name nor a single character. An unknown name is
    // shown as it was typed, without folding to capitals.
    EXPECT_EQ(m->out, sj("[キー設定] x@: 不明なキー名 (無視)\n"));
    // One printable character among other bytes names that character.
    m->out.clear();
    // Written without conversion, since 80h alone is not valid UTF-8.
    write("[t]\n\x01\x02W\x80 w\n", false);
    load_key_entry(ctx().keys, "t");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['W'][COL_NORMAL]), "w");
    EXPECT_EQ(m->out, "");
}

// The keys that type a control byte or the blank have names of their own
// and are character keys: stored at their byte's row in every column, the
// GRPH columns included (the BS, TAB, RETURN, ESC and SPACE keys reach them).
TEST_F(KeyFile, CharacterKeyNames) {
    struct row {
        const char* name;
        int byte;
    } rows[] = {{"BS", 0x08}, {"tab", 0x09}, {"Return", 0x0D}, {"ESC", 0x1B}, {"space", 0x20}};
    for (const row& r : rows) {
        load(std::string("[t]\n/shift NORMAL CTRL SHIFT GRPH S+GRPH C+GRPH\n") + r.name + " n c s g sg cg\n");
        int c = 0;
        // The counter stands in for the column constants, so this relies on NORMAL, CTRL and SHIFT
        // being columns 0, 1 and 2.
        for (const char* want : {"n", "c", "s"}) EXPECT_EQ(slot_text(ctx().keys.char_key_table[r.byte][c++]), want) << r.name;
        EXPECT_EQ(slot_text(ctx().keys.char_key_table[r.byte][COL_GRPH]), "g") << r.name;
        EXPECT_EQ(slot_text(ctx().keys.char_key_table[r.byte][COL_S_GRPH]), "sg") << r.name;
        EXPECT_EQ(slot_text(ctx().keys.char_key_table[r.byte][COL_C_GRPH]), "cg") << r.name;
        EXPECT_EQ(m->out, "") << r.name;
    }
    // Not one of them, and more than one printable character: unknown.
    load("[t]\nBSP x\n");
    EXPECT_EQ(m->out, sj("[キー設定] BSP: 不明なキー名 (無視)\n"));
}

TEST_F(KeyFile, EntrySearchByPrefix) {
    write("; comment\n[first] remark\nQ 1\n[default]\nQ d\n[defer]\nQ e\n");
    // A name matches any header that begins with it, and the first match in file order wins, so
    // def finds [default] although [defer] fits as well.
    load_key_entry(ctx().keys, "def");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "d");
    // Case is ignored, and the fourth letter now rules out [default].
    load_key_entry(ctx().keys, "DEFE");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "e");
    // An empty name is the beginning of every header and therefore takes the first entry in the
    // file.
    load_key_entry(ctx().keys, "");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "1");
    EXPECT_EQ(m->out, "");
    load_key_entry(ctx().keys, "nothere");
    EXPECT_EQ(m->out, sj("[ZUMOKA.KEY: nothere: エントリが見つかりません]\n"));
    // A search that fails must release the file just as a successful load does.
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
    EXPECT_EQ(ctx().keys.keyfile.file, nullptr);
}

TEST_F(KeyFile, BodyEndsAtNextHeaderAndCommentsAndBlankLinesAreSkipped) {
    // A bracket or a semicolon has its special meaning only at the very start of a line. Behind
    // blanks it is an ordinary key name, so these two lines define the [ and ; keys.
    load("[t]\n; Q no\n\n   \t\n  [ lb\n  ; sc\nQ yes\n[u]\nR no\n");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "yes");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['['][COL_NORMAL]), "lb");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[';'][COL_NORMAL]), "sc");
    // The header [u] ended the entry, so R still holds its start-up value.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_NORMAL]), "R");
}

TEST_F(KeyFile, MissingFileDoesNothing) {
    // Replaces the path chosen in SetUp. Loading and listing both return without a message when
    // the file cannot be opened.
    set_text_field(settings.paths.keyfile, DATA_PATH_MAX, "/nonexistent/ZUMOKA.KEY");
    load_key_entry(ctx().keys, "default");
    list_key_entries(ctx().keys);
    EXPECT_EQ(m->out, "");
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
}

TEST_F(KeyFile, SubIncludesAtThatPointWithItsOwnShiftOrder) {
    // Trace: "before" goes to SHIFT, then inc starts afresh at NORMAL and stores "inner", then its
    // own /shift sends Q and S to CTRL rows 11h and 13h. Back in t the order is SHIFT again, so
    // "after" replaces "before" and R is defined under SHIFT.
    load("[t]\n/shift SHIFT\nQ before\n/sub inc\nQ after\nR r\n[inc]\nQ inner\n/shift CTRL\nQ ctrl\nS s\n", "t");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "inner");   // the include starts at NORMAL
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_SHIFT]), "after");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x11][COL_CTRL]), "ctrl");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_SHIFT]), "r");        // /shift of the include did not leak
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x13][COL_CTRL]), "s");
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
    EXPECT_EQ(m->out, "");
    // An entry earlier in the file: the include searches from the beginning,
    // and reading goes on after the /sub line.
    load("[base]\nT b\n[t]\nU u1\n/SUBSET ba\nU u2\n[z]\nU z\n");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['T'][COL_NORMAL]), "b");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['U'][COL_NORMAL]), "u2");
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
    m->out.clear();
    // A missing entry is reported once, a /sub without a name is passed over silently, and in both
    // cases reading continues with the next line.
    load("[t]\n/subset nothere\n/sub\nQ q\n");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "q");
    EXPECT_EQ(m->out, sj("[ZUMOKA.KEY: nothere: エントリが見つかりません]\n"));
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
}

TEST_F(KeyFile, IncludeRingsAreCutOnceEach) {
    // a includes b, and b asks for a while a is still being read. That request alone is refused;
    // both entries are then read to their ends, so the later definitions a2 and b2 are the ones
    // that remain.
    load("[a]\nQ a1\n/sub b\nQ a2\n[b]\nR b1\n/sub a\nR b2\n", "a");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "a2");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_NORMAL]), "b2");
    EXPECT_EQ(m->out, sj("[ZUMOKA.KEY: a: /sub の循環 (無視)]\n"));
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
    // The nesting count has to return to 0 as well, or later loads would start with part of the
    // depth already used.
    EXPECT_EQ(ctx().keys.keyfile.depth, 0);
    m->out.clear();
    load("[self]\n/sub self\nQ s\n", "self");
    EXPECT_EQ(m->out, sj("[ZUMOKA.KEY: self: /sub の循環 (無視)]\n"));
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "s");
}

TEST_F(KeyFile, LongIncludeChainsAreBounded) {
    std::string text;
    // The x at the end keeps the names apart under prefix search: e1 would also fit e10, while e1x
    // does not.
    for (int i = 0; i < 20; ++i)
        text += "[e" + std::to_string(i) + "x]\n/sub e" + std::to_string(i + 1) + "x\n";
    text += "[e20x]\nQ end\n";
    load(text, "e0x");
    // Entries e0x to e15x are open at this point, so sixteen levels are allowed and the
    // seventeenth is refused with a single message.
    EXPECT_EQ(m->out, sj("[ZUMOKA.KEY: e16x: /sub が深すぎます (無視)]\n"));
    // The chain was cut before [e20x], so the start-up value is still there.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "Q");
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
}

TEST_F(KeyFile, BadInputStaysInsideTheTables) {
    std::string text = "[t]\n";
    text += "Q " + std::string(1000, 'x') + "\n";                   // long line, read in pieces
    text += "R";
    for (int i = 0; i < 30; ++i) text += " d" + std::to_string(i);  // 30 definitions
    text += "\n/shift";
    // The columns alternate, CTRL at even positions and SHIFT at odd ones, counting from 0.
    for (int i = 0; i < 20; ++i) text += i % 2 ? " SHIFT" : " CTRL";  // 20 columns
    text += "\nS";
    for (int i = 0; i < 12; ++i) text += " s" + std::to_string(i);
    text += "\n" + std::string(40, 'K') + " k\n";                   // key name of 40 characters
    // The length is given because the literal contains a zero byte, at which a plain string
    // constructor would stop.
    text += std::string("\xff\xfe\x01\x02\x7f\x80 \xff\n\0\n", 11);   // binary bytes, a NUL
    write(text, false);
    load_key_entry(ctx().keys, "t");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "xxxxxxxxxx");
    // With no /shift yet, all ten accepted definitions go to NORMAL in turn and the last one
    // stays.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['R'][COL_NORMAL]), "d9");    // the tenth
    // Again ten positions count: s8 is at an even position and goes to CTRL, at row 13h for the
    // letter S; s9 follows under SHIFT. s10 and s11 are dropped.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table[0x13][COL_CTRL]), "s8");
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['S'][COL_SHIFT]), "s9");
    // The long name is cut. In the binary name 01h, 02h and 7Fh are shown as '?', while FFh, FEh
    // and 80h pass through unchanged.
    EXPECT_EQ(m->out, sj("[キー設定] KKKKKKKKKKKKKKKKKKK: 不明なキー名 (無視)\n"
                         "[キー設定] ") + "\xff\xfe???\x80" + sj(": 不明なキー名 (無視)\n"));
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
}

TEST_F(KeyFile, ListHeadersAsRead) {
    write("[one] first\nQ 1\n;[no\n [no\n[two]\n[" + std::string(300, 'z') + "\n[last");
    list_key_entries(ctx().keys);
    // The long header is cut to 254 characters including its bracket, and the rest of that line is
    // not taken for another header. The last one has no line end in the file but gets one in the
    // list.
    EXPECT_EQ(m->out, "[one] first\n[two]\n[" + std::string(253, 'z') + "\n[last\n");
    EXPECT_EQ(ctx().keys.keyfile.users, 0);
}

TEST_F(KeyFile, SelectPrompt) {
    write("[alpha]\nQ a\n[beta]\nQ b\n");
    // The question mark prints the list and asks again; "be" is then searched as a prefix, loads
    // [beta] and ends the prompt.
    m->lines = {"?", "be"};
    select_key_entry(ctx().keys);
    const std::string prompt = sj("■ キー設定名 (?:list, CR:end) >");
    EXPECT_EQ(m->out, prompt + sj("--- キー設定リスト ---\n") + "[alpha]\n[beta]\n" + prompt);
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "b");
    m->out.clear();
    m->lines = {""};
    select_key_entry(ctx().keys);
    EXPECT_EQ(m->out, prompt);
    // An empty answer leaves without loading anything, so the definition from the previous call is
    // still in place.
    EXPECT_EQ(slot_text(ctx().keys.char_key_table['Q'][COL_NORMAL]), "b");
    m->out.clear();
    select_key_entry(ctx().keys);                                         // input has ended
    EXPECT_EQ(m->out, prompt);
    m->out.clear();
    m->lines = {std::string(200, 'b')};                         // cut to 79 characters
    select_key_entry(ctx().keys);
    // After a failed search the prompt is not shown a second time.
    EXPECT_EQ(m->out, prompt + "[ZUMOKA.KEY: " + std::string(79, 'b') + sj(": エントリが見つかりません]\n"));
}
