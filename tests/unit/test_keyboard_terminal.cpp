// Terminal keys all the way to the bytes for the host: the POSIX key
// decoder under the NEC key reader, with the shipped ZUMOKA.KEY loaded as
// at connection time, one line per key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "keyboard/keyboard.h"
#include "machine/posix/key_decoder.h"
#include "config/config.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
        out += buf;
    }
    return out;
}

// The simulated machine with its keyboard replaced by the POSIX decoder.
struct terminal_machine : sim_machine {
    key_decoder keys;
    long now = 1000;

    void typed(const std::string& s) {
        keys.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), now);
        now += key_decoder::ESC_PAUSE_MS;
        keys.tick(now);
    }
    int con_read_nowait() override {
        int b = keys.take_byte();
        return b < 0 ? 0 : b;
    }
    uint8_t con_read_wait() override {
        int b = keys.take_byte();
        if (b >= 0) return static_cast<uint8_t>(b);
        key_starved = true;
        return 0x1B;
    }
    bool con_status() override { return !keys.empty(); }
    bool kb_sense() override { return !keys.empty(); }
    uint8_t kb_shift_state() override { return keys.empty() ? 0 : keys.front().shift; }
    uint8_t kb_take_scan() override { return keys.take_scan(); }
    int kb_key_text(uint8_t* buf, int size) override { return keys.key_text(buf, size); }
    int kb_take_sequence(uint8_t* buf, int size) override { return keys.take_sequence(buf, size); }
    int con_take_rest(uint8_t* buf, int size) override { return keys.take_rest(buf, size); }
    void fkey_read(uint8_t table[FKEY_TABLE_SIZE]) override { keys.fkey_read(table); }
    void fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) override { keys.fkey_write(table); }
};

std::string shipped_key_file() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../examples/ZUMOKA.KEY";
}

struct TerminalKeys : ::testing::Test {
    terminal_machine term;
    sim_machine* sim = nullptr;

    void SetUp() override {
        sim = &fresh_program();
        mach = &term;
        session_machine_setup(ctx());
        set_text_field(settings.paths.keyfile, DATA_PATH_MAX, shipped_key_file().c_str());
    }
    void TearDown() override {
        softkeys_restore(ctx().keys);
        mach = sim;
    }
    // Installs the program's function-key strings and loads entry.
    void connect(const char* entry) {
        softkeys_install(ctx().keys, entry);
        ASSERT_EQ(term.out, "") << "the entry loads without a message";
        ASSERT_EQ(term.err, "");
    }
    // The bytes read_key yields for what the terminal sent.
    std::string host_bytes(const std::string& typed) {
        term.typed(typed);
        std::string got;
        for (int i = 0; i < 32 && !term.keys.empty(); ++i) {
            uint16_t code = 0;
            if (ctx().keys.read_key(ctx().keys, &code) > 0) got += static_cast<char>(code);
            for (int k = 0; k < 16 && ctx().keys.key_queue.pos < ctx().keys.key_queue.len; ++k) {
                ctx().keys.read_key(ctx().keys, &code);
                got += static_cast<char>(code);
            }
        }
        EXPECT_TRUE(term.keys.empty()) << hex(typed);
        EXPECT_FALSE(term.key_starved) << hex(typed);
        return got;
    }
};

struct row {
    const char* typed;
    const char* host;
};

}  // namespace

TEST_F(TerminalKeys, DefaultEntry) {
    connect("default");
    const row rows[] = {
        {"a", "a"},
        {"\x7f", "\x7f"},                      // Backspace erases as a Unix host wants
        {"\x08", "\x08"},                      // CTRL+H stays itself
        {"\t", "\t"},
        {"\x1b[Z", "\x1b[Z"},                  // Shift+Tab
        {"\x1b" "b", "\x1b" "b"},              // Alt+b, or ESC then b at once
        {"\x1b" "B", "\x1b" "B"},
        {"\x1b:", "\x1b:"},                    // vi: ESC then : typed fast
        {"\x1bj", "\x1bj"},
        {"\x1b" "1", "\x1b" "1"},              // a key with no GRPH row at all
        {"\x1b!", "\x1b!"},
        {"\x1b\x7f", "\x1b\x7f"},              // Alt+Backspace
        {"\x1b\x01", "\x1b\x01"},              // Alt+Ctrl+A (C+GRPH)
        {"\x1b", "\x1b"},
        {"\x1b\x1b", "\x1b\x1b"},
        {"\x1b[B", "\x1b[B"},                  // cursor keys as the terminal sent them:
        {"\x1bOB", "\x1bOB"},                  // application cursor mode
        {"\x1bOH", "\x1bOH"},
        {"\x1b[1;5C", "\x1b[1;5C"},
        {"\x1b[1;3A", "\x1b[1;3A"},            // Alt+Up
        {"\x1b[3~", "\x1b[3~"},                // Delete, not the PC-98 DEL's 7Fh
        {"\x1b[3;2~", "\x1b[3;2~"},
        {"\x1b[5~", "\x1b[5~"},
        {"\x1b[1;2H", "\x1b[1;2H"},            // SHIFT+HOME is CLR
        {"\x1bOP", "\x1bOP"},
        {"\x1b[[A", "\x1b[[A"},                // Linux console F1
        {"\x1b[24;8~", "\x1b[24;8~"},
        {"\x1b[200~x", "\x1b[200~x"},          // no key: as typed
        {"\x1b[23~", "\x1b[23~"},              // F11 and F12 have no string of ours
        {"\x1b[24;2~", "\x1b[24;2~"},
    };
    for (const row& r : rows) EXPECT_EQ(hex(host_bytes(r.typed)), hex(r.host)) << hex(r.typed);
    EXPECT_EQ(hex(host_bytes(std::string("\0", 1))), "FF 02");   // the menu function
}

