// The terminal-type, terminal-speed and window-size reports: wire formats,
// the option states that allow them, and the window height by machine kind.
#include <gtest/gtest.h>

#include <cstring>

#include "keyboard/keyboard.h"
#include "menu/menu.h"
#include "test_menu_support.h"
#include "test_telnet_support.h"

using namespace telnet_test;

namespace {

constexpr uint8_t IAC = TN_IAC, SB = TN_SB, SE = TN_SE, WILL = TN_WILL, WONT = TN_WONT, DO = TN_DO,
                  DONT = TN_DONT;

void set_term(const char* t) {
    set_text_field(settings.term_type, 35, t);
    settings.term_len = static_cast<uint8_t>(std::strlen(settings.term_type));
}

}  // namespace

TEST(TelnetSubneg, TerminalTypeAnswersTheRequest) {
    sim_machine& m = connected_program();
    set_term("vt100");
    settings.show_telopt = 1;
    command({IAC, DO, 24});
    m.out.clear();
    command({IAC, SB, 24, 1, IAC, SE});
    ASSERT_EQ(m.send_calls.size(), 2u);
    EXPECT_EQ(str(m.send_calls[1]), str({0xFF, 0xFA, 0x18, 0x00, 0x76, 0x74, 0x31, 0x30, 0x30, 0xFF, 0xF0}));
    EXPECT_EQ(m.out, sj("[SB 24;TERMINAL-TYPE 送信]\n"));
}

TEST(TelnetSubneg, LongestTerminalTypeFits) {
    sim_machine& m = connected_program();
    std::string t(40, 'T');  // cut to 35 on the way in
    set_term(t.c_str());
    opt_state[TO_TTYPE] = OS_AGREED | OS_DO_SEEN;
    send_term_type();
    ASSERT_EQ(m.sent.size(), 41u);
    EXPECT_EQ(str(m.sent), str({IAC, SB, 24, 0}) + std::string(35, 'T') + str({IAC, SE}));
}

TEST(TelnetSubneg, WhenEachReportIsAllowed) {
    struct row {
        void (*report)();
        uint8_t option;
        uint8_t bits;
        bool term;
        bool sent;
    };
    const std::vector<row> rows = {
        {send_term_type, 24, OS_AGREED | OS_DO_SEEN, true, true},
        {send_term_type, 24, OS_AGREED | OS_DO_SEEN, false, false},
        {send_term_type, 24, OS_AGREED, true, false},
        {send_term_type, 24, OS_DO_SEEN, true, false},
        {send_term_type, 24, OS_AGREED | OS_DO_SEEN | OS_FORBIDDEN, true, false},
        {send_term_speed, 32, OS_AGREED, false, true},
        {send_term_speed, 32, OS_DO_SEEN, false, true},
        {send_term_speed, 32, 0, false, false},
        {send_term_speed, 32, OS_AGREED | OS_DO_SEEN | OS_FORBIDDEN, false, false},
        {send_naws, 31, OS_AGREED | OS_DO_SEEN, false, true},
        {send_naws, 31, OS_AGREED | OS_DO_SEEN | OS_DONT_SEEN, false, true},
        {send_naws, 31, OS_DO_SEEN, false, false},
        {send_naws, 31, OS_AGREED, false, false},
        {send_naws, 31, OS_AGREED | OS_DO_SEEN | OS_FORBIDDEN, false, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        sim_machine& m = connected_program();
        settings.show_telopt = 1;
        if (rows[i].term) set_term("vt100");
        opt_state[rows[i].option] = rows[i].bits;
        rows[i].report();
        EXPECT_EQ(!m.sent.empty(), rows[i].sent);
        EXPECT_EQ(!m.out.empty(), rows[i].sent);  // no trace for a report not sent
        EXPECT_EQ(opt_state[rows[i].option], rows[i].bits);
    }
}

TEST(TelnetSubneg, TerminalTypeRequestBeforeAnyDoSendsNothing) {
    sim_machine& m = connected_program();
    set_term("vt100");
    command({IAC, SB, 24, 1, IAC, SE});
    EXPECT_TRUE(m.sent.empty());
}

TEST(TelnetSubneg, TerminalSpeedAfterDo) {
    sim_machine& m = connected_program();
    settings.show_telopt = 1;
    command({IAC, DO, 32});
    m.out.clear();
    command({IAC, SB, 32, 1, IAC, SE});
    ASSERT_EQ(m.send_calls.size(), 2u);
    EXPECT_EQ(str(m.send_calls[1]), str({IAC, SB, 32, 0}) + "38400,38400" + str({IAC, SE}));
    EXPECT_EQ(m.send_calls[1].size(), 17u);
    EXPECT_EQ(m.out, sj("[SB 32;TERMINAL-SPEED 送信]\n"));
}

TEST(TelnetSubneg, WindowHeightByMachineKind) {
    struct row {
        uint8_t kind;
        int last_line;
        uint8_t rows;
    };
    const std::vector<row> rows = {
        {8, 29, 24}, {2, 29, 24}, {15, 40, 24},   // no screen-lines source: 24
        {1, 24, 25}, {1, 29, 30}, {0, 24, 25}, {0, 29, 30},
        {1, 253, 254}, {1, 254, 254}, {0, 300, 254},  // never an FFh in the report
        {1, -1, 1},
    };
    for (auto& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " last line " + std::to_string(r.last_line));
        sim_machine& m = connected_program();
        machine_kind = r.kind;
        m.last_line = r.last_line;
        opt_state[TO_NAWS] = OS_AGREED | OS_DO_SEEN;
        send_naws();
        EXPECT_EQ(str(m.sent), str({IAC, SB, 31, 0, 80, 0, r.rows, IAC, SE}));
        EXPECT_EQ(settings.naws_rows, r.rows);
    }
}

