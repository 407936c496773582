// The settings record through a whole start-up: built-in defaults, the
// settings file and the command line, each in its order of precedence.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "session/session.h"
#include "settings/datafile.h"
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
        for (const char* v : {"ZUMOKAKEY", "TEEN", "XDG_CONFIG_HOME"}) env.unset(v);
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
        if (setjmp(jb) == 0) zumoka_main(static_cast<int>(argv.size()), argv.data());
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
    EXPECT_EQ(session_telnet().opt_state[TO_TTYPE] & OS_WANTED, 0);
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

TEST_F(Startup, FileTracesAndOptionChoicesReachTheSession) {
    run("[default]\nverbose TELOPT\noptions -ECHO +NAWS\nterm vt100\n", {"/N", "10.0.0.1"});
    EXPECT_EQ(settings.show_telopt, 1);
    EXPECT_NE(session_telnet().opt_state[TO_ECHO] & OS_FORBIDDEN, 0);
    EXPECT_NE(session_telnet().opt_state[TO_NAWS] & OS_WANTED, 0);
    EXPECT_STREQ(settings.term_type, "vt100");
    EXPECT_EQ(settings.term_len, 5);
    EXPECT_EQ(session_telnet().opt_state[TO_TTYPE] & OS_WANTED, 0);   // term does not offer the type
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