TEST_F(TerminalKeys, CtrlHEntrySendsBackspaceAs08h) {
    connect("ctrl-h");
    EXPECT_EQ(hex(host_bytes("\x7f")), "08");
    EXPECT_EQ(hex(host_bytes("\x1b[Z")), hex("\x1b[Z"));     // the rest of default
    EXPECT_EQ(hex(host_bytes("\x1b[3~")), hex("\x1b[3~"));
}

TEST_F(TerminalKeys, GrphBindingsTakeTheirKeysOnly) {
    connect("emacs");
    EXPECT_EQ(hex(host_bytes("\x1b" "b")), hex("\x1b" "b"));
    // A binding of the user's own takes ESC+key; keys it leaves alone
    // still reach the host as ESC and the key.
    store_key_definition(ctx().keys, "B", "back", COL_GRPH);
    store_key_definition(ctx().keys, "F1", "\\0", COL_NORMAL);
    EXPECT_EQ(host_bytes("\x1b" "b"), "back");
    EXPECT_EQ(host_bytes("\x1b:"), "\x1b:");
    EXPECT_EQ(host_bytes("\x1bOP"), "\x1bOP");     // an emptied slot: the terminal's own
}

TEST_F(TerminalKeys, WithoutAKeyFileOnlyTheReaderDecides) {
    set_text_field(settings.paths.keyfile, DATA_PATH_MAX, "/nonexistent/ZUMOKA.KEY");
    connect("default");
    EXPECT_EQ(hex(host_bytes("\x7f")), "08");                // the PC-98 BS key
    EXPECT_EQ(hex(host_bytes("\x1b[3~")), "7F");             // the PC-98 DEL key
    EXPECT_EQ(hex(host_bytes("\x1b" "b")), hex("\x1b" "b"));
    EXPECT_EQ(hex(host_bytes("\x1bOB")), hex("\x1bOB"));
}

TEST_F(TerminalKeys, BeforeTheProgramsStringsEachKeySendsItsSequence) {
    // Not connected: the named keys' console bytes are the terminal's own
    // sequence, which reaches the host whole, whatever the column (CTRL
    // with GRPH has nothing bound).
    EXPECT_EQ(hex(host_bytes("\x1b[24;8~")), hex("\x1b[24;8~"));
    EXPECT_EQ(hex(host_bytes("\x1b[1;3A")), hex("\x1b[1;3A"));
    EXPECT_EQ(hex(host_bytes("\x1b[B")), hex("\x1b[B"));
}

// Sequences that are no key of the PC-98's in these columns pass the key
// tables by: bindings of ESC, of their inner bytes or of F11's GRPH row
// (VF1) change none of them. The same bytes typed as keys still go through
// their bindings.
TEST_F(TerminalKeys, SequencesOfNoKeyArriveAsTheTerminalSentThem) {
    connect("default");
    store_key_definition(ctx().keys, "ESC", "'mnu", COL_NORMAL);
    store_key_definition(ctx().keys, " [", "<", COL_NORMAL);
    store_key_definition(ctx().keys, "~", "tilde", COL_SHIFT);
    store_key_definition(ctx().keys, "2", "two", COL_NORMAL);
    store_key_definition(ctx().keys, "3", "three", COL_NORMAL);
    store_key_definition(ctx().keys, "VF1", "vf1", COL_GRPH);
    ASSERT_EQ(term.err, "");
    const row rows[] = {
        {"\x1b[23~", "\x1b[23~"},                // F11
        {"\x1b[24~", "\x1b[24~"},                // F12
        {"\x1b[23;2~", "\x1b[23;2~"},            // SHIFT+F11
        {"\x1b[23;5~", "\x1b[23;5~"},            // CTRL+F11
        {"\x1b[200~", "\x1b[200~"},              // bracketed paste markers
        {"\x1b[201~", "\x1b[201~"},
        {"\x1b[99~", "\x1b[99~"},                // unknown CSI and SS3
        {"\x1b[?1;2c", "\x1b[?1;2c"},
        {"\x1bOM", "\x1bOM"},
        {"\x1b[[Z", "\x1b[[Z"},
        {"\x1b[1;", "\x1b[1;"},                  // broken off
        {"\x1b[23;3~", "vf1"},                   // GRPH+F11 is VF1
        {"[2~3", "<twotildethree"},             // the same bytes typed one by one
    };
    for (const row& r : rows) EXPECT_EQ(hex(host_bytes(r.typed)), hex(r.host)) << hex(r.typed);
    EXPECT_EQ(hex(host_bytes("\x1b")), "FF 02");              // ESC itself opens the menu
    EXPECT_EQ(hex(host_bytes("\x1b[200~hi\x1b[201~")), hex("\x1b[200~hi\x1b[201~"));
}

