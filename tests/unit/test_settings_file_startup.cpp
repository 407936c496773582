// The settings record through a whole start-up: built-in defaults, the
// settings file and the command line, each in its order of precedence.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "session/session.h"
#include "config/config.h"
#include "settings/settings.h"
#include "telnet/telnet.h"
#include "test_settings_file_fixture.h"
#include "test_support.h"

namespace {

struct Startup : ::testing::Test {
    temp_dir dir;
    env_guard env;
    std::string cwd;
    void SetUp() override {
        cwd = dir.mkdir("cwd");
        for (const char* v : {"ZUMOKAKEY", "TEEN", "XDG_CONFIG_HOME", "TERM"}) env.unset(v);
        env.set("HOME", dir.mkdir("home"));
        env.set("HOSTS", dir.write("HOSTS", "10.0.0.7 office\n"));
        env.set("SERVICES", dir.write("SERVICES", "telnet 23/tcp\n"));
    }
    // Runs the program with def as its settings file; the peer closes at once.
    sim_machine& run(const std::string& def, std::vector<const char*> args, uint8_t kind = 0x01) {
        sim_machine& m = fresh_program();
        settings = {};   // as the program starts: no kanji code chosen yet
        env.set("ZUMOKARC", dir.write("ZUMOKA.DEF", def));
        m.kind_byte = kind;
        m.script.peer_state = 6;
        std::vector<char*> argv{const_cast<char*>("zumoka")};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        cwd_guard in(cwd);
        std::jmp_buf jb;
        m.exit_jump = &jb;
        if (setjmp(jb) == 0) zumoka_main(ctx(), static_cast<int>(argv.size()), argv.data());
        m.exit_jump = nullptr;
        return m;
    }
    static std::string opened(const sim_machine& m) {
        auto it = std::find_if(m.calls.begin(), m.calls.end(),
                               [](const std::string& c) { return c.rfind("open ", 0) == 0; });
        return it == m.calls.end() ? "(no open)" : *it;
    }
};

TEST_F(Startup, NoOptionsAndAnEmptySettingsFileGiveTheDefaults) {
    sim_machine& m = run("", {"/N", "10.0.0.1"}, 0x08);
    EXPECT_EQ(opened(m), "open 10.0.0.1:23 local 0");
    EXPECT_EQ(settings.rx_code, CODE_SJIS);
    EXPECT_EQ(settings.tx_code, CODE_SJIS);
    EXPECT_EQ(settings.local_echo, 1);
    EXPECT_EQ(settings.line_mode, 0);
    EXPECT_EQ(settings.nego_mode, 2);
    EXPECT_STREQ(settings.key_entry, "default");
    EXPECT_EQ(settings.port, "23");
    EXPECT_EQ(settings.term_len, 0);
    EXPECT_STREQ(settings.term_type, "");
    EXPECT_EQ(settings.term_speed[0], 38400u);
    EXPECT_EQ(settings.term_speed[1], 38400u);
    EXPECT_EQ(settings.show_bytes | settings.show_hex | settings.show_telopt | settings.va_mode, 0);
    EXPECT_EQ(ctx().telnet.opt_state[TO_TTYPE] & OS_WANTED, 0);
}

// The run's modes come from the record as start-up left it.
TEST_F(Startup, TheRunTakesItsModesFromTheRecord) {
    const struct { std::vector<const char*> args; uint8_t echo, line, bytes, hex; } rows[] = {
        {{"/N", "10.0.0.1"}, 1, 0, 0, 0},
        {{"/VB", "/N", "10.0.0.1"}, 1, 0, 1, 0},
        {{"/VBH", "/VH", "/N", "10.0.0.1"}, 1, 0, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        run("", r.args);
        const session_modes& got = ctx().modes;
        EXPECT_EQ(got.local_echo, r.echo);
        EXPECT_EQ(got.line_mode, r.line);
        EXPECT_EQ(got.show_bytes, r.bytes);
        EXPECT_EQ(got.show_hex, r.hex);
    }
}

TEST_F(Startup, TerminalTypeFromTheEnvironmentUnlessChosen) {
    struct row {
        const char* term;   // null: TERM unset
        const char* def;
        std::vector<const char*> args;
        const char* type;
        bool offered;
    };
    const std::string long_term(40, 'x');
    const row rows[] = {
        {"xterm-256color", "", {"/N", "10.0.0.1"}, "xterm-256color", true},
        {long_term.c_str(), "", {"/N", "10.0.0.1"}, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", true},
        {nullptr, "", {"/N", "10.0.0.1"}, "", false},
        {"", "", {"/N", "10.0.0.1"}, "", false},
        {"dumb", "", {"/N", "10.0.0.1"}, "", false},
        // /T wins, and an empty /T sends none (offered, then refused).
        {"xterm", "", {"/N", "/Tvt220", "10.0.0.1"}, "vt220", true},
        {"xterm", "", {"/N", "/T", "10.0.0.1"}, "", true},
        // A settings "term" line wins and, as always, does not offer.
        {"xterm", "[default]\nterm vt100\n", {"/N", "10.0.0.1"}, "vt100", false},
        // Asked to offer without a type: the terminal's own is offered.
        {"xterm", "[default]\nopt +TERMTYPE\n", {"/N", "10.0.0.1"}, "xterm", true},
    };
    for (const row& r : rows) {
        if (r.term) env.set("TERM", r.term);
        else env.unset("TERM");
        run(r.def, r.args);
        EXPECT_STREQ(settings.term_type, r.type) << (r.term ? r.term : "(unset)");
        EXPECT_EQ(settings.term_len, std::string(r.type).size());
        EXPECT_EQ((settings.telopt_choice[TO_TTYPE] & TELOPT_WANTED) != 0, r.offered) << r.type;
    }
}

TEST_F(Startup, Ipv6AddressesAfterTheIpv4Path) {
    env.set("HOSTS", dir.write("HOSTS", "10.0.0.7 office\n2001:DB8:0:0::9 lab lab6\n"
                                         "::1 loop6\n"));
    struct row {
        const char* host;
        const char* open;
        const char* shown;
    };
    const row rows[] = {
        {"::1", "open ::1:23 local 0", "[Remote Host] loop6(::1):23(telnet)\n"},
        {"0:0::1", "open ::1:23 local 0", "[Remote Host] loop6(::1):23(telnet)\n"},
        {"LAB6", "open 2001:db8::9:23 local 0", "[Remote Host] lab(2001:db8::9):23(telnet)\n"},
        // The resolver's address carries the name, for its other addresses.
        {"far", "open 2001:db8::77:23 local 0 name far",
         "[Remote Host] 2001:db8::77(2001:db8::77):23(telnet)\n"},
        {"both", "open 10.9.9.9:23 local 0 name both", "[Remote Host] 10.9.9.9(10.9.9.9):23(telnet)\n"},
        {"office", "open 10.0.0.7:23 local 0", "[Remote Host] office(10.0.0.7):23(telnet)\n"},
    };
    for (const row& r : rows) {
        sim_machine& m = fresh_program();
        m.names = {{"both", 0x0909090A}};
        m.names_v6 = {{"far", "2001:db8::77"}, {"both", "2001:db8::8"}};
        settings = {};
        env.set("ZUMOKARC", dir.write("ZUMOKA.DEF", ""));
        m.script.peer_state = 6;
        std::vector<char*> argv{const_cast<char*>("zumoka"), const_cast<char*>("/N"),
                                const_cast<char*>("/M1"), const_cast<char*>(r.host)};
        cwd_guard in(cwd);
        zumoka_main(ctx(), static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(opened(m), r.open) << r.host;
        EXPECT_NE(m.out.find(r.shown), std::string::npos) << m.out;
    }
}

TEST_F(Startup, ArgumentsTypedInTheLocalesCodeMatchShiftJisEntries) {
    // 会社 in UTF-8 as typed, and in Shift_JIS as the settings file has it.
    const std::string typed = "\xE4\xBC\x9A\xE7\xA4\xBE";
    const std::string sjis = "\x89\xEF\x8E\xD0";
    sim_machine& m = fresh_program();
    m.local_texts = {{typed, sjis}, {"/K" + typed, "/K" + sjis}};
    settings = {};
    env.set("ZUMOKARC", dir.write("ZUMOKA.DEF", "[" + sjis + "]\nhost 10.0.0.3\nport 2323\n"));
    m.script.peer_state = 6;
    std::string key_arg = "/K" + typed;
    std::vector<char*> argv{const_cast<char*>("zumoka"), key_arg.data(), const_cast<char*>("/N"),
                            const_cast<char*>(typed.c_str())};
    cwd_guard in(cwd);
    zumoka_main(ctx(), static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(opened(m), "open 10.0.0.3:2323 local 0");
    EXPECT_EQ(settings.key_entry, sjis);
}

TEST_F(Startup, PrecedenceOfDefaultsFileAndCommandLine) {
    struct row {
        const char* def;
        std::vector<const char*> args;
        const char* open;
        int16_t rx_code, tx_code;
    };
    const row rows[] = {
        // A code given on the command line is not derived from the file's flags.
        {"[default]\nopt RX_EUC TX_JIS\n", {"/N", "/RJ", "/XS", "10.0.0.1"}, "open 10.0.0.1:23 local 0",
         CODE_JIS, CODE_SJIS},
        // Both flags from the file: EUC is chosen before JIS.
        {"[default]\nopt RX_JIS RX_EUC TX_JIS TX_EUC\n", {"/N", "10.0.0.1"}, "open 10.0.0.1:23 local 0",
         CODE_EUC, CODE_EUC},
        {"[default]\nopt TX_JIS\n", {"/N", "10.0.0.1"}, "open 10.0.0.1:23 local 0", CODE_SJIS, CODE_JIS},
        // A host's entry naming its code wins over a default that detects,
        // Shift_JIS as much as the others.
        {"[default]\nopt RX_AUTO\n[work]\nhost 10.0.0.9\nopt RX_SJIS\n", {"/N", "work"},
         "open 10.0.0.9:23 local 0", CODE_SJIS, CODE_SJIS},
        {"[default]\nopt RX_AUTO\n[work]\nhost 10.0.0.9\nopt RX_EUC\n", {"/N", "work"},
         "open 10.0.0.9:23 local 0", CODE_EUC, CODE_SJIS},
        // myport is the local port unless /P gives one, /P0 included.
        {"[default]\nmyport 4000\n", {"/N", "10.0.0.1"}, "open 10.0.0.1:23 local 4000", CODE_SJIS, CODE_SJIS},
        {"[default]\nmyport 4000\n", {"/N", "/P0", "10.0.0.1"}, "open 10.0.0.1:23 local 0", CODE_SJIS,
         CODE_SJIS},
        {"[default]\nmyport 4000\n", {"/N", "/P5", "10.0.0.1"}, "open 10.0.0.1:23 local 5", CODE_SJIS,
         CODE_SJIS},
        // A port line is used without a port argument; the argument wins.
        {"[default]\nport 2323\n", {"/N", "10.0.0.1"}, "open 10.0.0.1:2323 local 0", CODE_SJIS, CODE_SJIS},
        {"[default]\nport 2323\n", {"/N", "10.0.0.1", "23"}, "open 10.0.0.1:23 local 0", CODE_SJIS, CODE_SJIS},
        {"[default]\nport telnet\n[x]\n[work]\nport 8023\n", {"/N", "10.0.0.1"}, "open 10.0.0.1:23 local 0",
         CODE_SJIS, CODE_SJIS},
        // The argument only chooses the entry; its host line is connected to.
        {"[default]\nport telnet\n[x]\n[work]\nhost office\nport 8023\n", {"/N", "wo"},
         "open 10.0.0.7:8023 local 0", CODE_SJIS, CODE_SJIS},
        {"[work]\nhost 10.0.0.9\n", {"/N", "work", "24"}, "open 10.0.0.9:24 local 0", CODE_SJIS, CODE_SJIS},
    };
    for (const row& r : rows) {
        sim_machine& m = run(r.def, r.args);
        EXPECT_EQ(opened(m), r.open) << r.def;
        EXPECT_EQ(settings.rx_code, r.rx_code) << r.def;
        EXPECT_EQ(settings.tx_code, r.tx_code) << r.def;
    }
}

// Whether the session detects the host's code, and whether typing then
// follows the code found: a named receive code ends detection, a named
// transmit code (Shift_JIS too) is kept.
TEST_F(Startup, NamedCodesInTheFileAgainstDetection) {
    struct row {
        const char* def;
        bool detecting, tx_follows;
    } rows[] = {
        {"[default]\nopt RX_AUTO\n", true, true},
        {"[default]\nopt RX_AUTO\n[work]\nopt RX_SJIS\n", false, false},
        {"[default]\nopt RS\n[work]\nopt RA\n", false, false},
        {"[default]\nopt RX_AUTO\n[work]\nopt RX_JIS\n", false, false},
        {"[default]\nopt RX_AUTO TX_SJIS\n", true, false},
        {"[default]\nopt RX_AUTO TX_EUC\n", true, false},
    };
    for (const row& r : rows) {
        run(r.def, {"/N", "work"});   // unknown: start-up ends before the session
        EXPECT_EQ(ctx().kanji.detecting, r.detecting) << r.def;
        EXPECT_EQ(ctx().kanji.tx_follows, r.tx_follows) << r.def;
    }
}

TEST_F(Startup, FileTracesAndOptionChoicesReachTheSession) {
    run("[default]\nverbose TELOPT\noptions -ECHO +NAWS\nterm vt100\n", {"/N", "10.0.0.1"});
    EXPECT_EQ(settings.show_telopt, 1);
    EXPECT_NE(ctx().telnet.opt_state[TO_ECHO] & OS_FORBIDDEN, 0);
    EXPECT_NE(ctx().telnet.opt_state[TO_NAWS] & OS_WANTED, 0);
    EXPECT_STREQ(settings.term_type, "vt100");
    EXPECT_EQ(settings.term_len, 5);
    EXPECT_EQ(ctx().telnet.opt_state[TO_TTYPE] & OS_WANTED, 0);   // term does not offer the type
}

TEST_F(Startup, LanguageFromMAndTheMachineKind) {
    struct row {
        const char* m_option;
        uint8_t kind;
        int16_t lang;
        const char* announcement;
    };
    const row rows[] = {
        {"/M0", 0x08, 1, "[Remote Host] office(10.0.0.7):23(telnet)\n"},
        {"/M1", 0x01, 1, "[Remote Host] office(10.0.0.7):23(telnet)\n"},
        {"/M0", 0x01, 0, "[接続先指定] office(10.0.0.7):23(telnet)\n"},
        // Values without message texts of their own are shown in Japanese.
        {"/M7", 0x01, 7, "[接続先指定] office(10.0.0.7):23(telnet)\n"},
        {"/M-1", 0x01, -1, "[接続先指定] office(10.0.0.7):23(telnet)\n"},
    };
    for (const row& r : rows) {
        sim_machine& m = run("", {"/N", r.m_option, "office"}, r.kind);
        EXPECT_EQ(settings.lang, r.lang) << r.m_option;
        EXPECT_NE(m.out.find(sj(r.announcement)), std::string::npos) << r.m_option << "\n" << m.out;
        EXPECT_EQ(opened(m), "open 10.0.0.7:23 local 0") << r.m_option;
    }
}

}  // namespace
