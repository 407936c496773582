// The settings file: entry selection, the body grammar, verb and option
// words, and files that are not what they should be.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include "config/config.h"
#include "settings/settings.h"
#include "test_settings_file_fixture.h"
#include "test_support.h"

namespace {

// Base of the tests below. gtest builds a new object for each test, so dir is a new folder every
// time and SetUp() starts from reset settings. Tests that loop over rows call fresh_program()
// again for each row, and take its result into m when they look at the output. file() writes its
// path into settings, so it is called after that reset.
struct SettingsFile : ::testing::Test {
    sim_machine* m = nullptr;
    temp_dir dir;
    void SetUp() override { m = &fresh_program(); }
    // Makes text the settings file.
    void file(const std::string& text) { set_path(settings.paths.def, dir.write("ZUMOKA.DEF", text)); }
};

// Both entries set port, so the port tells which was applied last: 2323 means default alone, 8023
// means work came after it. Only work sets host. The comment line and the blank line must pass
// without effect.
const char* const two_entries =
    "; sample\n"
    "[default]\n"
    "port 2323\n"
    "\n"
    "[work]\n"
    "host work.example.com\n"
    "port 8023\n";

// The argument has to be the start of the entry name, or all of it, in either case: "wo" selects
// [work]. The reverse does not hold, so "workstation" selects nothing even though it begins with
// "work".
TEST_F(SettingsFile, EntriesAreSelectedByNamePrefix) {
    struct row {
        const char* arg;
        int applied;
        const char* host;
        const char* port;
    };
    const row rows[] = {
        {"work", 1, "work.example.com", "8023"},
        {"wo", 1, "work.example.com", "8023"},
        {"WORK", 1, "work.example.com", "8023"},
        {"workstation", 0, "", "2323"},
        {"work.example.com", 0, "", "2323"},
        {"10.0.0.1", 0, "", "2323"},
        {"other", 0, "", "2323"},
    };
    // The default entry goes in first in each row. A row that selects nothing therefore shows 2323
    // and an empty host, not the built-in port 23.
    for (const row& r : rows) {
        fresh_program();
        file(two_entries);
        EXPECT_EQ(apply_entries("default"), 1);
        // The result is the number of entries applied, so 0 means that no header matched.
        EXPECT_EQ(apply_entries(r.arg), r.applied) << r.arg;
        EXPECT_STREQ(settings.host, r.host) << r.arg;
        EXPECT_EQ(settings.port, r.port) << r.arg;
    }
}

// [work] stands before [default] in the file and still wins. The order comes from two passes over
// the file, default first and then the argument, and not from the order of the entries. With a
// null argument only the first pass has an effect.
TEST_F(SettingsFile, ApplySettingsFileTakesDefaultThenTheHostArgument) {
    file("[work]\nport 1\n[default]\nport 2\nkey fromdefault\n");
    apply_settings_file("work");
    EXPECT_EQ(settings.port, "1");     // applied after default
    EXPECT_STREQ(settings.key_entry, "fromdefault");
    fresh_program();
    file("[work]\nport 1\n[default]\nport 2\n");
    apply_settings_file(nullptr);
    EXPECT_EQ(settings.port, "2");
}

// The reader goes forward only. With "ab" all three names match, but reading the body of [ab] uses
// up the line "[abc]" as its end, so "term second" is passed over and the search goes on to [abd].
// That makes 2 entries, not 3.
TEST_F(SettingsFile, TheHeaderThatEndsABodyIsNotLookedAtAgain) {
    file("[ab]\nkey first\n[abc]\nterm second\n\n[abd]\nhost third\n");
    EXPECT_EQ(apply_entries("ab"), 2);   // ab and abd; abc ended the body of ab
    EXPECT_STREQ(settings.key_entry, "first");
    EXPECT_EQ(settings.term_len, 0);
    EXPECT_STREQ(settings.host, "third");
    fresh_program();
    file("[ab]\nkey first\n[abc]\nterm second\n");
    // Here "ab" is shorter than the argument, so [ab] does not match and its body is not read as
    // one. The search then meets [abc] as an ordinary header and applies it.
    EXPECT_EQ(apply_entries("abc"), 1);
    EXPECT_STREQ(settings.term_type, "second");
    EXPECT_STREQ(settings.key_entry, "default");
}

// A name starts after any blanks inside the bracket and stops at a blank or at punctuation such as
// a dot, colon or comma. So [work.example] is named "work", and the argument "work." is already
// too long for it. The closing bracket may be missing, but text before the opening one makes the
// line no header. An empty name matches nothing, not even an empty argument. Bytes A0h and C0h are
// 20h apart, like the two cases of a letter, and must still differ.
TEST_F(SettingsFile, HeaderNames) {
    struct row {
        const char* header;
        const char* arg;
        int applied;
    };
    const row rows[] = {
        {"[work]", "work", 1},        {"  \t[work]", "work", 1},  {"[ work ]", "work", 1},
        {"[work.example]", "work", 1}, {"[work.example]", "work.", 0},
        {"[wo:rk]", "work", 0},        {"[wo:rk]", "wo", 1},       {"[work,b/c]", "work", 1},
        {"[]", "", 0},                 {"[", "", 0},               {"[ ]", "", 0},
        {"[work", "work", 1},          {"x [work]", "work", 0},    {"[W\x82\xA0]", "w\x82\xA0", 1},
        {"[\x82\xA0]", "\x82\xC0", 0},
    };
    for (const row& r : rows) {
        fresh_program();
        file(std::string(r.header) + "\nport 99\n");
        EXPECT_EQ(apply_entries(r.arg), r.applied) << r.header << " / " << r.arg;
        // A fresh program has port 23, so 99 shows that the body was applied and 23 that it was
        // left alone.
        EXPECT_EQ(settings.port, r.applied ? "99" : "23") << r.header;
    }
}

// Each row is the only line of an entry, with a check that runs after the entry was applied.
TEST_F(SettingsFile, BodyLines) {
    struct row {
        const char* body;
        std::function<bool()> holds;
    };
    // Most keywords must match whole: "keys", "ports", "logs" and "newlines" are passed over
    // without a message. The verbose and options lines need only their first letters, "verb" and
    // "opt", so "verbosity" and "OPTx" count while "ver" and "op" do not. Values end at a blank,
    // and long ones are cut: key to 30 characters, term to 35. myport keeps the low 16 bits of its
    // number: 99999 - 65536 = 34463, and -5 gives 65531. A value without digits gives 0.
    const std::vector<row> rows = {
        {"key vt", [] { return std::string(settings.key_entry) == "vt"; }},
        {"KEY vt extra words", [] { return std::string(settings.key_entry) == "vt"; }},
        {"key 1234567890123456789012345678901234",
         [] { return std::string(settings.key_entry) == "123456789012345678901234567890"; }},
        {"term vt100",
         [] { return std::string(settings.term_type) == "vt100" && settings.term_len == 5; }},
        {"term 1234567890123456789012345678901234567890",
         [] {
             // The value has 40 characters and 35 are kept. term_len has to give the length after
             // the cut, not the length in the file.
             return std::string(settings.term_type) == "12345678901234567890123456789012345" &&
                    settings.term_len == 35;
         }},
        {"port telnet", [] { return settings.port == "telnet"; }},
        {"host 10.1.2.3", [] { return std::string(settings.host) == "10.1.2.3"; }},
        {"myport 1024", [] { return settings.my_port == 1024; }},
        {"myport 99999", [] { return settings.my_port == 34463; }},
        {"myport -5", [] { return settings.my_port == 65531; }},
        {"myport abc", [] { return settings.my_port == 0; }},
        {"keys vt", [] { return std::string(settings.key_entry) == "default"; }},
        {"ports 99", [] { return settings.port == "23"; }},
        {"; port 99", [] { return settings.port == "23"; }},
        {";port 99", [] { return settings.port == "23"; }},
        {"# port 99", [] { return settings.port == "23"; }},
        {"\tport\t99\r", [] { return settings.port == "99"; }},
        {"verbose BYTE", [] { return settings.show_bytes == 1; }},
        {"VERB b h o a",
         [] {
             // One letter is enough for each word: b, h, o and a set these four flags in this
             // order.
             return settings.show_bytes && settings.show_hex && settings.show_telopt &&
                    settings.va_mode;
         }},
        {"verbosity HEXCHAR", [] { return settings.show_hex == 1; }},
        {"ver BYTE", [] { return settings.show_bytes == 0; }},
        {"options +NAWS", [] { return (settings.telopt_choice[TO_NAWS] & TELOPT_WANTED) != 0; }},
        {"op +NAWS", [] { return (settings.telopt_choice[TO_NAWS] & TELOPT_WANTED) == 0; }},
        {"OPTx +w", [] { return (settings.telopt_choice[TO_NAWS] & TELOPT_WANTED) != 0; }},
        {"term vt100", [] { return (settings.telopt_choice[TO_TTYPE] & TELOPT_WANTED) == 0; }},
        {"log logs/&H-%Y%m%d.log extra",
         [] { return settings.log_pattern == "logs/&H-%Y%m%d.log" && settings.log_pattern_local == 0; }},
        {"LOG \x83\x8D\x83\x4F", [] { return settings.log_pattern == "\x83\x8D\x83\x4F"; }},
        {"logs x.log", [] { return settings.log_pattern.empty(); }},
        {"newline cr", [] { return settings.newline == NEWLINE_CR; }},
        {"NEWLINE CRNUL", [] { return settings.newline == NEWLINE_CRNUL; }},
        {"newline Lf", [] { return settings.newline == NEWLINE_LF; }},
        {"newline crlf", [] { return settings.newline == NEWLINE_CRLF; }},
        {"newlines cr", [] { return settings.newline == NEWLINE_CRLF; }},
    };
    // Settings are reset for each row, so the checks for an ignored line can compare with the
    // start values, such as port 23 and key "default".
    for (const row& r : rows) {
        m = &fresh_program();
        file(std::string("[e]\n") + r.body + "\n");
        EXPECT_EQ(apply_entries("e"), 1) << r.body;
        EXPECT_TRUE(r.holds()) << r.body;
        EXPECT_EQ(m->out, "") << r.body;
    }
}

// The lines before the cut stay applied, which "key before" shows, and those after it up to the
// next header are skipped. "KEY \t" has only blanks behind the keyword and counts as having no
// value.
TEST_F(SettingsFile, AKeywordWithoutItsValueEndsTheEntry) {
    for (const char* kw : {"key", "term", "port", "myport", "host", "log", "newline", "KEY \t"}) {
        fresh_program();
        file(std::string("[e]\nkey before\n") + kw + "\nport 99\nverb BYTE\n[e2]\nport 7\n");
        // The argument "e" is also the start of "e2". The cut entry still counts as applied, so
        // the result is 2, and port 7 comes from the second one.
        EXPECT_EQ(apply_entries("e"), 2) << kw;   // e2 is looked at again after the cut
        EXPECT_STREQ(settings.key_entry, "before") << kw;
        EXPECT_EQ(settings.port, "7") << kw;
        EXPECT_EQ(settings.show_bytes, 0) << kw;
    }
}

// keepalive SECONDS and reconnect TRIES: a number within the bounds, else
// one line that names the value and the bounds, and nothing is set.
TEST_F(SettingsFile, CountLines) {
    // Rows on both sides of each upper bound, 86400 and 1000, fix the limits. Unlike myport, these
    // values do not wrap: the number of twenty digits is refused like any other that is too big.
    // Letters after the digits, as in "10s", spoil the value, but a second word, as in "20 40", is
    // ignored.
    const struct { const char* line; uint32_t keepalive; uint16_t reconnect; const char* out; } rows[] = {
        {"keepalive 30", 30, 0, ""},
        {"KEEPALIVE 1", 1, 0, ""},
        {"keepalive 86400", 86400, 0, ""},
        {"keepalive 86401", 0, 0, "bad keepalive: 86401 (1-86400)\n"},
        {"keepalive 0", 0, 0, "bad keepalive: 0 (1-86400)\n"},
        {"keepalive -5", 0, 0, "bad keepalive: -5 (1-86400)\n"},
        {"keepalive 10s", 0, 0, "bad keepalive: 10s (1-86400)\n"},
        {"keepalive 99999999999999999999", 0, 0, "bad keepalive: 99999999999999999999 (1-86400)\n"},
        {"keepalive 20 40", 20, 0, ""},
        {"reconnect 5", 0, 5, ""},
        {"Reconnect 1000", 0, 1000, ""},
        {"reconnect 1001", 0, 0, "bad reconnect: 1001 (1-1000)\n"},
        {"reconnect x", 0, 0, "bad reconnect: x (1-1000)\n"},
        // Only the whole keyword counts.
        {"keep 5", 0, 0, ""},
        {"reconnects 5", 0, 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        m = &fresh_program();
        file(std::string("[e]\n") + r.line + "\nport 99\n");
        // The entry counts as applied even when its line was refused.
        EXPECT_EQ(apply_entries("e"), 1);
        EXPECT_EQ(settings.keepalive_s, r.keepalive);
        EXPECT_EQ(settings.reconnect_tries, r.reconnect);
        EXPECT_EQ(m->out, r.out);
        // A bad value ends nothing: the next line still applies.
        EXPECT_EQ(settings.port, "99");
    }
    // Without its value the line ends the entry, as the other valued lines do.
    for (const char* kw : {"keepalive", "reconnect"}) {
        m = &fresh_program();
        file(std::string("[e]\n") + kw + "\nport 99\n");
        apply_entries("e");
        // Port 23 is the start value, so the line after the bare keyword was not applied.
        EXPECT_EQ(settings.port, "23") << kw;
        EXPECT_EQ(m->out, "") << kw;
    }
}

// Only "W" is reported. "no", "." and ";" pass without a message, and a semicolon inside the line
// starts no comment, since hexchar behind it still takes effect.
TEST_F(SettingsFile, VerbWords) {
    file("[e]\nverb BYTE TELOPT\nverb W no . ; hexchar\n");
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(settings.show_bytes, 1);
    EXPECT_EQ(settings.show_telopt, 1);
    EXPECT_EQ(settings.show_hex, 1);   // the words after an unknown one still count
    EXPECT_EQ(settings.va_mode, 0);
    EXPECT_EQ(m->out, "unknown verbose option: W\n");
}

// For a telnet option "+" adds the wanted bit and "-" the forbidden bit, while the bare name is
// accepted and adds nothing. For a flag the prefix has no meaning: "-LOCALECHO" turns local echo
// on just as "+l" does. KB_ANA and its short form are accepted and change nothing that is checked
// here.
TEST_F(SettingsFile, OptionWords) {
    struct row {
        const char* word;
        int telopt;        // -1: a flag
        uint8_t bits;      // added to the choice of option telopt
        // A pointer to the member that the word must set to 1. Null means that the row checks no
        // flag.
        uint8_t settings_record::*flag;
    };
    const row rows[] = {
        {"+NAWS", TO_NAWS, TELOPT_WANTED, nullptr},      {"-naws", TO_NAWS, TELOPT_FORBIDDEN, nullptr},
        {"NAWS", TO_NAWS, 0, nullptr},               {"+W", TO_NAWS, TELOPT_WANTED, nullptr},
        {"+TERMTYPE", TO_TTYPE, TELOPT_WANTED, nullptr}, {"-T", TO_TTYPE, TELOPT_FORBIDDEN, nullptr},
        {"+TERMSPEED", TO_TSPEED, TELOPT_WANTED, nullptr}, {"-s", TO_TSPEED, TELOPT_FORBIDDEN, nullptr},
        {"+BINARY", TO_BINARY, TELOPT_WANTED, nullptr},  {"-8", TO_BINARY, TELOPT_FORBIDDEN, nullptr},
        {"+echo", TO_ECHO, TELOPT_WANTED, nullptr},      {"-E", TO_ECHO, TELOPT_FORBIDDEN, nullptr},
        {"LOCALECHO", -1, 0, &settings_record::local_echo},
        {"-LOCALECHO", -1, 0, &settings_record::local_echo},
        {"+l", -1, 0, &settings_record::local_echo},
        {"KB_ANA", -1, 0, nullptr}, {"ka", -1, 0, nullptr},
    };
    for (const row& r : rows) {
        m = &fresh_program();
        // Cleared first, so that a 1 afterwards can only come from the word.
        settings.local_echo = 0;
        uint8_t before[256];
        std::memcpy(before, settings.telopt_choice, sizeof before);
        set_option(r.word);
        // All 256 options are compared with the copy taken before, so a word that also touched
        // another option would fail. With telopt at -1 no index matches and the whole table must
        // be unchanged.
        for (int i = 0; i < 256; ++i) {
            uint8_t want = before[i] | (i == r.telopt ? r.bits : 0);
            EXPECT_EQ(settings.telopt_choice[i], want) << r.word << " option " << i;
        }
        if (r.flag) {
            EXPECT_EQ(settings.*r.flag, 1) << r.word;
        }
        EXPECT_EQ(m->out, "") << r.word;
    }
}

// The code words, with any prefix, raise the code and never lower it: EUC
// over JIS over Shift_JIS in either order, and every named code over
// detection.
TEST_F(SettingsFile, CodeWords) {
    // The words of a row are applied in turn to the same settings. In {"RE", "RU", "RA"} the code
    // goes to EUC, rises to UTF-8 and stays there. Words for receiving leave the sending code at
    // CODE_NONE, and the reverse.
    struct row {
        std::vector<const char*> words;
        int16_t rx_code, tx_code;
    };
    const row rows[] = {
        {{"RX_JIS"}, CODE_JIS, CODE_NONE},
        {{"-rj"}, CODE_JIS, CODE_NONE},
        {{"RE"}, CODE_EUC, CODE_NONE},
        {{"RX_SJIS"}, CODE_SJIS, CODE_NONE},
        {{"RS", "RJ"}, CODE_JIS, CODE_NONE},
        {{"RJ", "RS"}, CODE_JIS, CODE_NONE},
        {{"RX_JIS", "RX_EUC"}, CODE_EUC, CODE_NONE},
        {{"RX_EUC", "RX_JIS"}, CODE_EUC, CODE_NONE},
        {{"RX_EUC", "RX_SJIS"}, CODE_EUC, CODE_NONE},
        {{"RX_AUTO"}, CODE_AUTO, CODE_NONE},
        // A named code wins over detection, in either order.
        {{"RA", "RX_SJIS"}, CODE_SJIS, CODE_NONE},
        {{"RS", "RA"}, CODE_SJIS, CODE_NONE},
        {{"RA", "RJ"}, CODE_JIS, CODE_NONE},
        {{"RE", "RA"}, CODE_EUC, CODE_NONE},
        {{"TX_JIS"}, CODE_NONE, CODE_JIS},
        {{"+XE", "XJ"}, CODE_NONE, CODE_EUC},
        {{"XJ", "XS"}, CODE_NONE, CODE_JIS},
        {{"XS", "XJ"}, CODE_NONE, CODE_JIS},
        {{"TX_SJIS"}, CODE_NONE, CODE_SJIS},
        // UTF-8 over every other code, in either order.
        {{"RX_UTF8"}, CODE_UTF8, CODE_NONE},
        {{"ru", "RE"}, CODE_UTF8, CODE_NONE},
        {{"RE", "RU", "RA"}, CODE_UTF8, CODE_NONE},
        {{"RU", "RS"}, CODE_UTF8, CODE_NONE},
        {{"TX_UTF8"}, CODE_NONE, CODE_UTF8},
        {{"XU", "XE"}, CODE_NONE, CODE_UTF8},
        {{"XJ", "+XU"}, CODE_NONE, CODE_UTF8},
    };
    for (const row& r : rows) {
        m = &fresh_program();
        // The start must be the lowest value: as words never lower a code, a higher one would hide
        // what a row does.
        settings.rx_code = settings.tx_code = CODE_NONE;
        for (const char* w : r.words) set_option(w);
        EXPECT_EQ(settings.rx_code, r.rx_code) << testing::PrintToString(r.words);
        EXPECT_EQ(settings.tx_code, r.tx_code) << testing::PrintToString(r.words);
        EXPECT_EQ(m->out, "");
    }
}

// Each word has a full and a two-letter form and sets one flag. The 0 in each row checks that the
// other flag was left alone.
TEST_F(SettingsFile, LocalCodeWords) {
    struct row {
        const char* word;
        uint8_t capture_local, send_local;
    };
    const row rows[] = {
        {"CAPTURE_LOCAL", 1, 0}, {"cl", 1, 0}, {"SEND_LOCAL", 0, 1}, {"sl", 0, 1},
    };
    for (const row& r : rows) {
        m = &fresh_program();
        set_option(r.word);
        EXPECT_EQ(settings.capture_local, r.capture_local) << r.word;
        EXPECT_EQ(settings.send_local, r.send_local) << r.word;
        EXPECT_EQ(m->out, "");
    }
}

// "TIME" is only the start of TIMESTAMP and is refused: option words must be given in full or in
// their short form, unlike entry names. The prefix in "-TS" does not turn the flag off.
TEST_F(SettingsFile, RunWords) {
    struct row {
        const char* word;
        uint8_t timestamp, fail_status;
    };
    const row rows[] = {
        {"TIMESTAMP", 1, 0}, {"ts", 1, 0}, {"-TS", 1, 0}, {"FAIL_STATUS", 0, 1}, {"fs", 0, 1}, {"TIME", 0, 0},
    };
    for (const row& r : rows) {
        m = &fresh_program();
        set_option(r.word);
        EXPECT_EQ(settings.timestamp, r.timestamp) << r.word;
        EXPECT_EQ(settings.fail_status, r.fail_status) << r.word;
        // A row that sets neither flag is the unknown word, and must give the message.
        EXPECT_EQ(m->out, r.timestamp || r.fail_status ? "" : " unknown option\n") << r.word;
    }
}

// A value no row names is told with the word, and the newline stays as
// it was; the rest of the entry still applies.
TEST_F(SettingsFile, AnUnknownNewlineIsReported) {
    // The first newline line moves the setting away from its start value, CRLF. Finding CR at the
    // end therefore shows that the bad value neither changed it nor put the start value back.
    file("[e]\nnewline cr\nnewline crcr\nport 99\n");
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(m->out, "unknown newline: crcr\n");
    EXPECT_EQ(settings.newline, NEWLINE_CR);
    EXPECT_EQ(settings.port, "99");
}

// The second entry is applied on top of the first, with no reset between them. Bits are only
// added, so +NAWS followed by -NAWS leaves both the wanted and the forbidden bit set. NONE and
// "+no" are accepted without a message and leave the code as it was.
TEST_F(SettingsFile, OptionWordsNeverClearAnything) {
    file("[e]\nopt +NAWS -ECHO LOCALECHO\n[f]\nopt -NAWS NONE +no\n");
    // Start values that would show a change: echo off for LOCALECHO to turn on, and a code that
    // NONE could have cleared.
    settings.local_echo = 0;
    settings.rx_code = CODE_JIS;
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(settings.telopt_choice[TO_NAWS] & (TELOPT_WANTED | TELOPT_FORBIDDEN), TELOPT_WANTED);
    EXPECT_EQ(settings.telopt_choice[TO_ECHO] & TELOPT_FORBIDDEN, TELOPT_FORBIDDEN);
    EXPECT_EQ(settings.local_echo, 1);
    EXPECT_EQ(apply_entries("f"), 1);
    EXPECT_EQ(settings.telopt_choice[TO_NAWS] & (TELOPT_WANTED | TELOPT_FORBIDDEN), TELOPT_WANTED | TELOPT_FORBIDDEN);
    EXPECT_EQ(settings.rx_code, CODE_JIS);
    EXPECT_EQ(m->out, "");
}

// Four words fail, one message each: NAWSX, a prefix with no name, a name behind two prefixes, and
// the semicolon, which a verb line would let pass. The last word still counts.
TEST_F(SettingsFile, UnknownOptionWordsAreReportedWithoutTheWord) {
    file("[e]\noptions NAWSX + --NAWS ; +ECHO\n");
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(m->out, std::string(" unknown option\n") + " unknown option\n" + " unknown option\n" +
                          " unknown option\n");
    EXPECT_NE(settings.telopt_choice[TO_ECHO] & TELOPT_WANTED, 0);
}

// For each of these files both calls must leave the port at 23 and print nothing. The user gets no
// message about a file that can't be used.
TEST_F(SettingsFile, FilesThatAreNotWhatTheyShouldBeApplyNothingSilently) {
    struct row {
        const char* what;
        std::function<void()> make;
    };
    // The makers are called only after the reset in the loop, because they write the path into
    // settings. The binary text is given with its length, 16 bytes, since a string built from the
    // bare literal would end at the NUL.
    const std::vector<row> rows = {
        {"missing", [&] { set_path(settings.paths.def, dir.at("nothing-here")); }},
        {"empty", [&] { file(""); }},
        {"directory", [&] { set_path(settings.paths.def, dir.mkdir("adir")); }},
        // A NUL byte ends the text of its line: the header behind it is not seen.
        {"binary", [&] { file(std::string("\xFF\x80\x1b\n\0[e]\nport 5\n", 16)); }},
    };
    for (const row& r : rows) {
        m = &fresh_program();
        // The path has to be set after fresh_program() and before the first read.
        r.make();
        EXPECT_EQ(apply_entries("e"), 0) << r.what;
        apply_settings_file("e");
        EXPECT_EQ(settings.port, "23") << r.what;
        EXPECT_EQ(m->out, "") << r.what;
    }
}

TEST_F(SettingsFile, LongLinesAreReadInPiecesOf254Characters) {
    // The first piece holds the port word and 249 characters of its value;
    // the piece after the next starts with "[x]" and so is a header.
    std::string text = "[e]\nport " + std::string(10000 - 5, '9') + "\n";
    // The letters fill exactly two pieces, 2 * 254 = 508 characters, so "[x]" comes at the start
    // of the third. One letter more or less would put it inside a piece, where it is no header.
    text += "[f]\n" + std::string(2 * 254, 'a') + "[x]\nkey fromx\n";
    file(text);
    EXPECT_EQ(apply_entries("e"), 1);
    // The remaining 10000 - 254 = 9746 characters come as lines of their own. They hold only
    // nines, which is no keyword, so they neither lengthen the value nor end the entry.
    EXPECT_EQ(settings.port, std::string(249, '9'));
    EXPECT_EQ(apply_entries("x"), 1);
    EXPECT_STREQ(settings.key_entry, "fromx");
    EXPECT_EQ(m->out, "");
}

// Bytes above 7Fh must neither match a known word nor stop the line. The verb message shows them
// unchanged, while the option message leaves the word out.
TEST_F(SettingsFile, BinaryBytesInWordsCompareExactly) {
    file("[e]\nverb \x82\xA0 byte\nopt \xFF\n");
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(settings.show_bytes, 1);
    EXPECT_EQ(m->out, "unknown verbose option: \x82\xA0\n unknown option\n");
}

// ESC, 07h and 7Fh each become "?", so a word from the file can't send a control sequence to the
// screen. Bytes above 7Fh stay, because they may be Shift_JIS text.
TEST_F(SettingsFile, AnUnknownVerbWordIsShownWithoutItsControlBytes) {
    file("[e]\nverb \x1b]0;x\x07\x7f\x82\xA0 B\n");
    EXPECT_EQ(apply_entries("e"), 1);
    EXPECT_EQ(settings.show_bytes, 1);
    EXPECT_EQ(m->out, "unknown verbose option: ?]0;x??\x82\xA0\n");
}

}  // namespace

namespace {

// Finds the sample from the path of this source, two folders up. This needs a path with a folder
// in it, and if that path is relative, a working folder from which it still leads to the source.
std::string example(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../examples/" + name;
}

// The three sample entries are applied one after the other without a reset, so each adds to what
// the ones before it set. The output is looked at once at the end, and being empty shows that no
// line of them was reported.
TEST(SampleSettingsFile, DefaultChangesNothingAndTheEntriesApplyCleanly) {
    sim_machine& m = fresh_program();
    temp_dir dir;
    // The sample's own path may be longer than a data path: use a copy.
    std::ifstream in(example("ZUMOKA.DEF"), std::ios::binary);
    // Stops the test here if the sample can't be opened, since everything below would then check
    // an empty file.
    ASSERT_TRUE(in.good());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    set_path(settings.paths.def, dir.write("ZUMOKA.DEF", text));

    uint8_t opt_before[256];
    std::memcpy(opt_before, settings.telopt_choice, sizeof opt_before);
    // Taken after the path was set, so the copy differs from the later state only by what the
    // entry does.
    settings_record before = settings;
    EXPECT_EQ(apply_entries("default"), 1);
    EXPECT_EQ(std::memcmp(settings.telopt_choice, opt_before, sizeof opt_before), 0);
    // Gathers the values to compare in one tuple. The character arrays are turned into strings, as
    // they would otherwise be compared by address and two equal records would differ.
    // telopt_choice is compared separately above. A new setting is compared only once it is added
    // here.
    auto writable = [](const settings_record& s) {
        return std::make_tuple(s.show_bytes, s.show_hex, s.show_telopt, s.va_mode, s.rx_code, s.tx_code,
                               s.local_echo,
                               s.my_port, std::string(s.key_entry), std::string(s.term_type),
                               s.term_len, s.port, std::string(s.host), s.log_pattern, s.timestamp,
                               s.newline, s.fail_status);
    };
    EXPECT_EQ(writable(settings), writable(before));

    EXPECT_EQ(apply_entries("sample-u"), 1);
    EXPECT_STREQ(settings.host, "unixhost");
    EXPECT_EQ(settings.port, "23");
    EXPECT_EQ(settings.my_port, 10023);
    EXPECT_STREQ(settings.term_type, "vt100");
    EXPECT_NE(settings.telopt_choice[TO_NAWS] & TELOPT_WANTED, 0);
    EXPECT_NE(settings.telopt_choice[TO_BINARY] & TELOPT_FORBIDDEN, 0);
    EXPECT_EQ(settings.rx_code, CODE_EUC);
    EXPECT_EQ(settings.show_bytes, 1);

    EXPECT_EQ(apply_entries("sample-bbs"), 1);
    EXPECT_STREQ(settings.host, "192.0.2.20");
    // The name replaces the "23" that the entry before it left. The port is kept as text, so a
    // service name fits as well as a number.
    EXPECT_EQ(settings.port, "telnet");
    EXPECT_EQ(settings.va_mode, 1);

    EXPECT_EQ(apply_entries("sample-r"), 1);
    EXPECT_EQ(settings.log_pattern, "router-&H-%Y%m%d.log");
    EXPECT_EQ(settings.timestamp, 1);
    EXPECT_EQ(settings.fail_status, 1);
    EXPECT_EQ(settings.newline, NEWLINE_CR);
    EXPECT_EQ(m.out, "");
}

}  // namespace