TEST(TelnetSubneg, DontNawsLeavesLaterReportsAllowed) {
    sim_machine& m = connected_program();
    command({IAC, DO, 31});
    command({IAC, DONT, 31});
    m.sent.clear();
    send_naws();  // the menu's window-size item
    EXPECT_EQ(m.sent.size(), 9u);
}

TEST(TelnetSubneg, ForbiddenNawsIsNeverReported) {
    sim_machine& m = connected_program();
    opt_state[TO_NAWS] |= OS_FORBIDDEN;
    command({IAC, DO, 31});
    send_naws();
    EXPECT_EQ(str(m.sent), str({IAC, WONT, 31}));
}

// The receive loop end to end on the simulated machine, as a server that
// asks for everything would drive it, with no options given.
TEST(TelnetSubneg, DefaultAnswersToACuriousHost) {
    sim_machine& m = connected_program();
    machine_kind = 8;
    run_loop(m, {{IAC, WILL, 3, IAC, WILL, 1, IAC, DO, 24, IAC, DO, 31, IAC, DO, 32, IAC, DO, 0,
                  IAC, WILL, 34, IAC, DO, 39, IAC, SB, 32, 1, IAC, SE}});
    EXPECT_EQ(str(m.sent), str({IAC, DO, 3, IAC, DO, 1, IAC, WONT, 24, IAC, WILL, 31,
                                IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, WILL, 32,
                                IAC, DONT, 34, IAC, WONT, 39}) +
                           str({IAC, SB, 32, 0}) + "38400,38400" + str({IAC, SE}));
    EXPECT_EQ(settings.local_echo, 0);
    EXPECT_EQ(rx_seen, "");
}

// The menu's window-size item around the host's DO NAWS: an offer before
// it, the report after it, and never a report while NAWS is forbidden.
TEST(TelnetSubneg, MenuWindowSizeBeforeAndAfterTheHostsDo) {
    const bytes WILL_NAWS = {IAC, WILL, 31}, REPORT = {IAC, SB, 31, 0, 80, 0, 24, IAC, SE};
    auto menu_w = [](sim_machine& m) {
        m.type("W");
        EXPECT_EQ(escape_menu(), 0);
    };
    const struct { bool forbidden; std::vector<bytes> sent; } rows[] = {
        {false, {WILL_NAWS, WILL_NAWS, REPORT, REPORT}},
        {true, {WILL_NAWS, {IAC, WONT, 31}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.forbidden ? "forbidden" : "default");
        sim_machine& m = menu_program();
        machine_kind = 8;
        if (r.forbidden) opt_state[TO_NAWS] |= OS_FORBIDDEN;
        menu_w(m);
        command({IAC, DO, 31});
        menu_w(m);
        std::vector<bytes> sent(m.send_calls.begin(), m.send_calls.end());
        EXPECT_EQ(sent, r.sent);
    }
}