// The readers that want one key take a whole keystroke: a terminal key
// that sends several bytes is one key with no single code, and nothing of
// it is left to be typed into the session afterwards.
TEST_F(TerminalKeys, OneKeyReadersTakeEachTerminalKeyWhole) {
    connect("default");
    store_key_definition(ctx().keys, "F2", "ls\\015", COL_NORMAL);
    struct one_key_row {
        std::string typed;
        uint16_t code;
    };
    const one_key_row rows[] = {
        {"\x1b", 0x1B},                 // ESC
        {"q", 'q'},
        {"\x1b[A", KEY_STRING},         // Up
        {"\x1bOP", KEY_STRING},         // F1
        {"\x1bOQ", KEY_STRING},         // F2, bound to a string
        {"\x1b[5~", KEY_STRING},        // Page Up
        {"\x1b[23~", KEY_STRING},       // F11
        {"\x1b[200~", KEY_STRING},      // a paste marker
        {"\x1bx", KEY_STRING},          // Alt+x
        {"\x82\xa0", KEY_STRING},       // a double-byte character
        {std::string("\0", 1), KEY_MENU},
    };
    for (const one_key_row& r : rows) {
        term.typed(r.typed);
        uint16_t code = 0;
        EXPECT_EQ(poll_one_key(ctx().keys, &code), 1) << hex(r.typed);
        EXPECT_EQ(code, r.code) << hex(r.typed);
        EXPECT_TRUE(term.keys.empty()) << hex(r.typed);
        EXPECT_EQ(poll_key(ctx().keys, &code), 0) << "nothing of " << hex(r.typed) << " is left";
    }
    // Only ESC is ESC to the ESC test, Up and Alt+ESC included.
    const char* not_esc[] = {"\x1b[A", "\x1bOA", "\x1b[1;5A", "\x1b[23~", "\x1bx", "x"};
    for (const char* typed : not_esc) {
        term.typed(typed);
        for (int i = 0; i < 4 && !term.keys.empty(); ++i) EXPECT_EQ(esc_pressed(ctx().keys), 0) << hex(typed);
        EXPECT_TRUE(term.keys.empty()) << hex(typed);
    }
    term.typed("\x1b");
    EXPECT_EQ(esc_pressed(ctx().keys), 1);
}

// Other kinds read the terminal's bytes plainly: the session gets each
// byte of a key as typed, and the one-key readers still take the key whole.
TEST_F(TerminalKeys, ThePlainReaderTakesATerminalKeyWholeToo) {
    term.keys.configure(MK_IBMPC, false);
    ctx().keys.read_key = read_key_dos;
    EXPECT_EQ(hex(host_bytes("\x1b[A\x1bx\x1b")), hex("\x1b[A\x1bx\x1b"));
    const char* not_esc[] = {"\x1b[A", "\x1bOP", "\x1b[5~", "\x1bx", "\x1b[23~", "x"};
    for (const char* typed : not_esc) {
        term.typed(typed);
        EXPECT_EQ(esc_pressed(ctx().keys), 0) << hex(typed);
        EXPECT_TRUE(term.keys.empty()) << hex(typed);
    }
    term.typed("\x1b");
    EXPECT_EQ(esc_pressed(ctx().keys), 1);
    // A key the session began: the rest is one key too, and not ESC.
    term.typed("\x1b[A");
    uint16_t code = 0;
    ASSERT_EQ(poll_key(ctx().keys, &code), 1);
    ASSERT_EQ(code, 0x1B);
    EXPECT_EQ(esc_pressed(ctx().keys), 0);
    EXPECT_TRUE(term.keys.empty());
}

// The rest of a definition begun by the session (one whose menu function
// opened the menu) is read a code at a time, as the definition has it.
TEST_F(TerminalKeys, TheRestOfAKeystrokeBegunComesCodeByCode) {
    connect("default");
    store_key_definition(ctx().keys, "F3", "'mnu()2", COL_NORMAL);
    term.typed("\x1bOR");
    uint16_t code = 0;
    ASSERT_EQ(poll_key(ctx().keys, &code), 1);
    ASSERT_EQ(code, KEY_MENU);
    ASSERT_EQ(poll_one_key(ctx().keys, &code), 1);
    EXPECT_EQ(code, '2');
}
